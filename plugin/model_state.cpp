// Creation, release and fast translation of a model's state; its
// evaluation is inline in model_state.h, on the path of every point.
#include "plugin/model_state.h"

#include "engine/code/body.h"
#include "engine/code/memory.h"
#include "engine/fast/fast_code.h"
#include "engine/interval/lasting_state.h"
#include "korvatel/host.h"

ModelState *model_state_create() {
    ModelState *state = static_cast<ModelState *>(kv_malloc(sizeof(ModelState)));
    if (!state) return nullptr;
    state->body = nullptr;
    state->frame = nullptr;
    state->unassigned = nullptr;
    state->result = 0.0;
    state->error = EvalError{nullptr, 0, 0};
    state->x_slot = 0;
    state->y_slot = 0;
    state->z_slot = 0;
    state->fast = nullptr;
    state->jit = nullptr;
    return state;
}

void model_state_release(ModelState *state) {
    if (!state) return;
    jit_code_release(&state->jit);
    fast_code_release(&state->fast);
    body_release(&state->body);
    kv_free(state->frame);
    kv_free(state->unassigned);
    kv_free(state);
}

void model_state_translate(ModelState *state) {
    jit_code_release(&state->jit);
    fast_code_release(&state->fast);
    state->fast = fast_code_create(state->body, state->frame, state->unassigned);
    // Lane code is asked for; the first batch decides whether the body gets
    // it, so that a host evaluating point by point pays for neither.
    const JitExport exported{{state->x_slot, state->y_slot, state->z_slot}, &state->error, KORVATEL_FAILED_VALUE, 1};
    if (state->fast) state->jit = jit_code_create(state->fast, state->unassigned, &exported);
}

int model_state_evaluate_batch(ModelState *state, const double *points, int32_t count, double *values) {
    if (state->jit) {
        // Points run side by side only where a run leaves nothing the next
        // reads.
        const int32_t slots[3] = {state->x_slot, state->y_slot, state->z_slot};
        if (state->jit->lanes_wanted && body_leaves_state(state->body, slots, nullptr, 0)) state->jit->lanes_wanted = 0;
        return jit_code_evaluate_batch(state->jit, points, count, values);
    }
    int all = 1;
    for (int32_t i = 0; i < count; i++) {
        const int ok = model_state_evaluate(state, points + 3 * i, &values[i]);
        if (!ok) values[i] = KORVATEL_FAILED_VALUE;
        all &= ok;
    }
    return all;
}
