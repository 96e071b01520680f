// korvatel mesh's work: the options, and the tetrahedral mesher's run on
// the tile's samples (tile_samples.h): finds the crossings and places
// their vertices by bisection (in fixed chunks, in workers), and joins
// them into the mesh (in threads), written as it is made or kept as a
// tile. The dual mesher's run is dual_job.cpp's.
#include "jobs/mesh_job.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "host/messages.h"
#include "host/numbers.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/workers.h"
#include "jobs/dual_job.h"
#include "jobs/failure_log.h"
#include "jobs/mesh_writer.h"
#include "jobs/run_options.h"
#include "jobs/tile_samples.h"
#include "mesh/blocks.h"
#include "mesh/tetra/tetra.h"
#include "mesh/slab.h"
#include "tiles/tiles.h"

namespace {

// Crossings placed per chunk.
constexpr int64_t EDGES_PER_CHUNK = 2048;
// Bisection steps on the function per vertex, then a linear step inside
// the last bracket, kept off its ends so no two vertices meet.
constexpr int BISECTION_STEPS = 4;
static_assert(BISECTION_STEPS == tile_mesher(MESHER_TETRAHEDRA)->failure_steps,
              "tiles number a vertex's failed points by its steps");
constexpr double END_MARGIN = 0.01;
// --bounds auto finds the box to within a side / this (or / the
// resolution, when finer).
constexpr int AUTO_DIVISIONS = 256;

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
        if (f == KORVATEL_FAILED_VALUE && log) failure_note(log, place + s, mid);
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
struct MeshWork {
    TileSamples samples;
    Crossings crossings;
    double *crossing = nullptr;
    size_t crossing_bytes = 0;
    MeshVertices vertices;
};

void work_release(MeshWork *w) {
    shared_free(w->crossing, w->crossing_bytes);
    w->crossing = nullptr;
    tile_samples_release(&w->samples);
}

// Proves, samples, surveys, finds the crossings and the cap vertices and
// places the vertices; fills the header's counts.
int mesh_samples(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, int whole, MeshWork *w,
                 TileHeader *h, MeshReport *report, Error *error) {
    const MeshGrid &g = job.g;
    const Slab slab = slab_make(g, tile, tiles);
    TileSamples &t = w->samples;
    if (!tile_sample(s, job, slab, slab, progress, &t, report, error)) return 0;
    const SampleBlocks &blocks = t.blocks;
    const int reuse = t.reuse;

    // What the samples say, the crossings and the cap vertices.
    const double started = seconds_now();
    const SampleSurvey survey = tile_survey(t);
    find_crossings(blocks, t.threads, &w->crossings);
    w->vertices.s = &blocks;
    w->vertices.crossings = &w->crossings;
    find_cap_vertices(blocks, t.threads, &w->vertices.caps);
    report->vertices = mesh_vertex_count(w->vertices);
    std::string why;
    if (!mesh_countable(report->vertices, 0, &why))
        return error_set(error, ERROR_USAGE,
                         why + (whole ? ": a coarser --resolution, or --tile K/N to write it in parts" : ": a coarser --resolution, or more tiles"));

    // The vertices, placed in workers.
    const std::vector<EdgeKey> &keys = w->crossings.keys;
    w->crossing_bytes = sizeof(double) * 3 * keys.size();
    w->crossing = static_cast<double *>(shared_alloc(w->crossing_bytes));
    w->vertices.crossing = w->crossing;
    std::vector<int64_t> order, starts;
    if (reuse) {
        for (int64_t at = 0; at < static_cast<int64_t>(keys.size()); at += EDGES_PER_CHUNK) starts.push_back(at);
        starts.push_back(static_cast<int64_t>(keys.size()));
    } else {
        vertex_chunks(slab, keys, EDGES_PER_CHUNK, &order, &starts);
    }
    const int64_t vertex_chunks_count = static_cast<int64_t>(starts.size()) - 1;
    const size_t log_bytes = sizeof(FailureLog) * starts.size();
    FailureLog *logs = static_cast<FailureLog *>(shared_alloc(log_bytes));
    if (!w->crossing || !logs) {
        shared_free(logs, log_bytes);
        return error_set(error, ERROR_SYSTEM, "not enough memory for the vertices");
    }
    WorkerPlan plan = tile_worker_plan(s, job, t, progress);
    int ok = run_chunks(&plan, "vertices", vertex_chunks_count,
                        [&](int64_t c, FieldSource *field) {
                            FailureLog log = failure_log_empty();
                            for (int64_t at = starts[static_cast<size_t>(c)]; at < starts[static_cast<size_t>(c + 1)]; at++) {
                                const size_t e = reuse ? static_cast<size_t>(at) : static_cast<size_t>(order[static_cast<size_t>(at)]);
                                int64_t lower[3];
                                grid_coordinates(g, static_cast<int64_t>(keys[e] / EDGE_DIRECTIONS), lower);
                                place_vertex(field, blocks, keys[e], lower,
                                             owns_plane(slab, lower[slab.axis]) ? &log : nullptr, w->crossing + 3 * e);
                            }
                            logs[c] = log;
                        },
                        &report->placing, error);
    for (int64_t c = 0; ok && c < vertex_chunks_count; c++) failure_add(&t.failures, logs[c]);
    shared_free(logs, log_bytes);
    report->placing_time = seconds_now() - started;
    if (!ok) return 0;
    tile_header_fill(s, t, tile, tiles, survey, report->samples + report->placing, h);
    return 1;
}

}  // namespace

int mesh_prepare(const MeshOptions &o, MeshJob *job, int with_output, int default_jobs, Error *error) {
    BoundsOption bounds;
    if (!bounds_parse(o.bounds, &bounds, error)) return 0;
    if (o.resolution < 2 || o.resolution > GRID_MAX_RESOLUTION)
        return error_set(error, ERROR_USAGE, "--resolution must be from 2 to " + std::to_string(GRID_MAX_RESOLUTION));
    job->resolution = o.resolution;
    job->prune = !o.no_prune;
    job->automatic = bounds.automatic;
    job->search = bounds.size;
    job->tiled = !o.tile.empty();
    if (job->tiled && !parse_tile_option(o.tile, &job->tile, &job->tiles))
        return error_set(error, ERROR_USAGE, "--tile takes K/N with K from 1 to N");
    if (!job->automatic && !mesh_grid(job, bounds.lo, bounds.hi, error)) return 0;
    job->format = MESH_STL;
    if (with_output && job->tiled && !o.format.empty())
        return error_set(error, ERROR_USAGE,
                         "--format: with --tile the mesh's part is a tile file; give --format to korvatel merge");
    if (with_output && job->tiled && o.output != "-" && !has_extension(o.output, TILE_EXTENSION))
        return error_set(error, ERROR_USAGE,
                         "-o: with --tile the mesh's part is written as a tile file, .kvtile, for korvatel merge");
    if (with_output && !job->tiled && !mesh_output_format(o.output, o.format, &job->format, error)) return 0;
    if (!mesher_parse(o.mesher, o.tolerance, &job->mesher, &job->dual, error)) return 0;
    return jobs_parse(o.jobs, default_jobs, &job->jobs, error);
}

int mesh_grid(MeshJob *job, const double lo[3], const double hi[3], Error *error) {
    job->g = grid_make(lo, hi, job->resolution);
    // grid_make gives every axis at least one cell: a side far shorter
    // than a cell would be stretched into one.
    double longest = 0.0;
    for (int i = 0; i < 3; i++) longest = std::max(longest, hi[i] - lo[i]);
    if (const int i = grid_flat_axis(lo, hi, job->resolution); i >= 0)
        return error_set(error, ERROR_USAGE,
                         std::string("--bounds: the box's ") + "xyz"[i] + " " + MSG_BOUNDS_FLAT + " (" +
                             shortest(longest / job->resolution) + ") at --resolution " +
                             std::to_string(job->resolution) + ": its grid would have no cells across it");
    // Cells finer than the coordinates can tell apart would give vertices
    // on the ends of their edges, and on one another.
    if (const int i = grid_imprecise_axis(job->g); i >= 0)
        return error_set(error, ERROR_USAGE,
                         std::string("--bounds: the box's ") + "xyz"[i] + " side is " + MSG_BOUNDS_IMPRECISE +
                             " (a cell of " + shortest(job->g.h[i]) + " at " +
                             shortest(std::max(std::fabs(lo[i]), std::fabs(hi[i]))) + ") at --resolution " +
                             std::to_string(job->resolution));
    if (job->tiled) {
        const int32_t layers = job->g.n[slab_axis(job->g)];
        if (job->tiles > layers)
            return error_set(error, ERROR_USAGE,
                             "--tile takes K/N with K from 1 to N and N at most the grid's " + std::to_string(layers) +
                                 " cells along its longest side");
    }
    return 1;
}

int mesh_find_bounds(Session *s, MeshJob *job, Error *error) {
    if (!job->automatic) return 1;
    double lo[3], hi[3];
    if (!bounds_find(s, job->search, std::max(AUTO_DIVISIONS, job->resolution), job->resolution, lo, hi, error))
        return 0;
    return mesh_grid(job, lo, hi, error);
}

int mesh_output_format(const std::string &output, const std::string &format, MeshFormat *out, Error *error) {
    const size_t slash = output.rfind('/'), dot = output.rfind('.');
    const bool extension = output != "-" && dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const MeshFormat named = extension ? mesh_format_of(output) : MESH_STL;
    if (format.empty()) {
        if (named == MESH_UNKNOWN) return error_set(error, ERROR_USAGE, "-o: the mesh is written as .stl, .obj or .ply");
        *out = named;
        return 1;
    }
    bool word = true;
    for (char c : format) word = word && std::isalnum(static_cast<unsigned char>(c));
    const MeshFormat chosen = word ? mesh_format_of("mesh." + format) : MESH_UNKNOWN;
    if (chosen == MESH_UNKNOWN) return error_set(error, ERROR_USAGE, "--format takes stl, obj or ply");
    if (extension && named != MESH_UNKNOWN && named != chosen)
        return error_set(error, ERROR_USAGE,
                         "--format " + format + ", but -o " + output + " names another mesh format");
    *out = chosen;
    return 1;
}

OutputWhat mesh_output_what(const MeshJob &job) {
    if (job.tiled) return {"the tile", 1};
    return {"the mesh", job.format != MESH_OBJ};
}

int mesh_run_tile(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, TileData *out,
                  MeshReport *report, Error *error) {
    if (job.mesher == MESHER_DUAL) return dual_run_tile(s, job, tile, tiles, progress, out, report, error);
    MeshWork w;
    int ok = mesh_samples(s, job, tile, tiles, progress, 0, &w, &out->header, report, error);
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

int mesh_run_whole(Session *s, const MeshJob &job, int progress, FILE *file, TileData *out, MeshReport *report,
                   std::vector<int64_t> *pieces, int *write_failed, Error *error) {
    *write_failed = 0;
    if (job.mesher == MESHER_DUAL)
        return dual_run_whole(s, job, progress, file, out, report, pieces, write_failed, error);
    MeshWork w;
    int ok = mesh_samples(s, job, 1, 1, progress, 1, &w, &out->header, report, error);
    if (ok) {
        const double started = seconds_now();
        Progress writing;
        progress_begin(&writing, progress, "writing", 0);
        Error counted;
        counted.kind = ERROR_SYSTEM;
        ok = mesh_stream(w.vertices, w.samples.threads, job.jobs, file, job.format, &report->triangles, pieces, &counted);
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
