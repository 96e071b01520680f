// The samples both meshers start from: the blocks of the sample planes a
// tile needs, those the model's intervals prove outside or inside left
// unsampled (in threads), the rest sampled in forked workers; the
// vertices of the crossed grid edges placed in fixed chunks in the workers,
// as each mesher places them; and the tile's header filled from what they
// say. The tetrahedral mesher holds its slab's planes, the dual mesher a
// margin beyond them as well.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/intervals.h"
#include "host/memory.h"
#include "host/session.h"
#include "host/status.h"
#include "host/workers.h"
#include "jobs/failure_log.h"
#include "jobs/mesh_job.h"
#include "mesh/blocks.h"
#include "mesh/slab.h"
#include "mesh/survey.h"
#include "tiles/tile_file.h"

struct TileSamples {
    Slab own;             // the tile's slab: its cells, and the planes whose counts it owns
    SampleBlocks blocks;  // of the planes held (blocks.slab)
    size_t value_bytes = 0;
    ModelIntervals intervals;  // while the blocks are proven
    ParallelFor threads;       // on the job's threads
    int jobs = 1;              // its threads
    int workers = 1;           // its workers: --jobs, or fewer where memory is short
    int reuse = 0;             // a worker keeps its model from chunk to chunk
    int pruned = 0;            // the intervals proved blocks
    MemoryBudget budget;       // as the tile's run began
    int64_t worker_bytes = 0;  // what each worker holds of its own
    // The run's need, in all of its processes: while the blocks are
    // proven, foreseen before they are sampled, and once the crossings are
    // found (the last two counting the first).
    int64_t memory_proving = 0, memory_foreseen = 0, memory_found = 0;
    FailureLog failures;         // of the points sampled in planes the tile owns
    double largest_value = 0.0;  // of the finite values sampled, failures aside; -inf for none
    MissedPieces missed;         // in the tile's own cells (search.h)
};

// Whether the tile owns sample plane across its axis (the planes where
// slabs meet belong to the upper slab), and so the failed points there
// and the vertices on edges whose lower end lies in it.
inline int owns_plane(const Slab &own, int64_t plane) {
    return plane >= own.first && (plane < own.end || own.end == own.g.n[own.axis]);
}

// Checks the tile's run from here against the budget: the samples, the
// blocks, the workers (fewer than --jobs where the model's state in each
// would pass it, said in a note) and the mesher's estimate (its row of
// tiles/meshers.h) with crossings found, or foreseen (-1) from the blocks
// a proof left. 1, or 0 with *error set (exit status 2) saying what the
// run needs and what would need less.
int tile_memory_check(const MeshJob &job, TileSamples *t, int64_t crossings, Error *error);
// The options that would need less memory than the tile's run, as a hint.
std::string mesh_memory_ways(const MeshJob &job, const TileSamples *t, const MesherMemory &m);

// The workers' plan for the tile's chunks.
WorkerPlan tile_worker_plan(Session *s, const MeshJob &job, const TileSamples &t, int progress);

// Proves and samples the planes of held (a slab of the tile's grid holding
// own's) into t, then searches own's cells for pieces the grid cannot see.
// 1, or 0 with *error set; report gets the samples, the blocks proven,
// what the search did and the times.
int tile_sample(Session *s, const MeshJob &job, const Slab &own, const Slab &held, int progress, TileSamples *t,
                MeshReport *report, Error *error);
// The fixed chunks the crossed edges keys of the held planes are placed
// in: a run of keys when a worker keeps its model, else one of
// vertex_chunks (the same in every tile that shares it). Chunk c is the
// edges keys[edge(at)], at from starts[c] to starts[c + 1] - 1.
struct CrossingChunks {
    std::vector<int64_t> order, starts;
    int runs = 0;  // runs of keys, in order
    size_t edge(int64_t at) const { return static_cast<size_t>(runs ? at : order[static_cast<size_t>(at)]); }
};
void crossing_chunks(const TileSamples &t, const std::vector<EdgeKey> &keys, CrossingChunks *out);
// Runs chunk(c, field, log) for chunks 0 .. chunks - 1 in the workers, log
// empty for each, shown as the phase label; the chunks' failures join
// t's, the evaluations report->placing. 1, or 0 with *error set.
using CrossingChunk = std::function<void(int64_t c, FieldSource *field, FailureLog *log)>;
int tile_run_crossing_chunks(Session *s, const MeshJob &job, TileSamples *t, int64_t chunks, int progress,
                             const CrossingChunk &chunk, MeshReport *report, Error *error,
                             const char *label = "vertices");
// Places the vertex of every crossed edge keys[e] of the held planes in
// its chunk in the workers: place(e, field, log) places keys[e]'s, noting
// in log the failed points of the edges the tile owns. 1, or 0 with
// *error set.
template <typename Place>
int tile_place_crossings(Session *s, const MeshJob &job, TileSamples *t, const std::vector<EdgeKey> &keys, int progress,
                         const Place &place, MeshReport *report, Error *error) {
    CrossingChunks c;
    crossing_chunks(*t, keys, &c);
    const CrossingChunk chunk = [&](int64_t k, FieldSource *field, FailureLog *log) {
        for (int64_t at = c.starts[static_cast<size_t>(k)]; at < c.starts[static_cast<size_t>(k + 1)]; at++)
            place(c.edge(at), field, log);
    };
    return tile_run_crossing_chunks(s, job, t, static_cast<int64_t>(c.starts.size()) - 1, progress, chunk, report,
                                    error);
}
// The survey of the samples of the planes the tile owns, in threads.
SampleSurvey tile_survey(const TileSamples &t);
// Fills the tile's header: the grid, the slab, the counts and statistics
// (the failed points, the first of them explained).
void tile_header_fill(Session *s, const TileSamples &t, int32_t tile, int32_t tiles, const SampleSurvey &survey,
                      int64_t evaluations, TileHeader *h);
void tile_samples_release(TileSamples *t);
