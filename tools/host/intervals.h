// The interval bounds of a session's model, for evaluating only near the
// surface (mesh and render skip the boxes proven outside or inside) and
// for finding a box around the solid (--bounds auto): states of the
// engine's interval evaluator (engine/interval/interval.h), made from the model as
// the core linked into this program loads it, on the same files and
// parameters as the plug-in's workers, one state per thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/session.h"
#include "host/status.h"

struct IntervalState;

struct ModelIntervals {
    std::vector<IntervalState *> states;  // none when the intervals are off
    std::string off;                      // why they are off (a phrase), or empty
    int stateless = 0;                    // the model leaves no state behind between points
    int64_t state_bytes = 0;              // what one state holds (as large as the model's frame)
    int wanted = 0;                       // the states asked for: fewer were made where memory was short
};

// How many states of state_bytes each fit in the memory the run may have,
// from 0 up to those asked for.
using StatesFitting = std::function<int(int64_t state_bytes)>;

// Makes threads states, or fewer where fitting says so (none: the
// intervals off, saying why), or none with intervals->off saying why: a
// test field has no intervals; with --plugin the workers evaluate another
// build than this program's core; a model that leaves state behind between
// points is proven nothing. any_plugin: make them with --plugin too, for
// what needs no proof to hold for that build (where a picture's camera
// looks). 1, or 0 with *error set when the core could not load the model.
int session_intervals(Session *s, int threads, ModelIntervals *intervals, Error *error,
                      const StatesFitting &fitting = nullptr, int any_plugin = 0);
void intervals_release(ModelIntervals *intervals);
