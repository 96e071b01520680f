// korvatel merge: puts the tile files of a mesh or a picture made with
// --tile K/N together into the file one machine would have written, byte
// for byte, after checking that they belong together.
#include <sys/stat.h>
#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "host/messages.h"
#include "host/output.h"
#include "host/progress.h"
#include "jobs/merge.h"
#include "jobs/report.h"
#include "tiles/tiles.h"

namespace {

// A tile file whole, in one read of its known size; 1, or 0 with *error
// set.
int read_tile(const std::string &path, std::string *bytes, Error *error) {
    FILE *f = std::fopen(path.c_str(), "rb");
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string why = f ? MSG_NOT_A_FILE : std::strerror(errno);
        if (f) std::fclose(f);
        return error_set(error, ERROR_USAGE, message_format(MSG_CANNOT_READ, path.c_str(), why.c_str()));
    }
    bytes->resize(static_cast<size_t>(st.st_size));
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), f);
    const int failed = std::ferror(f);
    std::fclose(f);
    if (failed)
        return error_set(error, ERROR_USAGE, message_format(MSG_CANNOT_READ, path.c_str(), std::strerror(errno)));
    bytes->resize(got);
    return 1;
}

// The merge's summary: the tiles, the model, the grid or the picture, the
// evaluations they took and the pieces their grids miss.
RunSummary summary_of(const MergeOptions &o, const std::vector<TileData> &tiles, const RunTotals &totals,
                      double seconds) {
    const TileHeader &h = tiles[0].header;
    const int mesh = h.kind == TILE_MESH;
    RunSummary s = summary_begin("merge", output_name(o.output), totals);
    const std::string what = std::to_string(tiles.size()) + (mesh ? " mesh tiles of " : " picture tiles of ") +
                             tile_name_echo(h.model_name);
    const std::string size = mesh ? "grid " + std::to_string(h.size[1]) + "x" + std::to_string(h.size[2]) + "x" +
                                        std::to_string(h.size[3])
                                  : std::to_string(h.size[0]) + "x" + std::to_string(h.size[1]) + " pixels";
    s.brief = what + ", " + size + ", in " + seconds_text(seconds);
    summary_count(&s, "tiles", static_cast<int64_t>(tiles.size()), what);
    summary_words(&s, "model", tile_name_echo(h.model_name));
    summary_json(&s, mesh ? "grid" : "size",
                 mesh ? json_list({std::to_string(h.size[1]), std::to_string(h.size[2]), std::to_string(h.size[3])})
                      : json_list({std::to_string(h.size[0]), std::to_string(h.size[1])}),
                 size);
    summary_count(&s, "evaluations", totals.evaluations, std::to_string(totals.evaluations) + " evaluations in all");
    summary_end(&s, 0, mesh ? "grid points" : "steps", totals.largest_slope, nullptr, totals);
    summary_real(&s, "seconds", seconds, "in " + seconds_text(seconds));
    return s;
}

}  // namespace

int command_merge(const MergeOptions &o) {
    const double started = seconds_now();
    std::vector<TileData> tiles(o.tiles.size());
    Error error;
    const MergeOutput output{o.output, o.format, o.unit, o.tiles, !o.quiet};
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
    const std::string warnings = result_warnings(totals, h.kind == TILE_MESH ? &pieces : nullptr);
    summary_print(summary_of(o, tiles, totals, seconds_now() - started), o.summary, o.quiet, warnings);
    std::fputs(failure_report(totals, o.allow_failures, 0).c_str(), stderr);
    return failure_status(totals, o.allow_failures);
}
