// Parallel evaluation without touching the plug-in. The plug-in keeps
// process-wide state and is not re-entrant, so work is done by worker
// processes forked from this one, each filling its part of memory shared
// with the parent. The work is cut into fixed chunks that do not depend on
// the number of workers (a plane of samples, a row of pixels); each chunk
// is evaluated from a freshly initialized model, in a fixed order, so a
// model that carries state from point to point still gives the same
// output for any --jobs. A model proven to leave no state behind gives the
// same value at a point whatever was evaluated before: then a worker
// initializes it once and evaluates all its chunks from it. The chunks are handed out interleaved (see
// chunk_at), which changes nothing in the output, so that the chunks done
// at any moment are a fair sample of all of them for the progress bar's
// estimate of the time left.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/field.h"
#include "host/status.h"
#include "host/workspace.h"

struct WorkerPlan {
    FieldSource field;                  // opened afresh for every chunk (once per worker with reuse)
    Workspace *workspace;               // none for the test fields
    std::vector<std::string> contexts;  // one private directory per worker
    int jobs;
    int progress;   // a bar is allowed
    int reuse = 0;  // the model leaves no state behind: initialize once per worker
};

// Memory that forked workers write and the parent reads; zero-filled.
void *shared_alloc(size_t bytes);
void shared_free(void *block, size_t bytes);

// The number of processors this process may run on.
int processor_count();

// The chunk handed out at place (0 .. count - 1) of the order: place
// times a stride near count / golden ratio and prime to count, modulo
// count, so that every chunk comes once and any run of places is spread
// over the whole range.
int64_t chunk_at(int64_t place, int64_t count);

// Runs run(chunk, field) for chunk 0 .. count - 1 in plan->jobs workers.
// 1 on success with the evaluations added to *evaluations; 0 with *error
// set when a worker could not initialize the model or ended abnormally
// (the model's failure), or when the system failed: a worker could not be
// started, memory not shared, a worker's directory not made or entered.
// On a signal the workers are killed and reaped by the cleanup (host/cleanup.h).
int run_chunks(WorkerPlan *plan, const std::string &label, int64_t count,
               const std::function<void(int64_t, FieldSource *)> &run, int64_t *evaluations, Error *error);
