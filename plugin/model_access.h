// What a program that links the core may ask of a model that initialize
// has loaded into a host record, without knowing the plug-in's state: many
// points at once, the last run-time error of an evaluation and the model's
// interval state.
// The plug-in's own exports do not use it; the host tools and the
// benchmarks do.
#pragma once
#include <cstdint>

#include "engine/reference/evaluator.h"
#include "korvatel/host.h"

struct IntervalState;

// The points one call of model_evaluate_batch takes at a time; a longer
// request is split into calls of this many. A host sizes its blocks of
// samples and its chunks of edges by it.
constexpr int32_t BATCH_POINTS = 256;

// The model at count points (x, y, z each, one after another): each value
// into values, bit for bit what the evaluation export gives for that point
// (KORVATEL_FAILED_VALUE where it fails), and the model left as evaluating
// them one after another leaves it: model_last_error holds the error of
// the last point that failed (the error of any other failed point is what
// evaluating it alone gives), the work budget is spent as by the points one
// by one. A point runs with the budget it finds, as the export's
// evaluations do not (they always run unlimited). The points are evaluated
// side by side by the machine code where the model leaves no state behind
// and the processor has vector lanes, else one after another. 1 when every
// point was evaluated; 0 when one failed or the record holds no model.
//
// Not re-entrant, as the exports are not: the core's process-wide
// variables (engine/code/globals.h) serve one evaluation at a time in a
// process. A worker with a model of its own loads it with initialize on
// a record of its own (a parse and a compilation, milliseconds for the
// gallery's models) or inherits the loaded one across fork. The first
// batch makes the lane code (about what initialize's compilation costs);
// count 0 only makes it, so a host that forks calls that once before.
int model_evaluate_batch(HostFunctionRecord *record, const double *points, int32_t count, double *values);

// The points the model's batches take side by side: 8 or 4 once its lane
// code is made, 1 where they run one after another (before the first
// batch, a model with lasting state, no vector lanes, no machine code).
int32_t model_batch_width(const HostFunctionRecord *record);

// The last run-time error of the model's evaluations (message none before
// the first), or none when the record holds no model.
const EvalError *model_last_error(const HostFunctionRecord *record);

// A new interval state of the model (engine/interval/interval.h): its
// linked body with the parameters initialize gave it, the point's
// coordinates at their slots. None when the record holds no model or
// memory ran out; the caller releases it.
IntervalState *model_interval_state(const HostFunctionRecord *record);
