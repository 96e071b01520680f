// korvatel merge: puts the tile files of a mesh or a picture made with
// --tile K/N together into the file one machine would have written, byte
// for byte, after checking that they belong together.
#include <algorithm>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/commands.h"
#include "tools/progress.h"
#include "tools/tiling.h"

namespace {

// A tile file whole, in one read of its known size.
int read_tile(const std::string &path, std::string *bytes, std::string *error) {
    FILE *f = std::fopen(path.c_str(), "rb");
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "cannot read " + path + ": " + (f ? "not a file" : std::strerror(errno));
        if (f) std::fclose(f);
        return 0;
    }
    bytes->resize(static_cast<size_t>(st.st_size));
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), f);
    const int failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return 0;
    }
    bytes->resize(got);
    return 1;
}

}  // namespace

int command_merge(const MergeOptions &o) {
    const double started = seconds_now();
    std::vector<TileData> tiles(o.tiles.size());
    std::string error;
    for (size_t t = 0; t < o.tiles.size(); t++) {
        std::string bytes;
        if (!read_tile(o.tiles[t], &bytes, &error) || !tile_decode(bytes, o.tiles[t], &tiles[t], &error))
            return fail(EXIT_USAGE, error);
    }
    if (!tiles_check(tiles, o.tiles, &error)) return fail(EXIT_USAGE, error);
    if (int status = tiles_write(tiles, o.tiles, o.output, &error)) return fail(status, error);
    if (!o.quiet) {
        int64_t evaluations = 0;
        double slope = 0.0;
        for (const TileData &t : tiles) {
            evaluations += t.header.evaluations;
            slope = std::max(slope, t.header.largest_slope);
        }
        const TileHeader &h = tiles[0].header;
        if (h.kind == TILE_MESH)
            std::fprintf(stderr, "merge: %zu mesh tiles of %s, grid %dx%dx%d, %lld evaluations in all, in %.2f s -> %s\n",
                         tiles.size(), h.model_name.c_str(), h.size[1], h.size[2], h.size[3],
                         static_cast<long long>(evaluations), seconds_now() - started, o.output.c_str());
        else
            std::fprintf(stderr,
                         "merge: %zu picture tiles of %s, %dx%d pixels, %lld evaluations in all, largest change of f "
                         "per unit length between steps %.4g, in %.2f s -> %s\n",
                         tiles.size(), h.model_name.c_str(), h.size[0], h.size[1], static_cast<long long>(evaluations),
                         slope, seconds_now() - started, o.output.c_str());
    }
    return 0;
}
