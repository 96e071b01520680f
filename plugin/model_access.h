// What a program that links the core may ask of a model that initialize
// has loaded into a host record, without knowing the plug-in's state: the
// last run-time error of an evaluation and the model's interval state.
// The plug-in's own exports do not use it; the host tools and the
// benchmarks do.
#pragma once

#include "engine/reference/evaluator.h"
#include "korvatel/host.h"

struct IntervalState;

// The last run-time error of the model's evaluations (message none before
// the first), or none when the record holds no model.
const EvalError *model_last_error(const HostFunctionRecord *record);

// A new interval state of the model (engine/interval/interval.h): its
// linked body with the parameters initialize gave it, the point's
// coordinates at their slots. None when the record holds no model or
// memory ran out; the caller releases it.
IntervalState *model_interval_state(const HostFunctionRecord *record);
