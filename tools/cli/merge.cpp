// korvatel merge: puts the tile files of a mesh or a picture made with
// --tile K/N together into the file one machine would have written, byte
// for byte, after checking that they belong together.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "host/files.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/output.h"
#include "host/progress.h"
#include "jobs/merge.h"
#include "jobs/report.h"
#include "tiles/tiles.h"

namespace {

// What merging takes a byte of tiles: the tiles decoded (as large as
// their files), the welded mesh with its identities and its check.
constexpr double MERGE_BYTES_PER_TILE_BYTE = 2.1;

// A tile file: a regular file, its fixed header read and checked against
// the file's size before anything more is read; then, with bytes, the
// rest. 1 with *size set, or 0 with *error set.
int read_tile(const std::string &path, int64_t *size, std::string *bytes, Error *error) {
    int fd = -1;
    if (!open_regular_file(path, -1, &fd, size, error)) return 0;
    const int64_t head = std::min<int64_t>(*size, TILE_HEADER_BYTES);
    std::string first(static_cast<size_t>(head), '\0');
    std::string message;
    int ok = read_file_part(fd, path, 0, head, first.data(), error);
    if (ok && !tile_head_check(first, static_cast<uint64_t>(*size), path, &message))
        ok = error_set(error, ERROR_USAGE, message);
    if (ok && bytes) {
        *bytes = std::move(first);
        bytes->resize(static_cast<size_t>(*size));
        ok = read_file_part(fd, path, head, *size - head, bytes->data() + head, error);
    }
    close(fd);
    return ok;
}

// Whether the memory holds the merge of tiles of these sizes; 1, or 0
// with *error set.
int merge_fits(const MergeOptions &o, const std::vector<int64_t> &sizes, Error *error) {
    int64_t option = -1, bytes = 0;
    if (!memory_option(o.memory, &option, error)) return 0;
    for (int64_t size : sizes) bytes += size;
    MemoryBudget budget;
    memory_budget(option, &budget);
    MemoryNeed need;
    need.parts = {{MSG_MEMORY_TILES, static_cast<int64_t>(MERGE_BYTES_PER_TILE_BYTE * static_cast<double>(bytes))}};
    return memory_fits(budget, need, MSG_MEMORY_MERGE_WAYS, error);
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
    summary_end(&s, mesh ? "grid points" : "steps", totals.largest_slope, nullptr, totals);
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
    // Every tile's head, and what merging them needs, before any is read.
    std::vector<int64_t> sizes(o.tiles.size());
    for (size_t t = 0; t < o.tiles.size(); t++)
        if (!read_tile(o.tiles[t], &sizes[t], nullptr, &error)) return error_report(error);
    if (!merge_fits(o, sizes, &error)) return error_report(error);
    for (size_t t = 0; t < o.tiles.size(); t++) {
        std::string bytes;
        if (!read_tile(o.tiles[t], &sizes[t], &bytes, &error)) return error_report(error);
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
