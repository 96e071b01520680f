// The tetrahedral mesher's work: the tile's samples (tile_samples.h), the
// crossings' vertices placed by bisection in the workers, and the mesh
// joined from them in threads, kept as a tile or written as it is made.
#include "jobs/tetra_job.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/messages.h"
#include "host/progress.h"
#include "host/workers.h"
#include "jobs/failure_log.h"
#include "jobs/mesh_writer.h"
#include "jobs/tile_samples.h"
#include "mesh/blocks.h"
#include "mesh/slab.h"
#include "mesh/tetra/tetra.h"

namespace {

// Bisection steps on the function per vertex, then a linear step inside
// the last bracket, kept off its ends so no two vertices meet.
constexpr int BISECTION_STEPS = 4;
static_assert(BISECTION_STEPS == tile_mesher(MESHER_TETRAHEDRA)->failure_steps,
              "tiles number a vertex's failed points by its steps");
constexpr double END_MARGIN = 0.01;

// The position of grid point c, as grid_position gives it.
void point_position(const MeshGrid &g, const int64_t c[3], double p[3]) {
    for (int a = 0; a < 3; a++) p[a] = c[a] == g.n[a] ? g.hi[a] : g.lo[a] + static_cast<double>(c[a]) * g.h[a];
}

// lower: the grid coordinates of the edge's lower end. log: where the
// vertex's failed points are noted, or none when another tile owns the
// vertex.
void place_vertex(FieldSource *field, const SampleBlocks &blocks, EdgeKey key, const int64_t lower[3], FailureLog *log,
                  double out[3]) {
    const MeshGrid &g = blocks.slab.g;
    const int *d = EDGE_DIRECTION[key % EDGE_DIRECTIONS];
    const int64_t upper[3] = {lower[0] + d[0], lower[1] + d[1], lower[2] + d[2]};
    const int64_t *a = lower, *b = upper;
    float value_a = blocks_sample(blocks, a[0], a[1], a[2]), value_b = blocks_sample(blocks, b[0], b[1], b[2]);
    if (!(value_a > 0.0f)) {  // a inside, b outside
        std::swap(a, b);
        std::swap(value_a, value_b);
    }
    double in[3], outside[3];
    point_position(g, a, in);
    point_position(g, b, outside);
    double f_in = value_a, f_out = value_b;
    const int64_t place = grid_points(g) + static_cast<int64_t>(key) * BISECTION_STEPS;
    for (int s = 0; s < BISECTION_STEPS; s++) {
        double mid[3];
        for (int i = 0; i < 3; i++) mid[i] = 0.5 * (in[i] + outside[i]);
        double f = field_evaluate(field, mid);
        if (log) failure_note(log, place + s, mid, f);
        if (f > 0.0) {
            std::memcpy(in, mid, sizeof mid);
            f_in = f;
        } else {
            std::memcpy(outside, mid, sizeof mid);
            f_out = f;
        }
    }
    double t = 0.5;
    if (std::isfinite(f_in) && std::isfinite(f_out) && f_in - f_out > 0.0) t = f_in / (f_in - f_out);
    if (!(t >= END_MARGIN)) t = END_MARGIN;
    if (t > 1.0 - END_MARGIN) t = 1.0 - END_MARGIN;
    for (int i = 0; i < 3; i++) out[i] = in[i] + t * (outside[i] - in[i]);
}

// Everything one tile's run holds until its mesh is made.
struct TetraWork {
    TileSamples samples;
    Crossings crossings;
    double *crossing = nullptr;
    size_t crossing_bytes = 0;
    MeshVertices vertices;
};

void work_release(TetraWork *w) {
    shared_free(w->crossing, w->crossing_bytes);
    w->crossing = nullptr;
    tile_samples_release(&w->samples);
}

// Proves, samples, surveys, finds the crossings and the cap vertices and
// places the vertices; fills the header's counts.
int tetra_samples(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, int whole, TetraWork *w,
                  TileHeader *h, MeshReport *report, Error *error) {
    const Slab slab = slab_make(job.g, tile, tiles);
    TileSamples &t = w->samples;
    if (!tile_sample(s, job, slab, slab, progress, &t, report, error)) return 0;
    const SampleBlocks &blocks = t.blocks;

    // What the samples say, the crossings and the cap vertices.
    const double started = seconds_now();
    const SampleSurvey survey = tile_survey(t);
    find_crossings(blocks, t.threads, &w->crossings);
    w->vertices.s = &blocks;
    w->vertices.crossings = &w->crossings;
    find_cap_vertices(blocks, t.threads, &w->vertices.caps);
    report->vertices = mesh_vertex_count(w->vertices);
    if (!tile_memory_check(job, &t, static_cast<int64_t>(w->crossings.keys.size()), error)) return 0;
    report->memory_foreseen = t.memory_foreseen;
    report->memory_found = t.memory_found;
    std::string why;
    if (!mesh_countable(report->vertices, 0, &why))
        return error_set(error, ERROR_USAGE,
                         why + (whole ? ": a coarser --resolution, or --tile K/N to write it in parts"
                                      : ": a coarser --resolution, or more tiles"));

    // The vertices, placed in workers.
    const std::vector<EdgeKey> &keys = w->crossings.keys;
    w->crossing_bytes = sizeof(double) * 3 * keys.size();
    w->crossing = static_cast<double *>(shared_alloc(w->crossing_bytes));
    w->vertices.crossing = w->crossing;
    if (!w->crossing) return error_set(error, ERROR_SYSTEM, MSG_NO_MEMORY_VERTICES);
    const MeshGrid &g = job.g;
    const int ok = tile_place_crossings(
        s, job, &t, keys, progress,
        [&](size_t e, FieldSource *field, FailureLog *log) {
            int64_t lower[3];
            grid_coordinates(g, static_cast<int64_t>(keys[e] / EDGE_DIRECTIONS), lower);
            place_vertex(field, blocks, keys[e], lower, owns_plane(slab, lower[slab.axis]) ? log : nullptr,
                         w->crossing + 3 * e);
        },
        report, error);
    report->placing_time = seconds_now() - started;
    if (!ok) return 0;
    tile_header_fill(s, t, tile, tiles, survey, report->samples + report->placing, h);
    return 1;
}

}  // namespace

int tetra_run_tile(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, TileData *out,
                   MeshReport *report, Error *error) {
    TetraWork w;
    int ok = tetra_samples(s, job, tile, tiles, progress, 0, &w, &out->header, report, error);
    if (ok) {
        const double started = seconds_now();
        Progress triangles;
        progress_begin(&triangles, progress, "triangles", 0);
        build_tile_mesh(w.vertices, w.samples.threads, &out->mesh);
        progress_end(&triangles);
        report->triangles = static_cast<int64_t>(out->mesh.triangles.size());
        report->writing = seconds_now() - started;
    }
    work_release(&w);
    return ok;
}

int tetra_run_whole(Session *s, const MeshJob &job, int progress, FILE *file, TileData *out, MeshReport *report,
                    std::vector<int64_t> *pieces, int *write_failed, Error *error) {
    TetraWork w;
    int ok = tetra_samples(s, job, 1, 1, progress, 1, &w, &out->header, report, error);
    if (ok) {
        const double started = seconds_now();
        Progress writing;
        progress_begin(&writing, progress, "writing", 0);
        Error counted;
        counted.kind = ERROR_SYSTEM;
        ok = mesh_stream(w.vertices, w.samples.threads, job.jobs, file, job.format, job.unit, &report->triangles,
                         pieces, &counted);
        progress_end(&writing);
        if (!ok && counted.kind == ERROR_USAGE)
            *error = counted;
        else if (!ok)
            *write_failed = 1;
        report->writing = seconds_now() - started;
    }
    work_release(&w);
    return ok;
}
