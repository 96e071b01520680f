// The samples of a tile's planes: the intervals' proofs in threads, the
// points of the blocks they leave in forked workers, and the header the
// samples fill.
#include "jobs/tile_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/interval/interval.h"
#include "host/messages.h"
#include "host/progress.h"
#include "host/threads.h"
#include "mesh/mesher.h"

namespace {

// Stored blocks sampled per chunk, for a model that leaves no state
// behind (else a chunk is a plane of the held planes).
constexpr int64_t BLOCKS_PER_CHUNK = 64;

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

// One point sampled into its chunk's result.
void sample_point(FieldSource *field, const Slab &own, int64_t i, int64_t j, int64_t k, float *place,
                  SampleChunk *r) {
    double p[3];
    const int64_t index = grid_index(own.g, i, j, k);
    grid_position(own.g, index, p);
    const double f = field_evaluate(field, p);
    *place = mesh_sample(f);
    if (f == KORVATEL_FAILED_VALUE) {
        const int64_t c[3] = {i, j, k};
        if (owns_plane(own, c[own.axis])) failure_note(&r->failures, index, p);
        return;
    }
    if (std::isfinite(f)) r->largest_value = std::max(r->largest_value, f);
}

}  // namespace

WorkerPlan tile_worker_plan(Session *s, const MeshJob &job, const TileSamples &t, int progress) {
    return WorkerPlan{s->field, s->field.kind == FIELD_TEST ? nullptr : &s->workspace, {}, job.jobs, progress, t.reuse};
}

int tile_sample(Session *s, const MeshJob &job, const Slab &own, const Slab &held, int progress, TileSamples *t,
                MeshReport *report, Error *error) {
    const MeshGrid &g = held.g;
    t->own = own;
    SampleBlocks &blocks = t->blocks;
    const int jobs = t->jobs = job.jobs;
    t->threads = [jobs](int64_t count, const std::function<void(int64_t, int)> &work) {
        parallel_threads(jobs, count, work);
    };
    blocks_make(held, &blocks);
    report->grid_points = slab_points(own);

    // The intervals: the proofs, and whether a worker may keep its model
    // from chunk to chunk (it leaves no state behind).
    double started = seconds_now();
    if (!session_intervals(s, jobs, &t->intervals, error)) return 0;
    t->reuse = !t->intervals.states.empty();
    const int prune = job.prune && t->reuse;
    report->pruning_off = !job.prune ? std::string(MSG_NO_PRUNE) : t->intervals.off;
    const BoxProver prover = [t](const double lo[3], const double hi[3], int worker) {
        const IntervalBounds b = interval_evaluate(t->intervals.states[static_cast<size_t>(worker)], lo, hi);
        if (interval_proven_inside(b)) return BLOCK_INSIDE;
        if (interval_proven_outside(b) && !b.may_fail) return BLOCK_OUTSIDE;
        return BLOCK_UNKNOWN;
    };
    Progress proving;
    progress_begin(&proving, progress && prune, "proving", 0);
    blocks_classify(&blocks, prune ? &prover : nullptr, t->threads);
    progress_end(&proving);
    blocks_count(blocks, &report->blocks_pruned, &report->blocks);
    report->proving = seconds_now() - started;

    // Samples, into the stored blocks.
    started = seconds_now();
    t->value_bytes = sizeof(float) * BLOCK_POINTS * blocks.stored.size();
    blocks.values = static_cast<float *>(shared_alloc(t->value_bytes));
    if (!blocks.values) return error_set(error, ERROR_SYSTEM, "not enough memory for the grid");
    const int reuse = t->reuse;
    const int64_t plane = slab_plane_points(held);
    const int64_t chunks = reuse ? (static_cast<int64_t>(blocks.stored.size()) + BLOCKS_PER_CHUNK - 1) / BLOCKS_PER_CHUNK
                                 : held.end - held.first + 1;
    const size_t result_bytes = sizeof(SampleChunk) * static_cast<size_t>(chunks);
    SampleChunk *results = static_cast<SampleChunk *>(shared_alloc(result_bytes));
    if (!results) return error_set(error, ERROR_SYSTEM, "not enough memory for the grid");
    WorkerPlan plan = tile_worker_plan(s, job, *t, progress);
    int ok = run_chunks(
        &plan, "sampling", chunks,
        [&](int64_t c, FieldSource *field) {
            SampleChunk r{failure_log_empty(), -HUGE_VAL};
            if (!reuse) {
                // A plane across the slab, in increasing grid index, so that a
                // plane two tiles hold is sampled alike in both.
                for (int64_t at = 0; at < plane; at++) {
                    int64_t p[3];
                    grid_coordinates(g, slab_grid_index(held, c * plane + at), p);
                    sample_point(field, own, p[0], p[1], p[2], sample_place(blocks, p[0], p[1], p[2]), &r);
                }
                results[c] = r;
                return;
            }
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
                    const int64_t p[3] = {BLOCK_SIDE * b[0] + k % BLOCK_SIDE,
                                          BLOCK_SIDE * b[1] + (k / BLOCK_SIDE) % BLOCK_SIDE,
                                          BLOCK_SIDE * b[2] + k / (BLOCK_SIDE * BLOCK_SIDE)};
                    if (p[held.axis] < held.first || p[held.axis] > held.end) continue;
                    sample_point(field, own, p[0], p[1], p[2], values + k, &r);
                }
            }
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
    h->failures = t.failures.count;
    h->first_failure = t.failures.first;
    std::memcpy(h->failure_point, t.failures.point, sizeof h->failure_point);
    h->failure_text = t.failures.count ? session_failure_text(s, t.failures.point) : "";
}

void tile_samples_release(TileSamples *t) {
    shared_free(t->blocks.values, t->value_bytes);
    t->blocks.values = nullptr;
    intervals_release(&t->intervals);
}
