// The host's questions to a loaded model (model_access.h), answered from
// its state.
#include "plugin/model_access.h"

#include "engine/interval/interval.h"
#include "plugin/model_state.h"

int model_evaluate_batch(HostFunctionRecord *record, const double *points, int32_t count, double *values) {
    if (!record || !record->state || count < 0 || (count > 0 && (!points || !values))) return 0;
    ModelState *state = static_cast<ModelState *>(record->state);
    if (count == 0) return model_state_evaluate_batch(state, points, 0, values);  // makes the lane code
    int all = 1;
    for (int32_t first = 0; first < count; first += BATCH_POINTS) {
        const int32_t n = count - first < BATCH_POINTS ? count - first : BATCH_POINTS;
        all &= model_state_evaluate_batch(state, points + 3 * static_cast<int64_t>(first), n, values + first);
    }
    return all;
}

int32_t model_batch_width(const HostFunctionRecord *record) {
    if (!record || !record->state) return 1;
    const JitCode *jit = static_cast<const ModelState *>(record->state)->jit;
    return jit && jit->lanes ? jit->lane_width : 1;
}

const EvalError *model_last_error(const HostFunctionRecord *record) {
    if (!record || !record->state) return nullptr;
    return &static_cast<const ModelState *>(record->state)->error;
}

IntervalState *model_interval_state(const HostFunctionRecord *record) {
    if (!record || !record->state) return nullptr;
    const ModelState *model = static_cast<const ModelState *>(record->state);
    const int32_t slots[3] = {model->x_slot, model->y_slot, model->z_slot};
    return interval_state_create(model->body, model->frame, slots);
}
