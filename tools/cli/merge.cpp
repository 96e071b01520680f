// korvatel merge: puts the tile files of a mesh or a picture made with
// --tile K/N together into the file one machine would have written, byte
// for byte, after checking that they belong together.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "host/files.h"
#include "host/output.h"
#include "host/progress.h"
#include "jobs/merge.h"
#include "jobs/report.h"
#include "tiles/tiles.h"

namespace {

// A tile file whole: a regular file, its fixed header read and checked
// against the file's size before the rest is; 1, or 0 with *error set.
int read_tile(const std::string &path, std::string *bytes, Error *error) {
    int fd = -1;
    int64_t size = 0;
    if (!open_regular_file(path, -1, &fd, &size, error)) return 0;
    const int64_t head = std::min<int64_t>(size, TILE_HEADER_BYTES);
    bytes->resize(static_cast<size_t>(head));
    std::string message;
    int ok = read_file_part(fd, path, 0, head, bytes->data(), error);
    if (ok && !tile_head_check(*bytes, static_cast<uint64_t>(size), path, &message))
        ok = error_set(error, ERROR_USAGE, message);
    if (ok) {
        bytes->resize(static_cast<size_t>(size));
        ok = read_file_part(fd, path, head, size - head, bytes->data() + head, error);
    }
    close(fd);
    return ok;
}

}  // namespace

int command_merge(const MergeOptions &o) {
    const double started = seconds_now();
    std::vector<TileData> tiles(o.tiles.size());
    Error error;
    const MergeOutput output{o.output, o.format, o.tiles, !o.quiet};
    // Whether the output can be written at all, before the tiles are read;
    // what is merged is known only from them.
    if (!output_check(o.output, OutputWhat{"the output", 0}, o.tiles, &error)) return error_report(error);
    std::string message;  // of the tile file and its checks: a bad input, a usage error
    for (size_t t = 0; t < o.tiles.size(); t++) {
        std::string bytes;
        if (!read_tile(o.tiles[t], &bytes, &error)) return error_report(error);
        if (!tile_decode(bytes, o.tiles[t], &tiles[t], &message)) return error_report(error_of(ERROR_USAGE, message));
    }
    if (!tiles_check(tiles, o.tiles, tile_name_echo, &message)) return error_report(error_of(ERROR_USAGE, message));
    RunTotals totals;
    if (!run_totals(tiles, &totals, &error)) return error_report(error);
    totals.failure_text = tile_text_echo(totals.failure_text);
    std::vector<int64_t> pieces;
    if (!tiles_write(tiles, o.tiles, output, &pieces, &error)) return error_report(error);
    const TileHeader &h = tiles[0].header;
    const std::string name = tile_name_echo(h.model_name);
    const long long evaluations = static_cast<long long>(totals.evaluations);
    if (!o.quiet && h.kind == TILE_MESH)
        std::
            fprintf(stderr,
                    "merge: %zu mesh tiles of %s, grid %dx%dx%d, %lld evaluations in all, largest change of f per unit "
                    "length between grid points %.4g%s, in %.2f s -> %s\n",
                    tiles.size(), name.c_str(), h.size[1], h.size[2], h.size[3], evaluations, totals.largest_slope,
                    failure_summary(totals).c_str(), seconds_now() - started, output_name(o.output).c_str());
    if (!o.quiet && h.kind == TILE_PICTURE)
        std::fprintf(stderr,
                     "merge: %zu picture tiles of %s, %dx%d pixels, %lld evaluations in all, largest change of f "
                     "per unit length between steps %.4g%s, in %.2f s -> %s\n",
                     tiles.size(), name.c_str(), h.size[0], h.size[1], evaluations, totals.largest_slope,
                     failure_summary(totals).c_str(), seconds_now() - started, output_name(o.output).c_str());
    std::fputs(result_warnings(totals, h.kind == TILE_MESH ? &pieces : nullptr).c_str(), stderr);
    std::fputs(failure_report(totals, o.allow_failures, 0).c_str(), stderr);
    return failure_status(totals, o.allow_failures);
}
