// The interval evaluator's run of compiled code: the statement executor
// and the expression evaluator of executor.h and evaluator.h, step for
// step, on a frame of intervals, and the interval forms of the primitives.
// Private to the interval evaluator's files (interval.h is its interface).
//
// The frame holds an Interval per slot and the same unassigned flags as a
// point run. Branches are taken only where the condition is decided on the
// whole box, so every point of the box that has not failed runs the same
// statements, and the flags are the same at all of them.
#pragma once
#include <cstdint>

#include "engine/interval/interval_arithmetic.h"

struct Body;

// The bookkeeping of one interval evaluation.
struct IntervalRun {
    int64_t work;    // loop passes and body calls left before it gives up
    bool some_fail;  // some point of the box may have failed on the way
};

// How a run, or an operation within it, ended for the box: with values
// (and perhaps some points failed, see IntervalRun), with every point
// failed, or given up because it could not follow the code on intervals.
enum RunOutcome : int32_t { RUN_OK, RUN_FAILS, RUN_GIVES_UP };

// Runs body on frame and flags (slot 0 is x[1]) as run_body does.
RunOutcome interval_run_body(IntervalRun *run, const Body *body, Interval *frame, int32_t *unassigned,
                             Interval *result);

// An array argument of a primitive resolved into the running body's frame,
// as array_arg resolves it: no elements and count 0 where it cannot be.
struct IntervalArray {
    Interval *elements;
    int32_t count;
};

// A primitive call: the argument values (args[0] the last source
// argument) and the array arguments resolved (arrays[k] for args[k]).
struct IntervalCall {
    const Interval *args;
    const IntervalArray *arrays;
};

// The interval form of the primitive with built-in index `index`: the
// values it may return, with what it writes into its arrays written into
// the frame. Primitives have no run-time errors.
Interval interval_primitive(int32_t index, const IntervalCall &call);
