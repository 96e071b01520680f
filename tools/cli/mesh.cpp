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

// "N samples (...)": the grid's samples against the full grid's, and the
// blocks the intervals proved, or why every point is sampled.
std::string samples_text(const MeshReport &r) {
    std::string text = std::to_string(r.samples) + " samples ";
    if (!r.pruning_off.empty()) return text + "(every grid point: " + r.pruning_off + ")";
    return text + "(the full grid " + std::to_string(r.grid_points) + "; " + std::to_string(r.blocks_pruned) + " of " +
           std::to_string(r.blocks) + " blocks proven outside or inside)";
}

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
    h->size[0] = o.resolution;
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

// The run's summary line: the evaluations, the times, the grid and what
// was made of it.
void summary_print(const MeshOptions &o, const MeshJob &job, const TileData &tile, const MeshReport &report,
                   const RunTotals &totals, double seconds) {
    const MeshGrid &g = job.g;
    const long long evaluations = static_cast<long long>(tile.header.evaluations);
    std::string what = std::to_string(report.triangles) + " triangles, " + std::to_string(report.vertices) +
                       " vertices";
    if (job.tiled)
        what = "tile " + std::to_string(job.tile) + "/" + std::to_string(job.tiles) + " (cell layers " +
               std::to_string(tile.header.first) + " to " + std::to_string(tile.header.end - 1) + " across " +
               "xyz"[tile.header.axis] + "), " + std::to_string(tile.mesh.triangles.size()) + " triangles";
    if (const char *named = tile_mesher(job.mesher)->summary; *named) what = std::string(named) + ", " + what;
    std::fprintf(stderr,
                 "mesh: %lld evaluations in %.2f s (%.0f per second; proving %.3f s, sampling %.3f s, vertices %.3f "
                 "s, %s %.3f s), grid %dx%dx%d: %s and %lld placing vertices, %s, %s, %s, largest change of f "
                 "per unit length between grid points %.4g%s -> %s\n",
                 evaluations, seconds, evaluations / (seconds > 0 ? seconds : 1e-9), report.proving, report.sampling,
                 report.placing_time, job.tiled ? "triangles" : "writing", report.writing, g.n[0], g.n[1], g.n[2],
                 samples_text(report).c_str(), static_cast<long long>(report.placing), what.c_str(),
                 jobs_summary(job.jobs, report.workers, report.proving_threads, report.interval_bytes,
                              report.pruning_off.empty())
                     .c_str(),
                 memory_summary(report).c_str(), tile.header.largest_slope, failure_summary(totals).c_str(),
                 output_name(o.output).c_str());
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
    if (job.automatic && !o.model.quiet)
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
    if (!o.model.quiet) summary_print(o, job, tile, report, totals, seconds_now() - started);
    if (!o.model.quiet)
        std::fprintf(stderr, MSG_MESH_PATH, report.evaluated.c_str(), report.normals_batched ? MSG_PATH_NORMALS : "");
    // A tile alone cannot tell what the whole mesh looks like: merge warns.
    if (!job.tiled) std::fputs(result_warnings(totals, &pieces).c_str(), stderr);
    std::fputs(failure_report(totals, o.allow_failures, job.tiled).c_str(), stderr);
    return failure_status(totals, o.allow_failures);
}
