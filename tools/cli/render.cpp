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

// The run's summary: the evaluations, what the intervals saved, the
// picture and its step, and what the search for pieces between the steps
// did.
RunSummary summary_of(const RenderOptions &o, const RenderJob &job, const TileData &tile, const RenderReport &report,
                      const RunTotals &totals, double seconds) {
    const int64_t evaluations = tile.header.evaluations;
    RunSummary s = summary_begin("render", output_name(o.output), totals);
    const std::string pixels = std::to_string(job.width) + "x" + std::to_string(job.height) + " pixels";
    const std::string rows = job.tiled ? "tile " + std::to_string(job.tile) + "/" + std::to_string(job.tiles) +
                                             " (rows " + std::to_string(tile.header.first) + " to " +
                                             std::to_string(tile.header.end - 1) + ")"
                                       : "";
    char proving[32];
    std::snprintf(proving, sizeof proving, "%.3f", report.proving);
    s.brief = (job.tiled ? rows + " of " : "") + pixels + " in " + seconds_text(seconds) + " from " +
              std::to_string(evaluations) + " evaluations" +
              (report.pruning_off.empty() ? " (" + std::to_string(report.skipped_steps) + " steps skipped)" : "");
    char rate[96];
    std::snprintf(rate, sizeof rate, "%lld evaluations in %.2f s (%.0f per second)",
                  static_cast<long long>(evaluations), seconds, evaluations / (seconds > 0 ? seconds : 1e-9));
    summary_count(&s, "evaluations", evaluations, rate);
    summary_real(&s, "seconds", seconds);
    summary_real(&s, "proving_seconds", report.proving);
    summary_real(&s, "searching_seconds", report.search.seconds);
    summary_words(&s, "bounds", bounds_text(job.lo, job.hi));
    // The steps the intervals let go unevaluated, or why none.
    summary_count(&s, "skipped_steps", report.skipped_steps,
                  report.pruning_off.empty()
                      ? std::to_string(report.skipped_steps) + " steps skipped in boxes proven outside (" +
                            std::to_string(report.boxes_proven) + " of " + std::to_string(report.boxes) +
                            " boxes proven outside or inside in " + proving + " s)"
                      : "every step evaluated: " + report.pruning_off);
    summary_count(&s, "boxes", report.boxes);
    summary_count(&s, "boxes_proven", report.boxes_proven);
    summary_words(&s, "pruning_off", report.pruning_off);
    summary_json(&s, "size", json_list({std::to_string(job.width), std::to_string(job.height)}), pixels);
    if (job.tiled) summary_words(&s, "tile", std::to_string(job.tile) + "/" + std::to_string(job.tiles), rows);
    char step[64];
    std::snprintf(step, sizeof step, "step %.4g", tile.header.view[2]);
    summary_real(&s, "step", tile.header.view[2], step);
    summary_jobs(&s, job.jobs, report.workers, report.proving_threads, report.interval_bytes,
                 report.pruning_off.empty());
    summary_end(&s, "steps", tile.header.largest_slope, &report.search, totals);
    return s;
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
    if (job.automatic && !o.model.quiet && !o.summary.json)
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
    const std::string warnings = job.tiled ? "" : result_warnings(totals, nullptr);
    summary_print(summary_of(o, job, tile, report, totals, seconds_now() - started), o.summary, o.model.quiet,
                  warnings);
    std::fputs(failure_report(totals, o.allow_failures, job.tiled).c_str(), stderr);
    return failure_status(totals, o.allow_failures);
}
