// The host's questions to a loaded model (model_access.h), answered from
// its state.
#include "plugin/model_access.h"

#include "engine/interval/interval.h"
#include "plugin/model_state.h"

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
