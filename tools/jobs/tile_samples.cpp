// The samples of a tile's planes: the intervals' proofs in threads, the
// points of the blocks they leave in forked workers, and the header the
// samples fill.
#include "jobs/tile_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/memory.h"
#include "host/messages.h"
#include "host/progress.h"
#include "jobs/run_options.h"
#include "mesh/crossings.h"

namespace {

// Stored blocks sampled per chunk, for a model that leaves no state
// behind (else a chunk is a plane of the held planes).
constexpr int64_t BLOCKS_PER_CHUNK = 64;
// Crossings placed per chunk.
constexpr int64_t EDGES_PER_CHUNK = 2048;

// What a worker finds sampling one chunk, in double precision.
struct SampleChunk {
    FailureLog failures;   // of the planes the tile owns
    double largest_value;  // of the finite values, failures aside; -inf for none
};

// Where the sample of grid point (i, j, k) is kept (its block stored).
float *sample_place(const SampleBlocks &s, int64_t i, int64_t j, int64_t k) {
    const int32_t slot = blocks_slot(s, i / BLOCK_SIDE, j / BLOCK_SIDE, k / BLOCK_SIDE);
    return s.values + static_cast<int64_t>(slot) * BLOCK_POINTS + i % BLOCK_SIDE +
           BLOCK_SIDE * (j % BLOCK_SIDE + BLOCK_SIDE * (k % BLOCK_SIDE));
}

// A point's value f into its place and its chunk's result.
void sample_result(const Slab &own, const int64_t c[3], const double p[3], double f, float *place, SampleChunk *r) {
    *place = mesh_sample(f);
    if (f == KORVATEL_FAILED_VALUE || std::isnan(f)) {
        if (owns_plane(own, c[own.axis])) failure_note(&r->failures, grid_index(own.g, c[0], c[1], c[2]), p, f);
        return;
    }
    if (std::isfinite(f)) r->largest_value = std::max(r->largest_value, f);
}

// One point sampled into its chunk's result.
void sample_point(FieldSource *field, const Slab &own, int64_t i, int64_t j, int64_t k, float *place, SampleChunk *r) {
    double p[3];
    const int64_t c[3] = {i, j, k};
    grid_position(own.g, grid_index(own.g, i, j, k), p);
    sample_result(own, c, p, field_evaluate(field, p), place, r);
}

// The points of a chunk gathered for one call of the field, in the order
// they would be evaluated one by one, so that their failures are noted in
// that order.
struct SampleBatch {
    int32_t count = 0;
    double points[3 * FIELD_BATCH_POINTS];
    int64_t coordinates[3 * FIELD_BATCH_POINTS];
    float *places[FIELD_BATCH_POINTS];
    double values[FIELD_BATCH_POINTS];
};

void batch_flush(FieldSource *field, const Slab &own, SampleBatch *b, SampleChunk *r) {
    field_evaluate_batch(field, b->points, b->count, b->values);
    for (int32_t n = 0; n < b->count; n++)
        sample_result(own, b->coordinates + 3 * n, b->points + 3 * n, b->values[n], b->places[n], r);
    b->count = 0;
}

void batch_add(FieldSource *field, const Slab &own, const int64_t c[3], float *place, SampleBatch *b, SampleChunk *r) {
    const int32_t n = b->count++;
    grid_position(own.g, grid_index(own.g, c[0], c[1], c[2]), b->points + 3 * n);
    std::copy(c, c + 3, b->coordinates + 3 * n);
    b->places[n] = place;
    if (b->count == FIELD_BATCH_POINTS) batch_flush(field, own, b, r);
}

// The intervals' proofs of the blocks, on as many of the job's threads as
// the memory holds an interval state for (each as large as the model's
// frame), and whether a worker may keep its model from chunk to chunk (it
// leaves no state behind). The states go once the blocks are proven, or
// where the search will use them, once it has.
int prove_blocks(Session *s, const MeshJob &job, int progress, TileSamples *t, MeshReport *report, Error *error) {
    const double started = seconds_now();
    MemoryNeed proving;
    proving.parts = {{MSG_MEMORY_BLOCKS, blocks_bytes(t->blocks)}};
    proving.threads = t->jobs;
    const StatesFitting fitting = [&](int64_t bytes) {
        return memory_threads_fitting(t->budget, proving, t->jobs, bytes);
    };
    // Without pruning one state says whether the model leaves state behind.
    if (!session_intervals(s, job.prune ? t->jobs : 1, &t->intervals, error, fitting)) return 0;
    t->reuse = t->intervals.stateless;
    t->pruned = job.prune && !t->intervals.states.empty();
    report->pruning_off = !job.prune ? std::string(MSG_NO_PRUNE) : t->intervals.off;
    report->proving_threads = static_cast<int>(t->intervals.states.size());
    report->interval_bytes = t->intervals.state_bytes;
    // The states may be the run's largest need, though they go before the
    // samples come.
    proving.parts.push_back({MSG_MEMORY_INTERVALS, report->proving_threads * t->intervals.state_bytes});
    t->memory_proving = memory_total_bytes(t->budget, proving);
    const BoxProver prover = interval_prover(t->intervals);
    Progress proving_bar;
    progress_begin(&proving_bar, progress && t->pruned, "proving", 0);
    blocks_classify(&t->blocks, t->pruned ? &prover : nullptr, job_threads(std::max(report->proving_threads, 1)));
    progress_end(&proving_bar);
    // Kept for the search where it will run; else they go now.
    if (!t->pruned) intervals_release(&t->intervals);
    blocks_count(t->blocks, &report->blocks_pruned, &report->blocks);
    report->proving = seconds_now() - started;
    return 1;
}

// Chunk c of the held planes when a worker starts afresh for each: a plane
// across the slab, in increasing grid index, so that a plane two tiles
// hold is sampled alike in both.
void sample_plane(FieldSource *field, const TileSamples &t, int64_t c, SampleChunk *r) {
    const Slab &held = t.blocks.slab;
    const int64_t plane = slab_plane_points(held);
    for (int64_t at = 0; at < plane; at++) {
        int64_t p[3];
        grid_coordinates(held.g, slab_grid_index(held, c * plane + at), p);
        sample_point(field, t.own, p[0], p[1], p[2], sample_place(t.blocks, p[0], p[1], p[2]), r);
    }
}

// Chunk c of the stored blocks when a worker keeps its model: their
// evaluated points, many a call, the rest of each block its proof's
// stand-in.
void sample_stored(FieldSource *field, const TileSamples &t, int64_t c, SampleChunk *r) {
    SampleBatch batch;
    const SampleBlocks &blocks = t.blocks;
    const Slab &held = blocks.slab;
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(blocks.stored.size()), (c + 1) * BLOCKS_PER_CHUNK);
    for (int64_t at = c * BLOCKS_PER_CHUNK; at < end; at++) {
        const int64_t index = blocks.stored[static_cast<size_t>(at)];
        int64_t b[3];
        blocks_coordinates(blocks, index, b);
        float *values = blocks.values + at * BLOCK_POINTS;
        std::fill(values, values + BLOCK_POINTS, blocks_stand_in(blocks_state(blocks, b[0], b[1], b[2])));
        const uint64_t evaluated = blocks.evaluated[static_cast<size_t>(at)];
        for (int k = 0; k < BLOCK_POINTS; k++) {
            if (!((evaluated >> k) & 1)) continue;
            const int64_t p[3] = {BLOCK_SIDE * b[0] + k % BLOCK_SIDE, BLOCK_SIDE * b[1] + (k / BLOCK_SIDE) % BLOCK_SIDE,
                                  BLOCK_SIDE * b[2] + k / (BLOCK_SIDE * BLOCK_SIDE)};
            if (p[held.axis] < held.first || p[held.axis] > held.end) continue;
            batch_add(field, t.own, p, values + k, &batch, r);
        }
    }
    batch_flush(field, t.own, &batch, r);
}

// The samples of the stored blocks, in the workers.
int sample_blocks(Session *s, const MeshJob &job, int progress, TileSamples *t, MeshReport *report, Error *error) {
    const double started = seconds_now();
    SampleBlocks &blocks = t->blocks;
    t->value_bytes = sizeof(float) * BLOCK_POINTS * blocks.stored.size();
    blocks.values = static_cast<float *>(shared_alloc(t->value_bytes));
    if (!blocks.values) return error_set(error, ERROR_SYSTEM, MSG_NO_MEMORY_GRID);
    const int reuse = t->reuse;
    const int64_t chunks = reuse
                               ? (static_cast<int64_t>(blocks.stored.size()) + BLOCKS_PER_CHUNK - 1) / BLOCKS_PER_CHUNK
                               : blocks.slab.end - blocks.slab.first + 1;
    const size_t result_bytes = sizeof(SampleChunk) * static_cast<size_t>(chunks);
    SampleChunk *results = static_cast<SampleChunk *>(shared_alloc(result_bytes));
    if (!results) return error_set(error, ERROR_SYSTEM, MSG_NO_MEMORY_GRID);
    WorkerPlan plan = tile_worker_plan(s, job, *t, progress);
    const int ok = run_chunks(
        &plan, "sampling", chunks,
        [&](int64_t c, FieldSource *field) {
            SampleChunk r{failure_log_empty(), -HUGE_VAL};
            if (reuse)
                sample_stored(field, *t, c, &r);
            else
                sample_plane(field, *t, c, &r);
            results[c] = r;
        },
        &report->samples, error);
    t->failures = failure_log_empty();
    t->largest_value = -HUGE_VAL;
    for (int64_t c = 0; ok && c < chunks; c++) {
        failure_add(&t->failures, results[c].failures);
        t->largest_value = std::max(t->largest_value, results[c].largest_value);
    }
    shared_free(results, result_bytes);
    report->sampling = seconds_now() - started;
    return ok;
}

// The search for pieces between the grid points, in the tile's own cells,
// on the job's threads, where the intervals prune: a model with state,
// --plugin or a test field has no intervals to search with, and with
// --no-prune every cell of the grid would be a candidate.
void search_pieces(TileSamples *t, int prune, int progress, MeshReport *report) {
    if (report->search.off.empty()) report->search.off = report->pruning_off;
    if (!prune || t->intervals.states.empty()) return;
    const Slab &own = t->own, &held = t->blocks.slab;
    const SampleBlocks &blocks = t->blocks;
    Progress searching;
    progress_begin(&searching, progress, "searching", 0);
    search_cells(
        own.g, blocks, t->intervals, t->threads, t->jobs,
        [&](const int64_t c[3]) { return c[own.axis] >= own.first && c[own.axis] < own.end; },
        HeldSamples{held.axis, held.first, held.end}, &t->missed, &report->search);
    progress_end(&searching);
}

// Whether the proving threads' states, kept for the search, fit beside
// the samples and the workers.
int states_fit(const TileSamples &t) {
    MemoryNeed need;
    need.threads = t.jobs;
    need.parts = {{MSG_MEMORY_SAMPLES, static_cast<int64_t>(sizeof(float) * BLOCK_POINTS * t.blocks.stored.size())},
                  {MSG_MEMORY_BLOCKS, blocks_bytes(t.blocks)},
                  {MSG_MEMORY_INTERVALS, static_cast<int64_t>(t.intervals.states.size()) * t.intervals.state_bytes}};
    need.per_worker = t.worker_bytes;
    need.workers = t.workers;
    return memory_within(t.budget, need);
}

}  // namespace

WorkerPlan tile_worker_plan(Session *s, const MeshJob &, const TileSamples &t, int progress) {
    return WorkerPlan{s->field, s->field.kind == FIELD_TEST ? nullptr : &s->workspace, {}, t.workers, progress,
                      t.reuse};
}

int tile_sample(Session *s, const MeshJob &job, const Slab &own, const Slab &held, int progress, TileSamples *t,
                MeshReport *report, Error *error) {
    t->own = own;
    t->jobs = job.jobs;
    t->workers = job.jobs;
    t->threads = job_threads(job.jobs);
    t->worker_bytes = s->model_bytes + MEMORY_WORKER_OWN;
    memory_budget(job.memory, &t->budget);
    blocks_make(held, &t->blocks);
    report->grid_points = slab_points(own);
    if (!prove_blocks(s, job, progress, t, report, error)) return 0;
    if (!t->intervals.states.empty() && !states_fit(*t)) {
        intervals_release(&t->intervals);
        report->search.off = MSG_SEARCH_MEMORY;
    }
    if (!tile_memory_check(job, t, -1, error)) return 0;
    report->workers = t->workers;
    report->evaluated = field_path_text(s->field, t->reuse);  // a stored block's points go many a call
    const int sampled = sample_blocks(s, job, progress, t, report, error);
    if (sampled) search_pieces(t, job.prune, progress, report);
    intervals_release(&t->intervals);
    return sampled;
}

int tile_memory_check(const MeshJob &job, TileSamples *t, int64_t crossings, Error *error) {
    const TileMesherRow &row = TILE_MESHERS[job.mesher];
    const SampleBlocks &blocks = t->blocks;
    const int64_t sampled = static_cast<int64_t>(blocks.sampled.size());
    // Crossings are foreseen from the blocks a proof left to sample; every
    // block sampled says nothing of them, and they wait to be found.
    const int foreseen = crossings >= 0 || t->pruned;
    const Slab &own = t->own;
    const int64_t layers = own.axis == 2 ? own.end - own.first : own.g.n[2];
    const MesherMemory m = row.memory(MesherLoad{sampled, crossings, job.tiled, layers});
    MemoryNeed placing;
    placing.threads = t->jobs;
    placing.parts = {{MSG_MEMORY_SAMPLES, static_cast<int64_t>(sizeof(float) * BLOCK_POINTS * blocks.stored.size())},
                     {MSG_MEMORY_BLOCKS, blocks_bytes(blocks)}};
    // The proving threads' states, kept for the search while the grid is sampled.
    if (!t->intervals.states.empty())
        placing.parts.push_back(
            {MSG_MEMORY_INTERVALS, static_cast<int64_t>(t->intervals.states.size()) * t->intervals.state_bytes});
    // Last: the mesher's own part takes its place once the crossings are placed.
    if (foreseen) placing.parts.push_back({MSG_MEMORY_CROSSINGS, m.placing});
    placing.per_worker = t->worker_bytes;
    const std::string ways = mesh_memory_ways(job, t, m);
    // The workers the memory holds, the model's state in each.
    const int fitting = memory_workers_fitting(t->budget, placing, t->workers);
    placing.workers = std::max(fitting, 1);
    if (!memory_fits(t->budget, placing, ways, error)) return 0;
    if (fitting < t->workers) {
        note_report(message_format(MSG_MEMORY_FEWER_WORKERS, fitting, t->jobs, memory_text(t->worker_bytes).c_str()));
        t->workers = fitting;
    }
    MemoryNeed meshing = placing;
    meshing.workers = 0;
    if (foreseen) meshing.parts.back() = {std::string(row.name) + " " + MSG_MEMORY_MESHER, m.peak};
    (crossings >= 0 ? t->memory_found : t->memory_foreseen) = std::max(
        {t->memory_proving, memory_total_bytes(t->budget, placing), memory_total_bytes(t->budget, meshing)});
    return !foreseen || memory_fits(t->budget, meshing, ways, error);
}

void crossing_chunks(const TileSamples &t, const std::vector<EdgeKey> &keys, CrossingChunks *out) {
    out->runs = t.reuse;
    if (!t.reuse) {
        vertex_chunks(t.blocks.slab, keys, EDGES_PER_CHUNK, &out->order, &out->starts);
        return;
    }
    for (int64_t at = 0; at < static_cast<int64_t>(keys.size()); at += EDGES_PER_CHUNK) out->starts.push_back(at);
    out->starts.push_back(static_cast<int64_t>(keys.size()));
}

int tile_run_crossing_chunks(Session *s, const MeshJob &job, TileSamples *t, int64_t chunks, int progress,
                             const CrossingChunk &chunk, MeshReport *report, Error *error, const char *label) {
    const size_t log_bytes = sizeof(FailureLog) * static_cast<size_t>(chunks + 1);
    FailureLog *logs = static_cast<FailureLog *>(shared_alloc(log_bytes));
    if (!logs) return error_set(error, ERROR_SYSTEM, MSG_NO_MEMORY_VERTICES);
    WorkerPlan plan = tile_worker_plan(s, job, *t, progress);
    const int ok = run_chunks(
        &plan, label, chunks,
        [&](int64_t c, FieldSource *field) {
            FailureLog log = failure_log_empty();
            chunk(c, field, &log);
            logs[c] = log;
        },
        &report->placing, error);
    for (int64_t c = 0; ok && c < chunks; c++) failure_add(&t->failures, logs[c]);
    shared_free(logs, log_bytes);
    return ok;
}

std::string mesh_memory_ways(const MeshJob &job, const TileSamples *t, const MesherMemory &m) {
    std::string ways = std::string(MSG_MEMORY_WAYS) + " a coarser --resolution (now " + std::to_string(job.resolution) +
                       ")" + (job.tiled ? ", more tiles" : ", --tile K/N to mesh it in parts across runs");
    if (job.mesher != MESHER_TETRAHEDRA && t->pruned) {
        const MesherMemory tetra = tetra_memory(
            MesherLoad{static_cast<int64_t>(t->blocks.sampled.size()), -1, job.tiled, 0});
        if (tetra.peak < m.peak)
            ways += ", --mesher tetra (its mesh needs about " + memory_text(tetra.peak) + " where this one needs " +
                    memory_text(m.peak) + ")";
    }
    return ways + (t->jobs > 1 ? ", or fewer --jobs" : "");
}

SampleSurvey tile_survey(const TileSamples &t) {
    const SampleBlocks &blocks = t.blocks;
    std::vector<SampleSurvey> surveys(static_cast<size_t>(t.jobs));
    t.threads(static_cast<int64_t>(blocks.stored.size()), [&](int64_t i, int thread) {
        survey_add(&surveys[static_cast<size_t>(thread)], survey_stored_block(blocks, t.own, i));
    });
    SampleSurvey survey;
    for (const SampleSurvey &part : surveys) survey_add(&survey, part);
    survey.inside += inside_unstored(blocks, t.own);
    return survey;
}

void tile_header_fill(Session *s, const TileSamples &t, int32_t tile, int32_t tiles, const SampleSurvey &survey,
                      int64_t evaluations, TileHeader *h) {
    const MeshGrid &g = t.own.g;
    h->kind = TILE_MESH;
    h->tile = tile;
    h->tiles = tiles;
    for (int i = 0; i < 3; i++) {
        h->lo[i] = g.lo[i];
        h->hi[i] = g.hi[i];
        h->size[i + 1] = g.n[i];
    }
    h->axis = t.own.axis;
    h->first = t.own.first;
    h->end = t.own.end;
    h->evaluations = evaluations;
    h->largest_slope = survey.slope;
    h->largest_value = t.largest_value;
    h->inside_points = survey.inside;
    h->boundary_points = survey.boundary;
    h->thin_points = survey.thin;
    tile_header_failures(s, t.failures, h);
    h->missed = t.missed;
}

void tile_samples_release(TileSamples *t) {
    shared_free(t->blocks.values, t->value_bytes);
    t->blocks.values = nullptr;
    intervals_release(&t->intervals);
}
