// korvatel render's work: a shaded picture, one row of pixels per chunk
// in forked workers.
#include "jobs/render_job.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/intervals.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/numbers.h"
#include "host/output.h"
#include "host/printable.h"
#include "host/progress.h"
#include "host/workers.h"
#include "jobs/failure_log.h"
#include "jobs/run_options.h"
#include "mesh/blocks.h"
#include "render/camera.h"
#include "render/trace.h"
#include "tiles/tiles.h"

namespace {

// --bounds auto finds the box to within its side / this, and pads it by as
// much.
constexpr int AUTO_DIVISIONS = 256;
// The boxes the steps are looked up in: blocks of 4 cells of about a step,
// at most this many cells along the box's longest side.
constexpr double MOST_CELLS = 1024;
// The cells along the longest side of the grid that narrows the frame.
constexpr int FRAME_CELLS = 128;

// The boxes proven outside, for the tracer.
int proven_outside(const void *context, const double p[3]) {
    const SampleBlocks &s = *static_cast<const SampleBlocks *>(context);
    const MeshGrid &g = s.slab.g;
    int64_t b[3];
    for (int a = 0; a < 3; a++) {
        if (!(p[a] >= g.lo[a] && p[a] <= g.hi[a])) return 0;
        int64_t cell = static_cast<int64_t>((p[a] - g.lo[a]) / g.h[a]);
        cell = std::min<int64_t>(std::max<int64_t>(cell, 0), g.n[a] - 1);
        int64_t block = cell / BLOCK_SIDE;
        // The block whose box (as the grid computes its corners) holds p.
        auto corner = [&](int64_t c) { return c >= g.n[a] ? g.hi[a] : g.lo[a] + static_cast<double>(c) * g.h[a]; };
        while (block > 0 && p[a] < corner(BLOCK_SIDE * block)) block--;
        while (BLOCK_SIDE * (block + 1) < g.n[a] && p[a] > corner(BLOCK_SIDE * (block + 1))) block++;
        b[a] = block;
    }
    return blocks_state(s, b[0], b[1], b[2]) == BLOCK_OUTSIDE;
}

int parse_size(const std::string &text, int *w, int *h) {
    const size_t x = text.find('x');
    int64_t width = 0, height = 0;
    if (x == std::string::npos || !parse_whole(text.substr(0, x), 1, PICTURE_MAX_SIDE, &width) ||
        !parse_whole(text.substr(x + 1), 1, PICTURE_MAX_SIDE, &height))
        return 0;
    *w = static_cast<int>(width);
    *h = static_cast<int>(height);
    return 1;
}

// An angle in degrees as the same angle from 0 up to 360: a turn more or
// less is the same view, and the camera's trigonometry stays finite for
// any finite angle (the remainder is exact).
double turn_angle(double degrees) {
    double a = std::fmod(degrees, 360.0);
    if (a < 0.0) a += 360.0;
    return a < 360.0 ? a : 0.0;
}

// A colour as R,G,B (each 0 to 255) or #RRGGBB; 1, or 0.
int parse_colour(const std::string &text, unsigned char rgb[3]) {
    if (text.size() == 7 && text[0] == '#') {
        for (size_t i = 1; i < 7; i++)
            if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return 0;
        for (int i = 0; i < 3; i++)
            rgb[i] = static_cast<unsigned char>(std::stoi(text.substr(1 + 2 * static_cast<size_t>(i), 2), nullptr, 16));
        return 1;
    }
    int64_t v[3];
    size_t from = 0;
    for (int i = 0; i < 3; i++) {
        const size_t comma = i < 2 ? text.find(',', from) : std::string::npos;
        if (i < 2 && comma == std::string::npos) return 0;
        if (!parse_whole(text.substr(from, i < 2 ? comma - from : std::string::npos), 0, 255, &v[i])) return 0;
        from = comma + 1;
    }
    for (int i = 0; i < 3; i++) rgb[i] = static_cast<unsigned char>(v[i]);
    return 1;
}

uint32_t packed(const unsigned char rgb[3]) {
    return static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
}

// --frame, --samples, --camera, --background and --colour into the job;
// 1, or 0 with *error set.
int parse_look(const RenderOptions &o, RenderJob *job, Error *error) {
    TilePicture &p = job->picture;
    if (o.frame.empty() || o.frame == "solid")
        p.frame = FRAME_SOLID;
    else if (o.frame == "bounds")
        p.frame = FRAME_BOUNDS;
    else
        return error_set(error, ERROR_USAGE, "--frame takes solid or bounds, not " + printable_quoted(o.frame));
    if (o.samples < 1 || o.samples > PICTURE_MAX_SAMPLES)
        return error_set(error, ERROR_USAGE,
                         "--samples takes the rays across a pixel's side, from 1 to " +
                             std::to_string(PICTURE_MAX_SAMPLES));
    p.samples = static_cast<uint32_t>(o.samples);
    job->look.samples = o.samples;
    std::vector<double> v;
    std::string why;
    if (o.camera.empty()) {
        p.camera = CAMERA_FITTED;
    } else if (o.camera.find(',') == std::string::npos) {
        if (!parse_reals(o.camera, 1, &v, &why) || !(v[0] > 0.0))
            return error_set(error, ERROR_USAGE, "--camera D takes a positive distance from the frame's centre");
        p.camera = CAMERA_DISTANCE;
        p.camera_values[0] = v[0];
    } else {
        if (!parse_reals(o.camera, 6, &v, &why))
            return error_set(error, ERROR_USAGE, "--camera takes a distance D, or the eye and the target: " + why);
        if (v[0] == v[3] && v[1] == v[4] && v[2] == v[5])
            return error_set(error, ERROR_USAGE, "--camera: the eye and the target are one point");
        if (!o.view.empty())
            return error_set(error, ERROR_USAGE, "--camera EYE,TARGET points the camera itself: leave out --view");
        p.camera = CAMERA_EYE;
        std::copy(v.begin(), v.end(), p.camera_values);
    }
    job->look.colours = DEFAULT_COLOURS;
    if (!o.background.empty() && !parse_colour(o.background, job->look.colours.background))
        return error_set(error, ERROR_USAGE, "--background takes R,G,B (each 0 to 255) or #RRGGBB");
    if (!o.colour.empty() && !parse_colour(o.colour, job->look.colours.solid))
        return error_set(error, ERROR_USAGE, "--colour takes R,G,B (each 0 to 255) or #RRGGBB");
    p.background = packed(job->look.colours.background);
    p.colour = packed(job->look.colours.solid);
    return 1;
}

// The part of the box lo, hi that the blocks do not prove outside (all of
// it where they prove it all outside), into frame_lo, frame_hi.
void unproven_box(const SampleBlocks &boxes, const double lo[3], const double hi[3], double frame_lo[3],
                  double frame_hi[3]) {
    const MeshGrid &g = boxes.slab.g;
    int64_t first[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, last[3] = {-1, -1, -1};
    for (int64_t z = 0; z < boxes.blocks[2]; z++)
        for (int64_t y = 0; y < boxes.blocks[1]; y++)
            for (int64_t x = 0; x < boxes.blocks[0]; x++) {
                if (blocks_state(boxes, x, y, z) == BLOCK_OUTSIDE) continue;
                const int64_t b[3] = {x, y, z};
                for (int i = 0; i < 3; i++) {
                    first[i] = std::min(first[i], b[i]);
                    last[i] = std::max(last[i], b[i]);
                }
            }
    for (int i = 0; i < 3; i++) {
        frame_lo[i] = lo[i];
        frame_hi[i] = hi[i];
        if (last[0] < 0) continue;
        frame_lo[i] = std::max(lo[i], g.lo[i] + static_cast<double>(BLOCK_SIDE * first[i]) * g.h[i]);
        frame_hi[i] = std::min(hi[i], g.lo[i] + static_cast<double>(BLOCK_SIDE * (last[i] + 1)) * g.h[i]);
    }
}

// The solid's box for --frame solid: the part of the bounds that the
// proven boxes leave, narrowed again on a grid of its own, so that a
// solid small in large bounds is framed as closely as a large one.
void solid_frame(const RenderJob &job, const SampleBlocks &boxes, const BoxProver &prover, int jobs, double lo[3],
                 double hi[3]) {
    unproven_box(boxes, job.lo, job.hi, lo, hi);
    SampleBlocks finer;
    blocks_make(slab_make(grid_make(lo, hi, FRAME_CELLS), 1, 1), &finer);
    blocks_classify(&finer, &prover, job_threads(jobs));
    const double coarse_lo[3] = {lo[0], lo[1], lo[2]}, coarse_hi[3] = {hi[0], hi[1], hi[2]};
    unproven_box(finer, coarse_lo, coarse_hi, lo, hi);
}

// The camera of the job, on the frame.
Camera job_camera(const RenderJob &job, const double lo[3], const double hi[3]) {
    const TilePicture &p = job.picture;
    if (p.camera == CAMERA_EYE) return camera_look(p.camera_values, p.camera_values + 3, job.width, job.height);
    return camera_make(lo, hi, job.azimuth, job.elevation, job.width, job.height,
                       p.camera == CAMERA_DISTANCE ? p.camera_values[0] : 0.0);
}

// The tracer's view of a field source, noting the failed points of the
// pixel being traced.
struct RowField {
    FieldSource *field;
    FailureLog log;
    int64_t pixel;  // index in the whole picture
};

double source_value(void *context, const double p[3]) {
    RowField *row = static_cast<RowField *>(context);
    const double f = field_evaluate(row->field, p);
    failure_note(&row->log, row->pixel, p, f);
    return f;
}

// What the rows of a tile keep in memory shared with the workers.
struct RowResult {
    RayStats stats;
    FailureLog failures;
    int64_t isolated_pixels;
};

// The pixels of a row that meet the solid where both their neighbours do
// not, or the reverse: the speckle of a solid thinner than the step,
// which the rays meet or miss from one pixel to the next.
int64_t isolated_pixels(const std::vector<char> &hit) {
    int64_t n = 0;
    for (size_t px = 1; px + 1 < hit.size(); px++) n += hit[px] != hit[px - 1] && hit[px] != hit[px + 1];
    return n;
}

// The square of a box's diagonal.
double square_sum(const double lo[3], const double hi[3]) {
    return (hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) + (hi[2] - lo[2]) * (hi[2] - lo[2]);
}

// The step on the job's box: --step, or the diagonal / 256; 1, or 0 with
// *error set. With --frame solid the rays take the frame's (render_run_tile).
int render_step(RenderJob *job, Error *error) {
    const double diagonal = std::sqrt(square_sum(job->lo, job->hi));
    const double step = job->step_given;
    if (step < 0.0 || !std::isfinite(step) || (step > 0.0 && diagonal / step > PICTURE_MAX_STEPS))
        return error_set(error, ERROR_USAGE, "--step must be positive and give at most a million steps across the box");
    job->step = step > 0.0 ? step : diagonal / 256.0;
    return 1;
}

// One row of pixels traced into rgb (3 bytes a pixel), what its rays met
// counted.
RowResult render_row(FieldSource *field, const RenderJob &job, const Camera &camera, int row,
                     const ProvenOutside *outside, unsigned char *rgb) {
    RayStats stats;
    RowField traced{field, failure_log_empty(), 0};
    const FieldFunction f{source_value, &traced};
    std::vector<char> hit(static_cast<size_t>(job.width));
    for (int px = 0; px < job.width; px++) {
        traced.pixel = static_cast<int64_t>(row) * job.width + px;
        hit[static_cast<size_t>(px)] = static_cast<char>(render_pixel(f, camera, job.lo, job.hi, job.step, job.look, px,
                                                                      row, rgb + 3 * static_cast<size_t>(px), &stats,
                                                                      outside));
    }
    return RowResult{stats, traced.log, isolated_pixels(hit)};
}

// Stored boxes whose points are sampled per chunk for the search.
constexpr int64_t SEARCH_BLOCKS_PER_CHUNK = 64;

// The search for pieces thinner than a step in the cells of the boxes not
// proven: tile of tiles searches its share of the cell layers across z,
// so that the tiles' counts add up to one run's. The grid points of the
// stored boxes around the share are sampled in the workers first (the
// rays' steps are not grid points), then the cells are searched on the
// job's threads. 1, or 0 with *error set.
int search_boxes(WorkerPlan *plan, SampleBlocks *boxes, const ModelIntervals &intervals, int32_t tile, int32_t tiles,
                 int jobs, int progress, RenderReport *report, Error *error) {
    const double started = seconds_now();
    const MeshGrid &g = boxes->slab.g;
    const int64_t layers = g.n[2];
    const int64_t first = (tile - 1) * layers / tiles, end = tile * layers / tiles;
    // The stored boxes whose points the share's cells and their
    // neighbours' reach.
    std::vector<int64_t> near;
    for (size_t at = 0; at < boxes->stored.size(); at++) {
        int64_t b[3];
        blocks_coordinates(*boxes, boxes->stored[at], b);
        if (BLOCK_SIDE * b[2] <= end + 2 && BLOCK_SIDE * b[2] + BLOCK_SIDE >= first - 2)
            near.push_back(static_cast<int64_t>(at));
    }
    const size_t bytes = sizeof(float) * BLOCK_POINTS * std::max<size_t>(boxes->stored.size(), 1);
    float *values = static_cast<float *>(shared_alloc(bytes));
    if (!values) return error_set(error, ERROR_SYSTEM, MSG_NO_MEMORY_PICTURE);
    const int64_t chunks = (static_cast<int64_t>(near.size()) + SEARCH_BLOCKS_PER_CHUNK - 1) / SEARCH_BLOCKS_PER_CHUNK;
    int64_t evaluations = 0;
    const int ok = run_chunks(
        plan, "searching", chunks,
        [&](int64_t c, FieldSource *field) {
            const int64_t last = std::min<int64_t>(static_cast<int64_t>(near.size()),
                                                   (c + 1) * SEARCH_BLOCKS_PER_CHUNK);
            for (int64_t n = c * SEARCH_BLOCKS_PER_CHUNK; n < last; n++) {
                const int64_t at = near[static_cast<size_t>(n)];
                int64_t b[3];
                blocks_coordinates(*boxes, boxes->stored[static_cast<size_t>(at)], b);
                float *v = values + at * BLOCK_POINTS;
                std::fill(v, v + BLOCK_POINTS, blocks_stand_in(blocks_state(*boxes, b[0], b[1], b[2])));
                const uint64_t evaluated = boxes->evaluated[static_cast<size_t>(at)];
                for (int k = 0; k < BLOCK_POINTS; k++) {
                    if (!((evaluated >> k) & 1)) continue;
                    double p[3];
                    grid_position(g,
                                  grid_index(g, BLOCK_SIDE * b[0] + k % BLOCK_SIDE,
                                             BLOCK_SIDE * b[1] + (k / BLOCK_SIDE) % BLOCK_SIDE,
                                             BLOCK_SIDE * b[2] + k / (BLOCK_SIDE * BLOCK_SIDE)),
                                  p);
                    v[k] = mesh_sample(field_evaluate(field, p));
                }
            }
        },
        &evaluations, error);
    if (ok) {
        boxes->values = values;
        Progress searching;
        progress_begin(&searching, progress, "searching", 0);
        search_cells(
            g, *boxes, intervals, job_threads(jobs), jobs,
            [&](const int64_t c[3]) { return c[2] >= first && c[2] < end; }, HeldSamples{2, 0, g.n[2]}, &report->missed,
            &report->search);
        progress_end(&searching);
        boxes->values = nullptr;
    }
    shared_free(values, bytes);
    report->search.samples = evaluations;
    report->search.seconds = seconds_now() - started;
    return ok;
}

// The boxes proven outside: blocks of a grid over the box whose cells are
// about a step long, proven on as many threads as the memory holds an
// interval state for. 1 with *prune set (the tracer may skip the steps in
// boxes proven outside), the box the camera frames (the bounds, or the
// solid's), *stateless (a worker may keep its model) and, where the steps
// are pruned, the intervals for the search, or 0 with *error set.
int prove_boxes(Session *s, const RenderJob &job, int jobs, int progress, const MemoryBudget &budget,
                SampleBlocks *boxes, int *prune, double frame_lo[3], double frame_hi[3], int *stateless,
                ModelIntervals *intervals_out, RenderReport *report, Error *error) {
    for (int i = 0; i < 3; i++) {
        frame_lo[i] = job.lo[i];
        frame_hi[i] = job.hi[i];
    }
    const double started = seconds_now();
    double longest = 0.0;
    for (int i = 0; i < 3; i++) longest = std::max(longest, job.hi[i] - job.lo[i]);
    const int cells = static_cast<int>(std::min(MOST_CELLS, std::max(8.0, std::round(longest / job.step))));
    blocks_make(slab_make(grid_make(job.lo, job.hi, cells), 1, 1), boxes);
    MemoryNeed proving;
    proving.parts = {{MSG_MEMORY_BLOCKS, blocks_bytes(*boxes)}};
    proving.threads = jobs;
    const StatesFitting fitting = [&](int64_t bytes) { return memory_threads_fitting(budget, proving, jobs, bytes); };
    // The solid's frame comes from the same proofs, with or without pruning,
    // and with --plugin too: a camera needs no proof to hold for that build.
    ModelIntervals intervals;
    const int frame = job.picture.frame == FRAME_SOLID;
    if (!session_intervals(s, job.prune || frame ? jobs : 1, &intervals, error, fitting, frame)) return 0;
    const int trusted = !intervals.states.empty() && !s->plugin_given;
    *prune = job.prune && trusted;
    report->pruning_off = !job.prune        ? std::string(MSG_NO_PRUNE)
                          : s->plugin_given ? std::string(MSG_INTERVALS_PLUGIN)
                                            : intervals.off;
    report->proving_threads = static_cast<int>(intervals.states.size());
    report->interval_bytes = intervals.state_bytes;
    report->search.off = report->pruning_off;
    if (!intervals.states.empty() && (*prune || frame)) {
        const BoxProver prover = interval_prover(intervals);
        Progress proving_bar;
        progress_begin(&proving_bar, progress, "proving", 0);
        blocks_classify(boxes, &prover, job_threads(report->proving_threads));
        progress_end(&proving_bar);
        if (*prune) blocks_count(*boxes, &report->boxes_proven, &report->boxes);
        if (frame) solid_frame(job, *boxes, prover, report->proving_threads, frame_lo, frame_hi);
    }
    *stateless = trusted && intervals.stateless;
    // The search needs them where the steps are pruned.
    if (*prune)
        *intervals_out = intervals;
    else
        intervals_release(&intervals);
    report->proving = seconds_now() - started;
    return 1;
}

// What the rows' results say, into the tile's header.
void header_fill(Session *s, const RenderJob &job, int32_t tile, int32_t tiles, int32_t first, int32_t end,
                 const RowResult *results, int64_t evaluations, TileHeader *h, RenderReport *report) {
    h->kind = TILE_PICTURE;
    h->tile = tile;
    h->tiles = tiles;
    for (int i = 0; i < 3; i++) {
        h->lo[i] = job.lo[i];
        h->hi[i] = job.hi[i];
    }
    h->size[0] = job.width;
    h->size[1] = job.height;
    h->first = first;
    h->end = end;
    h->view[0] = job.azimuth;
    h->view[1] = job.elevation;
    h->view[2] = job.step;
    h->picture = job.picture;
    h->largest_slope = 0.0;
    FailureLog failures = failure_log_empty();
    for (int32_t r = 0; r < end - first; r++) {
        const RayStats &stats = results[r].stats;
        h->largest_slope = std::max(h->largest_slope, stats.largest_slope);
        h->box_rays += stats.box_rays;
        h->surface_rays += stats.surface_rays;
        h->cut_rays += stats.cut_rays;
        h->near_misses += stats.near_misses;
        h->isolated_pixels += results[r].isolated_pixels;
        report->skipped_steps += stats.skipped_steps;
        failure_add(&failures, results[r].failures);
    }
    h->evaluations = evaluations;
    tile_header_failures(s, failures, h);
    h->missed = report->missed;
}

}  // namespace

int render_prepare(const RenderOptions &o, RenderJob *job, int with_output, int default_jobs, Error *error) {
    BoundsOption bounds;
    if (!bounds_parse(o.bounds, &bounds, error)) return 0;
    for (int i = 0; i < 3; i++) {
        job->lo[i] = bounds.lo[i];
        job->hi[i] = bounds.hi[i];
    }
    job->automatic = bounds.automatic;
    job->search = bounds.size;
    job->prune = !o.no_prune;
    if (!parse_size(o.size, &job->width, &job->height))
        return error_set(error, ERROR_USAGE,
                         "--size takes WIDTHxHEIGHT, each from 1 to " + std::to_string(PICTURE_MAX_SIDE));
    std::vector<double> view;
    std::string why;
    if (!parse_reals(o.view.empty() ? "30,25" : o.view, 2, &view, &why))
        return error_set(error, ERROR_USAGE, "--view takes AZIMUTH,ELEVATION in degrees: " + why);
    job->step_given = o.step;
    if (o.step < 0.0 || !std::isfinite(o.step))
        return error_set(error, ERROR_USAGE, "--step must be positive and give at most a million steps across the box");
    if (!job->automatic && !render_step(job, error)) return 0;
    if (!parse_look(o, job, error)) return 0;
    job->azimuth = turn_angle(view[0]);
    job->elevation = turn_angle(view[1]);
    job->tiled = !o.tile.empty();
    if (job->tiled && (!parse_tile_option(o.tile, &job->tile, &job->tiles) || job->tiles > job->height))
        return error_set(error, ERROR_USAGE,
                         "--tile takes K/N with K from 1 to N and N at most the picture's " +
                             std::to_string(job->height) + " rows");
    if (with_output && job->tiled && o.output != "-" && !has_extension(o.output, TILE_EXTENSION))
        return error_set(error, ERROR_USAGE,
                         "-o: with --tile the picture's rows are written as a tile file, .kvtile, for korvatel merge");
    if (with_output && !job->tiled && o.output != "-" && !has_extension(o.output, ".png"))
        return error_set(error, ERROR_USAGE, "-o: the picture is written as .png");
    if (!memory_option(o.memory, &job->memory, error)) return 0;
    return jobs_parse(o.jobs, default_jobs, &job->jobs, error);
}

int render_find_bounds(Session *s, RenderJob *job, Error *error) {
    if (!job->automatic) return 1;
    if (!bounds_find(s, job->search, AUTO_DIVISIONS, AUTO_DIVISIONS, job->lo, job->hi, error)) return 0;
    return render_step(job, error);
}

int render_run_tile(Session *s, const RenderJob &job, int32_t tile, int32_t tiles, int jobs, int progress,
                    TileData *out, RenderReport *report, Error *error) {
    const int width = job.width, height = job.height;
    const int32_t first = static_cast<int32_t>(static_cast<int64_t>(tile - 1) * height / tiles);
    const int32_t end = static_cast<int32_t>(static_cast<int64_t>(tile) * height / tiles);
    MemoryBudget budget;
    memory_budget(job.memory, &budget);
    SampleBlocks boxes;
    int prune = 0, stateless = 0;
    double frame_lo[3], frame_hi[3];
    ModelIntervals intervals;
    if (!prove_boxes(s, job, jobs, progress, budget, &boxes, &prune, frame_lo, frame_hi, &stateless, &intervals, report,
                     error))
        return 0;
    // The search samples in the workers while the proving threads' states
    // are kept: where both would pass the memory, it is left out.
    MemoryNeed searching;
    searching.parts = {{MSG_MEMORY_BLOCKS, blocks_bytes(boxes)},
                       {MSG_MEMORY_INTERVALS, static_cast<int64_t>(intervals.states.size()) * intervals.state_bytes}};
    searching.threads = jobs;
    searching.per_worker = s->model_bytes + MEMORY_WORKER_OWN;
    searching.workers = jobs;
    const int search = prune && memory_within(budget, searching);
    if (prune && !search) report->search.off = MSG_SEARCH_MEMORY;
    WorkerPlan search_plan{s->field, s->field.kind == FIELD_TEST ? nullptr : &s->workspace, {}, jobs, progress,
                           stateless};
    const int searched = !search ||
                         search_boxes(&search_plan, &boxes, intervals, tile, tiles, jobs, progress, report, error);
    intervals_release(&intervals);
    if (!searched) return 0;
    const Camera camera = job_camera(job, frame_lo, frame_hi);
    // The default step follows what is framed: the solid's detail, however
    // generous the bounds.
    RenderJob framed = job;
    if (job.step_given == 0.0) {
        const double diagonal = std::sqrt(square_sum(frame_lo, frame_hi)),
                     whole = std::sqrt(square_sum(job.lo, job.hi));
        framed.step = std::max(diagonal / 256.0, whole / PICTURE_MAX_STEPS);
    }
    // The search measured the pieces against the boxes' cells; the rays
    // step by the step.
    if (report->missed.cells > 0) {
        const MeshGrid &g = boxes.slab.g;
        const double cell = std::max({g.h[0], g.h[1], g.h[2]});
        report->missed.finer = std::max(1.0, report->missed.finer * framed.step / cell);
    }
    const ProvenOutside outside{proven_outside, &boxes};
    const size_t rows = static_cast<size_t>(end - first);
    const size_t rgb_bytes = static_cast<size_t>(width) * rows * 3, result_bytes = sizeof(RowResult) * rows;
    // The rows and the workers, as many as the memory holds the model in.
    MemoryNeed rendering;
    rendering.parts = {{MSG_MEMORY_PICTURE, static_cast<int64_t>(rgb_bytes + result_bytes)},
                       {MSG_MEMORY_BLOCKS, blocks_bytes(boxes)}};
    rendering.threads = jobs;
    rendering.per_worker = s->model_bytes + MEMORY_WORKER_OWN;
    const int workers = memory_workers_fitting(budget, rendering, jobs);
    rendering.workers = std::max(workers, 1);
    if (!memory_fits(budget, rendering,
                     std::string(MSG_MEMORY_WAYS) + " a smaller --size" + (jobs > 1 ? " or fewer --jobs" : ""), error))
        return 0;
    if (workers < jobs)
        note_report(message_format(MSG_MEMORY_FEWER_WORKERS, workers, jobs, memory_text(rendering.per_worker).c_str()));
    report->workers = rendering.workers;
    unsigned char *rgb = static_cast<unsigned char *>(shared_alloc(rgb_bytes));
    RowResult *results = static_cast<RowResult *>(shared_alloc(result_bytes));
    WorkerPlan plan{s->field, s->field.kind == FIELD_TEST ? nullptr : &s->workspace, {}, report->workers, progress,
                    stateless};
    int64_t evaluations = 0;
    int ok = rgb && results;
    if (!ok) error_set(error, ERROR_SYSTEM, MSG_NO_MEMORY_PICTURE);
    // A chunk is a row of the whole picture.
    if (ok)
        ok = run_chunks(
            &plan, "rendering", static_cast<int64_t>(rows),
            [&](int64_t r, FieldSource *field) {
                const int row = first + static_cast<int>(r);
                results[r] = render_row(field, framed, camera, row, prune ? &outside : nullptr,
                                        rgb + 3 * static_cast<size_t>(r) * width);
            },
            &evaluations, error);
    if (ok) {
        header_fill(s, framed, tile, tiles, first, end, results, evaluations, &out->header, report);
        out->rgb.assign(rgb, rgb + rgb_bytes);
    }
    shared_free(rgb, rgb_bytes);
    shared_free(results, result_bytes);
    return ok;
}
