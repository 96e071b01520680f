// The per-model state that initialize leaves in the host's record: the
// linked copy of the selected body, its variable frame and flags, and the
// last result and run-time error.
#pragma once
#include <cstdint>

#include "engine/fast/fast_code.h"
#include "engine/jit/jit_code.h"
#include "engine/reference/evaluator.h"
#include "engine/reference/executor.h"

struct Body;

struct ModelState {
    Body *body;           // owned: the selected body with copies of all it calls
    double *frame;        // owned: frame_size + call_reserve slots
    int32_t *unassigned;  // owned: one flag per frame slot
    double result;        // value of the last successful evaluation
    EvalError error;      // last run-time error
    int32_t x_slot;       // frame slots (within x) of the point's x, y and z
    int32_t y_slot;
    int32_t z_slot;
    FastCode *fast;  // owned: the body translated for the fast executor, or none
    JitCode *jit;    // owned: the fast executor's code compiled to machine code, or none
};

// A new state with nothing in it; none when memory ran out.
ModelState *model_state_create();

// Releases the fast translation, the linked body, the frame, the flags and
// the record, in that order (the translation points into the body and the
// frame); nothing happens for none.
void model_state_release(ModelState *state);

// Translates the state's body for the fast executor once its frame and
// flags are in place, then compiles that to machine code. Leaves none when
// the translation declines the body or memory runs out: evaluation then
// takes the reference executor; and no machine code where the compiler
// declines or cannot run: evaluation then takes the fast executor.
void model_state_translate(ModelState *state);

// Evaluates the state's body at count points (x, y, z each): each value
// (or KORVATEL_FAILED_VALUE) into values, bit for bit what evaluating them
// one after another with model_state_evaluate gives, and the state, the
// work budget and the process-wide variables left as that leaves them.
// The machine code's lanes take the points side by side where it has them
// (a body that leaves no state behind); otherwise they are evaluated one
// after another. 1 when every point succeeded.
int model_state_evaluate_batch(ModelState *state, const double *points, int32_t count, double *values);

// Evaluates the state's body at a point: 1 with the value in *value, or 0
// with the state's error filled. Defined here so that the evaluation export
// runs it without a call of its own: it is on the path of every point.
inline int model_state_evaluate(ModelState *state, const double *point, double *value) {
    if (state->jit) {
        // The machine code stores the point itself, returns its value and
        // fills the state's error.
        const JitResult r = state->jit->evaluate(point);
        *value = r.value;
        return static_cast<int>(r.ok);
    }
    double *frame = state->frame;
    frame[state->x_slot] = point[0];
    frame[state->y_slot] = point[1];
    frame[state->z_slot] = point[2];
    const int ok = state->fast ? fast_code_run(state->fast, &state->result, &state->error)
                               : run_body(state->body, frame, state->unassigned, &state->result, &state->error);
    if (!ok) return 0;
    *value = state->result;
    return 1;
}
