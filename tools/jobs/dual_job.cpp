// The dual mesher's work: the held planes' samples (tile_samples.h), the
// crossings placed with their normals in the workers, and the tile's part
// of the mesh built from them.
#include "jobs/dual_job.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "host/messages.h"
#include "host/progress.h"
#include "host/workers.h"
#include "jobs/failure_log.h"
#include "jobs/tile_samples.h"
#include "mesh/dual/dual.h"
#include "mesh/dual/dual_crossing.h"
#include "mesh/dual/dual_edges.h"
#include "mesh/dual/dual_grid.h"
#include "mesh/dual/dual_projection.h"
#include "mesh/pieces.h"
#include "mesh/slab.h"

namespace {

static_assert(DUAL_EDGE_STEPS == tile_mesher(MESHER_DUAL)->failure_steps,
              "tiles number a crossing's failed points by its steps");

// Stored blocks whose pieces of surface a chunk of the workers projects.
constexpr int64_t BLOCKS_PER_CHUNK = 64;

// The failed point of step `step` of an evaluation numbered by edge key.
int64_t failure_place(const MeshGrid &g, EdgeKey key, int step) {
    return grid_points(g) + static_cast<int64_t>(key) * DUAL_EDGE_STEPS + step;
}

// The crossing and the surface's normal on each crossed axis edge of the
// held planes, placed in the workers into crossings (one per edge).
int place_crossings(Session *s, const MeshJob &job, TileSamples *t, const DualEdges &edges, int progress,
                    DualCrossing *crossings, MeshReport *report, Error *error) {
    const MeshGrid &g = job.g;
    const Slab &own = t->own;
    const SampleBlocks &blocks = t->blocks;
    return tile_place_crossings(
        s, job, t, edges.keys, progress,
        [&](size_t e, FieldSource *field, FailureLog *log) {
            const EdgeKey key = edges.keys[e];
            int64_t a, b, lower[3], upper[3];
            edge_ends(g, key, &a, &b);
            grid_coordinates(g, a, lower);
            grid_coordinates(g, b, upper);
            const int owned = owns_plane(own, lower[own.axis]);
            const DualEvaluate f = [&](const double p[3], int step) {
                const double v = field_evaluate(field, p);
                if (owned) failure_note(log, failure_place(g, key, step), p, v);
                return v != KORVATEL_FAILED_VALUE ? v : std::numeric_limits<double>::quiet_NaN();
            };
            dual_place_crossing(g, key, blocks_sample(blocks, lower[0], lower[1], lower[2]),
                                blocks_sample(blocks, upper[0], upper[1], upper[2]), f, &crossings[e]);
        },
        report, error);
}

// Each smooth piece's point on the surface, found in the workers block by
// block (in fixed runs of stored blocks, the same in every tile that holds
// them) into projected (one per piece, 0 for those not projected): each
// worker finds its pieces' starts from the crossings, as the mesher finds
// them again.
int project_pieces(Session *s, const MeshJob &job, TileSamples *t, const DualGrid &d, int progress, double *projected,
                   MeshReport *report, Error *error) {
    const MeshGrid &g = job.g;
    const Slab &own = t->own;
    const int64_t slots = static_cast<int64_t>(t->blocks.stored.size());
    const int64_t chunks = (slots + BLOCKS_PER_CHUNK - 1) / BLOCKS_PER_CHUNK;
    return tile_run_crossing_chunks(
        s, job, t, chunks, progress,
        [&](int64_t c, FieldSource *field, FailureLog *log) {
            std::vector<DualPiece> pieces;
            for (int64_t slot = c * BLOCKS_PER_CHUNK; slot < std::min(slots, (c + 1) * BLOCKS_PER_CHUNK); slot++) {
                pieces.clear();
                dual_block_pieces(d, slot, &pieces);
                const int64_t number = d.in->edges->blocks[static_cast<size_t>(slot)].piece_first;
                for (size_t k = 0; k < pieces.size(); k++) {
                    const DualPiece &p = pieces[k];
                    if (!p.project) continue;
                    // Its failed points are counted by its first edge, as
                    // the tile owning that edge's crossing counts them.
                    int64_t lower[3];
                    grid_coordinates(g, static_cast<int64_t>(p.edge / EDGE_DIRECTIONS), lower);
                    const int owned = owns_plane(own, lower[own.axis]);
                    const int first = DUAL_CROSSING_STEPS + p.around * DUAL_PROJECTION_STEPS;
                    const DualEvaluate f = [&](const double x[3], int step) {
                        const double v = field_evaluate(field, x);
                        if (owned) failure_note(log, failure_place(g, p.edge, first + step), x, v);
                        return v != KORVATEL_FAILED_VALUE ? v : std::numeric_limits<double>::quiet_NaN();
                    };
                    projected[number + static_cast<int64_t>(k)] = dual_project(p.from, f);
                }
            }
        },
        report, error, "surface");
}

// Shared memory for count records of T, freed with it.
template <typename T>
struct Shared {
    T *at = nullptr;
    size_t bytes = 0;
    int make(size_t count) {
        bytes = sizeof(T) * count;
        at = static_cast<T *>(shared_alloc(bytes));
        if (at) std::memset(static_cast<void *>(at), 0, bytes);
        return at != nullptr || count == 0;
    }
    ~Shared() { shared_free(at, bytes); }
};

// Builds the tile's part of the mesh, handing its layers to sink. The
// building of the mesh begins the phase building (named phase), which the
// caller ends.
int dual_tile(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, const char *phase,
              Progress *building, const DualSink &sink, TileHeader *header, MeshReport *report, Error *error) {
    const Slab own = slab_make(job.g, tile, tiles);
    Slab held = own;
    dual_held_planes(own, job.dual.levels, &held.first, &held.end);
    TileSamples t;
    int ok = tile_sample(s, job, own, held, progress, &t, report, error);

    // The survey of the tile's own samples, the crossed axis edges and the
    // surface cells of all held samples, their crossings, then the smooth
    // pieces' points on the surface.
    const double started = seconds_now();
    SampleSurvey survey;
    DualEdges edges;
    Shared<DualCrossing> crossings;
    Shared<double> projected;
    DualInput in{};
    if (ok) {
        survey = tile_survey(t);
        dual_find_edges(t.blocks, t.threads, &edges);
        ok = tile_memory_check(job, &t, static_cast<int64_t>(edges.keys.size()), error);
        report->memory_foreseen = t.memory_foreseen;
        report->memory_found = t.memory_found;
        if (ok && !crossings.make(edges.keys.size())) ok = error_set(error, ERROR_SYSTEM, MSG_NO_MEMORY_VERTICES);
    }
    if (ok) ok = place_crossings(s, job, &t, edges, progress, crossings.at, report, error);
    if (ok) {
        ok = projected.make(static_cast<size_t>(edges.pieces));
        if (!ok) error_set(error, ERROR_SYSTEM, MSG_NO_MEMORY_VERTICES);
    }
    if (ok) {
        in = DualInput{own, &t.blocks, &edges, crossings.at, projected.at};
        DualGrid d;
        dual_grid_open(&d, in);
        ok = project_pieces(s, job, &t, d, progress, projected.at, report, error);
    }
    report->placing_time = seconds_now() - started;
    if (ok) {
        const double built = seconds_now();
        progress_begin(building, progress, phase, 0);
        ok = build_dual_mesh(in, job.dual, t.threads, sink, nullptr);
        report->writing = seconds_now() - built;
        tile_header_fill(s, t, tile, tiles, survey, report->samples + report->placing, header);
    }
    tile_samples_release(&t);
    return ok;
}

}  // namespace

int dual_run_tile(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, TileData *out,
                  MeshReport *report, Error *error) {
    Progress triangles;
    TileMesh &m = out->mesh;
    m = TileMesh();
    const DualSink gather = [&m](const DualLayerMesh &layer) {
        m.ids.insert(m.ids.end(), layer.ids.begin(), layer.ids.end());
        m.positions.insert(m.positions.end(), layer.positions.begin(), layer.positions.end());
        m.triangles.insert(m.triangles.end(), layer.triangles.begin(), layer.triangles.end());
        return 1;
    };
    const int ok = dual_tile(s, job, tile, tiles, progress, "triangles", &triangles, gather, &out->header, report,
                             error);
    report->vertices = static_cast<int64_t>(m.ids.size());
    report->triangles = static_cast<int64_t>(m.triangles.size());
    if (ok) progress_end(&triangles);
    return ok;
}

int dual_run_whole(Session *s, const MeshJob &job, int progress, FILE *file, TileData *out, MeshReport *report,
                   std::vector<int64_t> *pieces, int *write_failed, Error *error) {
    // The whole grid is one tile, whose vertices are numbered in the order
    // of their identities and its triangles in their order, as a weld of
    // it alone would give them: its layers are the mesh's, gathered
    // straight into it.
    Progress writing;
    Mesh mesh;
    std::string why;
    int countable = 1;
    const DualSink gather = [&](const DualLayerMesh &layer) {
        mesh.positions.insert(mesh.positions.end(), layer.positions.begin(), layer.positions.end());
        for (const TileTriangle &t : layer.triangles) mesh.triangles.insert(mesh.triangles.end(), t.v, t.v + 3);
        countable = mesh_countable(static_cast<int64_t>(mesh.positions.size() / 3),
                                   static_cast<int64_t>(mesh.triangles.size() / 3), &why);
        return countable;
    };
    int ok = dual_tile(s, job, 1, 1, progress, "writing", &writing, gather, &out->header, report, error);
    if (!countable) error_set(error, ERROR_USAGE, why + ": a coarser --resolution, or --tile K/N to write it in parts");
    if (!ok) return 0;
    const double started = seconds_now();
    *pieces = mesh_pieces(mesh);
    ok = mesh_write(file, mesh, job.format, job.unit);
    *write_failed = !ok;
    progress_end(&writing);
    report->vertices = static_cast<int64_t>(mesh.positions.size() / 3);
    report->triangles = static_cast<int64_t>(mesh.triangles.size() / 3);
    report->writing += seconds_now() - started;
    return ok;
}
