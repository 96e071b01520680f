// The options mesh and render share: the box of --bounds, as six finite
// numbers with every extent and the diagonal finite, so that no later step
// divides by an infinite or a zero size; the workers of --jobs; and the
// proofs of boxes by the model's intervals, on the job's threads.
#pragma once
#include <string>

#include "host/intervals.h"
#include "host/session.h"
#include "host/status.h"
#include "mesh/blocks.h"

// 1 with lo and hi filled, or 0 with *error set (a usage error).
int box_parse(const std::string &text, double lo[3], double hi[3], Error *error);

// --bounds as mesh, render and view take it: a box, or auto (auto:S) for
// the box the model's intervals find around the solid within the cube
// [-S, S]^3 (S 1000 unless given).
struct BoundsOption {
    int automatic = 0;
    double size = 1000.0;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
};
// 1, or 0 with *error set (a usage error).
int bounds_parse(const std::string &text, BoundsOption *out, Error *error);
// The box of --bounds auto: found to within its longest side / divisions
// and padded on every side by its padded longest side / padding (a cell of
// a grid of padding cells along that side); it depends only
// on the model and these numbers, so every tile and rank finds the same.
// 1 with lo and hi set, or 0 with *error set (exit status 2, asking for
// --bounds) when the intervals are off or find no box: a solid reaching
// the cube, intervals that prove nothing, a model that leaves state
// behind.
int bounds_find(Session *s, double size, int divisions, double padding, double lo[3], double hi[3], Error *error);
// The box as a --bounds value, each number in its shortest form.
std::string bounds_text(const double lo[3], const double hi[3]);

// The workers of --jobs as written (empty: default_jobs): from 1 to four
// per processor, refused beyond rather than capped, so that a --jobs
// always means the same split. 1 with *jobs set, or 0 with *error set.
int jobs_parse(const std::string &text, int default_jobs, int *jobs, Error *error);

// A box's state by the model's intervals (states[worker]): inside, or
// outside where no point may fail or give NaN (both are counted where
// they are evaluated), else unknown. intervals must outlive
// the prover.
BoxProver interval_prover(const ModelIntervals &intervals);
// Work shared out to jobs threads of this process (host/threads.h).
ParallelFor job_threads(int jobs);
