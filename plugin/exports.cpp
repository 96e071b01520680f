// The three entry points a host renderer calls. They are the only symbols
// the shared library exports.
#include "engine/reference/executor.h"
#include "korvatel/host.h"
#include "plugin/loader.h"
#include "plugin/model_state.h"

#define KORVATEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr double FAILED_EVALUATION = KORVATEL_FAILED_VALUE;

#if defined(KORVATEL_JIT)
// The executors' path, apart from the export so that the machine code's is
// a plain jump.
[[gnu::noinline]] double evaluate_by_executor(ModelState *state, const double *point) {
    double value = 0.0;
    return model_state_evaluate(state, point, &value) ? value : FAILED_EVALUATION;
}
#endif
}  // namespace

KORVATEL_EXPORT double initialize(HostFunctionRecord *record) { return load_model(record) ? 0.0 : 1.0; }

KORVATEL_EXPORT double Korvatel(HostEvalRecord *record, const double *point) {
    // A record without a state has no model to evaluate.
    if (!record || !record->function_record || !record->function_record->state || !point) return FAILED_EVALUATION;
    ModelState *state = static_cast<ModelState *>(record->function_record->state);
    work_budget = UNLIMITED_WORK;  // a host's models run as long as they need
#if defined(KORVATEL_JIT)
    // The machine code's own entry: the value, or the failed value with the
    // state's error filled.
    if (state->jit) return state->jit->value_at(point);
    return evaluate_by_executor(state, point);
#else
    double value = 0.0;
    return model_state_evaluate(state, point, &value) ? value : FAILED_EVALUATION;
#endif
}

KORVATEL_EXPORT double finish(HostFunctionRecord *record) {
    // The state is released here: once detached nothing refers to it.
    if (record && record->state) {
        model_state_release(static_cast<ModelState *>(record->state));
        record->state = nullptr;
    }
    return 0.0;
}
