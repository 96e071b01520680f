// korvatel mesh: the closed mesh of the surface over the box, or with
// --tile K/N the K-th slab of it as a tile file for korvatel merge.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/workers.h"
#include "jobs/fingerprint.h"
#include "jobs/mesh_job.h"
#include "jobs/report.h"
#include "jobs/run_options.h"

namespace {

// "about 2.5 GiB of memory (2.6 GiB foreseen)": the run's need once the
// crossings were found, and as foreseen before the grid was sampled.
std::string memory_summary(const MeshReport &r) {
    std::string text = "about " + memory_text(r.memory_found) + " of memory";
    if (r.memory_foreseen > 0) text += " (" + memory_text(r.memory_foreseen) + " foreseen)";
    return text;
}

// The header a run gives its tile beside its counts: how the mesh is
// made, the model's fingerprint and the resolution.
void header_begin(const Session &s, const MeshOptions &o, const MeshJob &job, TileHeader *h) {
    h->method = mesher_method(job.mesher, job.dual);
    // Tiles of a run that found its box say so: their merge is of one such run.
    h->method.flags = job.automatic ? TILE_BOUNDS_AUTO : 0;
    h->model = model_fingerprint(s, o.model, h->method, &h->model_name);
    h->size[0] = job.resolution;  // --accuracy's where given
}

// Meshes the tile of --tile into file as a tile file, or the whole grid as
// a mesh file; 1, or 0 with *error set, or with *write_failed set when
// writing failed.
int run(Session *s, const MeshOptions &o, const MeshJob &job, FILE *file, TileData *tile, MeshReport *report,
        std::vector<int64_t> *pieces, int *write_failed, Error *error) {
    *write_failed = 0;
    if (!job.tiled) return mesh_run_whole(s, job, !o.model.quiet, file, tile, report, pieces, write_failed, error);
    if (!mesh_run_tile(s, job, job.tile, job.tiles, !o.model.quiet, tile, report, error)) return 0;
    Progress writing;
    progress_begin(&writing, !o.model.quiet, "writing", 0);
    std::string bytes;
    tile_encode(*tile, &bytes);
    *write_failed = std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size();
    progress_end(&writing);
    return 1;
}

// The run's summary: the evaluations, the times, the grid and what was
// made of it, and what the search for pieces between the grid points did.
RunSummary summary_of(const MeshOptions &o, const MeshJob &job, const TileData &tile, const MeshReport &report,
                      const RunTotals &totals, double seconds) {
    const MeshGrid &g = job.g;
    const int64_t evaluations = tile.header.evaluations;
    const int64_t triangles = job.tiled ? static_cast<int64_t>(tile.mesh.triangles.size()) : report.triangles;
    RunSummary s = summary_begin("mesh", output_name(o.output), totals);
    const std::string tile_words = job.tiled ? "tile " + std::to_string(job.tile) + "/" + std::to_string(job.tiles) +
                                                   " (cell layers " + std::to_string(tile.header.first) + " to " +
                                                   std::to_string(tile.header.end - 1) + " across " +
                                                   "xyz"[tile.header.axis] + ")"
                                             : "";
    s.brief = (job.tiled ? tile_words + ", " : "") + std::to_string(triangles) + " triangles in " +
              seconds_text(seconds) + " from " + std::to_string(report.samples) + " samples (the full grid " +
              std::to_string(report.grid_points) + ")";
    char phases[256];
    std::snprintf(phases, sizeof phases,
                  "%lld evaluations in %.2f s (%.0f per second; proving %.3f s, sampling %.3f s, searching %.3f s, "
                  "vertices %.3f s, %s %.3f s)",
                  static_cast<long long>(evaluations), seconds, evaluations / (seconds > 0 ? seconds : 1e-9),
                  report.proving, report.sampling, report.search.seconds, report.placing_time,
                  job.tiled ? "triangles" : "writing", report.writing);
    summary_count(&s, "evaluations", evaluations, phases);
    summary_real(&s, "seconds", seconds);
    summary_real(&s, "proving_seconds", report.proving);
    summary_real(&s, "sampling_seconds", report.sampling);
    summary_real(&s, "searching_seconds", report.search.seconds);
    summary_real(&s, "vertices_seconds", report.placing_time);
    summary_real(&s, job.tiled ? "triangles_seconds" : "writing_seconds", report.writing);
    summary_words(&s, "bounds", bounds_text(g.lo, g.hi));
    summary_json(&s, "grid", json_list({std::to_string(g.n[0]), std::to_string(g.n[1]), std::to_string(g.n[2])}),
                 "grid " + std::to_string(g.n[0]) + "x" + std::to_string(g.n[1]) + "x" + std::to_string(g.n[2]));
    const std::string samples = std::to_string(report.samples) + " samples " +
                                (report.pruning_off.empty()
                                     ? "(the full grid " + std::to_string(report.grid_points) + "; " +
                                           std::to_string(report.blocks_pruned) + " of " +
                                           std::to_string(report.blocks) + " blocks proven outside or inside)"
                                     : "(every grid point: " + report.pruning_off + ")") +
                                " and " + std::to_string(report.placing) + " placing vertices";
    summary_count(&s, "samples", report.samples, samples);
    summary_count(&s, "full_grid", report.grid_points);
    summary_count(&s, "blocks", report.blocks);
    summary_count(&s, "blocks_proven", report.blocks_pruned);
    summary_words(&s, "pruning_off", report.pruning_off);
    summary_count(&s, "placing", report.placing);
    if (const char *named = tile_mesher(job.mesher)->summary; *named) summary_words(&s, "mesher", named, named);
    if (job.tiled) summary_words(&s, "tile", std::to_string(job.tile) + "/" + std::to_string(job.tiles), tile_words);
    summary_count(&s, "triangles", triangles,
                  std::to_string(triangles) + " triangles" +
                      (job.tiled ? "" : ", " + std::to_string(report.vertices) + " vertices"));
    if (!job.tiled) summary_count(&s, "vertices", report.vertices);
    // The jobs, then the memory they took; then what ends every summary.
    summary_jobs(&s, job.jobs, report.workers, report.proving_threads, report.interval_bytes,
                 report.pruning_off.empty());
    summary_count(&s, "memory_bytes", report.memory_found, memory_summary(report));
    summary_count(&s, "memory_foreseen_bytes", report.memory_foreseen);
    summary_words(&s, "evaluated", report.evaluated,
                  std::string(MSG_MESH_PATH_SAMPLES) + " " + report.evaluated + ", " + MSG_MESH_PATH_CROSSINGS);
    summary_end(&s, "grid points", tile.header.largest_slope, &report.search, totals);
    return s;
}

}  // namespace

int command_mesh(const MeshOptions &o) {
    MeshJob job;
    Error error;
    if (!mesh_prepare(o, &job, 1, processor_count(), &error)) return error_report(error);
    Session s;
    if (!session_open(&s, o.model, FIELD_CORE, &error)) return session_fail(&s, error);
    OutputFile out;
    if (!output_open(&out, o.output, mesh_output_what(job), session_inputs(s), &error)) return session_fail(&s, error);
    const double started = seconds_now();
    if (!mesh_find_bounds(&s, &job, &error)) {
        output_abandon(&out);
        return session_fail(&s, error);
    }
    if (job.automatic && !o.model.quiet && !o.summary.json)
        std::fprintf(stderr, "mesh: --bounds auto found --bounds %s\n", bounds_text(job.g.lo, job.g.hi).c_str());
    std::vector<TileData> tiles(1);
    TileData &tile = tiles[0];
    header_begin(s, o, job, &tile.header);
    MeshReport report;
    std::vector<int64_t> pieces;
    int write_failed = 0;
    if (!run(&s, o, job, out.file, &tile, &report, &pieces, &write_failed, &error) && !write_failed) {
        output_abandon(&out);
        return session_fail(&s, error);
    }
    session_close(&s);
    if (!(write_failed ? output_failed(&out, &error) : output_commit(&out, &error))) return error_report(error);
    RunTotals totals;
    if (!run_totals(tiles, &totals, &error)) return error_report(error);
    // A tile alone cannot tell what the whole mesh looks like: merge warns.
    const std::string warnings = job.tiled ? "" : result_warnings(totals, &pieces);
    summary_print(summary_of(o, job, tile, report, totals, seconds_now() - started), o.summary, o.model.quiet,
                  warnings);
    std::fputs(failure_report(totals, o.allow_failures, job.tiled).c_str(), stderr);
    return failure_status(totals, o.allow_failures);
}
