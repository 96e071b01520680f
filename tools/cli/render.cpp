// korvatel render: a shaded picture of the solid written as PNG, or with
// --tile K/N the K-th band of rows as a tile file for korvatel merge.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/workers.h"
#include "jobs/fingerprint.h"
#include "jobs/render_job.h"
#include "jobs/report.h"
#include "jobs/run_options.h"
#include "render/png.h"

namespace {

// Writes the finished tile: the tile file with --tile, else the picture;
// 1, or 0 when writing failed.
int write_result(FILE *file, const RenderJob &job, const TileData &tile) {
    if (job.tiled) {
        std::string bytes;
        tile_encode(tile, &bytes);
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    return png_write_rgb(file, tile.rgb.data(), job.width, job.height);
}

// The run's summary line: the evaluations, what the intervals saved, the
// picture and its step.
void summary_print(const RenderOptions &o, const RenderJob &job, const TileData &tile, const RenderReport &report,
                   const RunTotals &totals, double seconds) {
    const long long evaluations = static_cast<long long>(tile.header.evaluations);
    const std::string rows = job.tiled ? ", tile " + std::to_string(job.tile) + "/" + std::to_string(job.tiles) +
                                             " (rows " + std::to_string(tile.header.first) + " to " +
                                             std::to_string(tile.header.end - 1) + ")"
                                       : "";
    // The steps the intervals let go unevaluated, or why none.
    char proving[32];
    std::snprintf(proving, sizeof proving, "%.3f", report.proving);
    const std::string skipped = report.pruning_off.empty()
                                    ? std::to_string(report.skipped_steps) +
                                          " steps skipped in boxes proven outside (" +
                                          std::to_string(report.boxes_proven) + " of " + std::to_string(report.boxes) +
                                          " boxes proven outside or inside in " + proving + " s)"
                                    : "every step evaluated: " + report.pruning_off;
    std::fprintf(stderr,
                 "render: %lld evaluations in %.2f s (%.0f per second), %s, %dx%d pixels%s, %s, step %.4g, "
                 "largest change of f per unit length between steps %.4g%s -> %s\n",
                 evaluations, seconds, evaluations / (seconds > 0 ? seconds : 1e-9), skipped.c_str(), job.width,
                 job.height, rows.c_str(),
                 jobs_summary(job.jobs, report.workers, report.proving_threads, report.interval_bytes,
                              report.pruning_off.empty())
                     .c_str(),
                 tile.header.view[2], tile.header.largest_slope, failure_summary(totals).c_str(),
                 output_name(o.output).c_str());
}

}  // namespace

int command_render(const RenderOptions &o) {
    RenderJob job;
    Error error;
    if (!render_prepare(o, &job, 1, processor_count(), &error)) return error_report(error);
    Session s;
    if (!session_open(&s, o.model, FIELD_CORE, &error)) return session_fail(&s, error);
    OutputFile out;
    const OutputWhat what = job.tiled ? OutputWhat{"the tile", 1} : OutputWhat{"the picture", 1};
    if (!output_open(&out, o.output, what, session_inputs(s), &error)) return session_fail(&s, error);
    const double started = seconds_now();
    if (!render_find_bounds(&s, &job, &error)) {
        output_abandon(&out);
        return session_fail(&s, error);
    }
    if (job.automatic && !o.model.quiet)
        std::fprintf(stderr, "render: --bounds auto found --bounds %s\n", bounds_text(job.lo, job.hi).c_str());
    std::vector<TileData> tiles(1);
    TileData &tile = tiles[0];
    tile.header.method.flags = job.automatic ? TILE_BOUNDS_AUTO : 0;
    tile.header.model = model_fingerprint(s, o.model, tile.header.method, &tile.header.model_name, &job.picture);
    RenderReport report;
    if (!render_run_tile(&s, job, job.tile, job.tiles, job.jobs, !o.model.quiet, &tile, &report, &error)) {
        output_abandon(&out);
        return session_fail(&s, error);
    }
    session_close(&s);
    Progress writing;
    progress_begin(&writing, !o.model.quiet, "writing", 0);
    const int written = write_result(out.file, job, tile) ? output_commit(&out, &error) : output_failed(&out, &error);
    progress_end(&writing);
    if (!written) return error_report(error);
    RunTotals totals;
    if (!run_totals(tiles, &totals, &error)) return error_report(error);
    if (!o.model.quiet) summary_print(o, job, tile, report, totals, seconds_now() - started);
    if (!job.tiled) std::fputs(result_warnings(totals, nullptr).c_str(), stderr);
    std::fputs(failure_report(totals, o.allow_failures, job.tiled).c_str(), stderr);
    return failure_status(totals, o.allow_failures);
}
