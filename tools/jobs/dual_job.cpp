// The dual mesher's work: the held planes' samples (tile_samples.h), the
// crossings placed with their normals in the workers, and the tile's part
// of the mesh built from them.
#include "jobs/dual_job.h"

#include <cmath>
#include <limits>
#include <vector>

#include "host/messages.h"
#include "host/progress.h"
#include "host/workers.h"
#include "jobs/failure_log.h"
#include "jobs/tile_samples.h"
#include "mesh/dual/dual.h"
#include "mesh/dual/dual_crossing.h"
#include "mesh/pieces.h"
#include "mesh/slab.h"
#include "mesh/weld.h"

namespace {

static_assert(DUAL_CROSSING_STEPS == tile_mesher(MESHER_DUAL)->failure_steps,
              "tiles number a crossing's failed points by its steps");

// The crossing and the surface's normal on each crossed axis edge of the
// held planes, placed in the workers into crossings (one per key).
int place_crossings(Session *s, const MeshJob &job, TileSamples *t, const std::vector<EdgeKey> &keys, int progress,
                    DualCrossing *crossings, MeshReport *report, Error *error) {
    const MeshGrid &g = job.g;
    const Slab &own = t->own;
    const SampleBlocks &blocks = t->blocks;
    const int64_t points = grid_points(g);
    report->normals_batched = t->reuse && s->field.kind == FIELD_CORE;
    return tile_place_crossings(
        s, job, t, keys, progress,
        [&](size_t e, FieldSource *field, FailureLog *log) {
            const EdgeKey key = keys[e];
            int64_t a, b, lower[3], upper[3];
            edge_ends(g, key, &a, &b);
            grid_coordinates(g, a, lower);
            grid_coordinates(g, b, upper);
            const int owned = owns_plane(own, lower[own.axis]);
            const int64_t place = points + static_cast<int64_t>(key) * DUAL_CROSSING_STEPS;
            const auto noted = [&](const double p[3], int step, double v) {
                if (owned) failure_note(log, place + step, p, v);
                return v != KORVATEL_FAILED_VALUE ? v : std::numeric_limits<double>::quiet_NaN();
            };
            const DualEvaluate f = [&](const double p[3], int step) {
                return noted(p, step, field_evaluate(field, p));
            };
            // A model that leaves no state behind takes the normal's points in one call.
            const DualEvaluateMany many = [&](const double *p, int count, int first, double *values) {
                field_evaluate_batch(field, p, count, values);
                for (int n = 0; n < count; n++) values[n] = noted(p + 3 * n, first + n, values[n]);
            };
            dual_place_crossing(g, key, blocks_sample(blocks, lower[0], lower[1], lower[2]),
                                blocks_sample(blocks, upper[0], upper[1], upper[2]), f, &crossings[e],
                                report->normals_batched ? many : DualEvaluateMany{});
        },
        report, error);
}

// The tile's part of the mesh into out. The building of the mesh begins
// the phase building (named phase), which the caller ends: a whole run
// writes the mesh in it too.
int dual_tile(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, const char *phase,
              Progress *building, TileData *out, MeshReport *report, Error *error) {
    const Slab own = slab_make(job.g, tile, tiles);
    Slab held = own;
    dual_held_planes(own, job.dual.levels, &held.first, &held.end);
    TileSamples t;
    int ok = tile_sample(s, job, own, held, progress, &t, report, error);

    // The survey of the tile's own samples, and the crossed axis edges of
    // all held samples.
    const double started = seconds_now();
    SampleSurvey survey;
    std::vector<EdgeKey> keys;
    DualCrossing *crossings = nullptr;
    size_t crossing_bytes = 0;
    if (ok) {
        survey = tile_survey(t);
        dual_find_crossings(t.blocks, t.threads, &keys);
        ok = tile_memory_check(job, &t, static_cast<int64_t>(keys.size()), error);
        report->memory_foreseen = t.memory_foreseen;
        report->memory_found = t.memory_found;
        crossing_bytes = sizeof(DualCrossing) * keys.size();
        crossings = ok ? static_cast<DualCrossing *>(shared_alloc(crossing_bytes)) : nullptr;
        if (ok && !crossings && !keys.empty()) ok = error_set(error, ERROR_SYSTEM, MSG_NO_MEMORY_VERTICES);
    }
    if (ok) ok = place_crossings(s, job, &t, keys, progress, crossings, report, error);
    report->placing_time = seconds_now() - started;
    if (ok) {
        const double built = seconds_now();
        progress_begin(building, progress, phase, 0);
        const DualInput in{own, &t.blocks, keys.data(), crossings, static_cast<int64_t>(keys.size())};
        build_dual_tile_mesh(in, job.dual, t.threads, &out->mesh, nullptr);
        report->writing = seconds_now() - built;
        report->vertices = static_cast<int64_t>(out->mesh.ids.size());
        report->triangles = static_cast<int64_t>(out->mesh.triangles.size());
        tile_header_fill(s, t, tile, tiles, survey, report->samples + report->placing, &out->header);
    }
    shared_free(crossings, crossing_bytes);
    tile_samples_release(&t);
    return ok;
}

}  // namespace

int dual_run_tile(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, TileData *out,
                  MeshReport *report, Error *error) {
    Progress triangles;
    const int ok = dual_tile(s, job, tile, tiles, progress, "triangles", &triangles, out, report, error);
    if (ok) progress_end(&triangles);
    return ok;
}

int dual_run_whole(Session *s, const MeshJob &job, int progress, FILE *file, TileData *out, MeshReport *report,
                   std::vector<int64_t> *pieces, int *write_failed, Error *error) {
    Progress writing;
    if (!dual_tile(s, job, 1, 1, progress, "writing", &writing, out, report, error)) return 0;
    const double started = seconds_now();
    Mesh mesh;
    WeldFault fault;
    weld_tiles({&out->mesh}, &mesh, nullptr, &fault);
    out->mesh = TileMesh();  // the whole run's out holds the header only
    std::string why;
    int ok = mesh_countable(static_cast<int64_t>(mesh.positions.size() / 3),
                            static_cast<int64_t>(mesh.triangles.size() / 3), &why);
    if (!ok) error_set(error, ERROR_USAGE, why + ": a coarser --resolution, or --tile K/N to write it in parts");
    if (ok) {
        *pieces = mesh_pieces(mesh);
        ok = mesh_write(file, mesh, job.format, job.unit);
        *write_failed = !ok;
    }
    progress_end(&writing);
    report->vertices = static_cast<int64_t>(mesh.positions.size() / 3);
    report->triangles = static_cast<int64_t>(mesh.triangles.size() / 3);
    report->writing += seconds_now() - started;
    return ok;
}
