// Work shared out to threads of this process, for the phases of a run that
// evaluate nothing (proving boxes with the interval evaluator, finding
// crossings, assembling and writing): the plug-in is not re-entrant, so
// points are evaluated by forked workers (workers.h) instead. The threads
// end before parallel_threads returns, so none is alive when workers are
// forked.
#pragma once
#include <cstdint>
#include <functional>

// Runs work(item, thread) for every item from 0 to count - 1 on up to
// threads threads (the calling one among them), numbered from 0; items
// are taken in increasing order as threads become free. Returns when all
// are done. What a thread's work throws (std::bad_alloc) stops the rest
// and is thrown again from the calling thread.
void parallel_threads(int threads, int64_t count, const std::function<void(int64_t item, int thread)> &work);
