// The interval evaluator's state and its evaluation of a box: a copy of
// the linked body, a frame of intervals with the parameters' values, and
// the analysis of state left behind, made once when the state is created.
#include <cmath>
#include <limits>

#include "engine/code/body.h"
#include "engine/code/memory.h"
#include "engine/interval/interval.h"
#include "engine/interval/interval_run.h"
#include "engine/interval/lasting_state.h"
#include "korvatel/host.h"

struct IntervalState {
    Body *body;           // owned copy of the linked body
    Interval *frame;      // frame_size + call_reserve slots
    int32_t *unassigned;  // one flag per slot
    double *parameters;   // the x_size + a_size values of x and a after initialize
    int32_t slots[3];     // frame slots of x, y, z; -1 for none
    int64_t work;         // work bound of an evaluation
    int32_t stateful;     // the model leaves state behind; why is in `reason`
    char reason[256];
};

namespace {

constexpr double FAILED_VALUE = KORVATEL_FAILED_VALUE;
constexpr double INF = std::numeric_limits<double>::infinity();

IntervalBounds whole_line() { return IntervalBounds{-INF, INF, 1, 1, 1}; }

// The coordinate interval of one axis.
Interval axis(double lo, double hi) {
    if (!(lo <= hi)) return interval_whole();
    return interval_between(lo, hi);
}

}  // namespace

IntervalState *interval_state_create(const Body *body, const double *frame, const int32_t coordinate_slots[3]) {
    IntervalState *state = static_cast<IntervalState *>(kv_malloc(sizeof(IntervalState)));
    if (!state) return nullptr;
    *state = IntervalState{};
    state->body = body_copy(body);
    const size_t slots = state->body ? static_cast<size_t>(body->frame_size) + static_cast<size_t>(body->call_reserve)
                                     : 0;
    const size_t parameters = state->body ? static_cast<size_t>(body->x_size) + static_cast<size_t>(body->a_size) : 0;
    state->frame = static_cast<Interval *>(kv_malloc(sizeof(Interval) * (slots ? slots : 1)));
    state->unassigned = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * (slots ? slots : 1)));
    state->parameters = static_cast<double *>(kv_malloc(sizeof(double) * (parameters ? parameters : 1)));
    if (!state->body || !state->frame || !state->unassigned || !state->parameters) {
        interval_state_release(&state);
        return nullptr;
    }
    for (size_t i = 0; i < slots; i++) {
        state->frame[i] = interval_empty();
        state->unassigned[i] = 1;
    }
    for (size_t i = 0; i < parameters; i++) state->parameters[i] = frame[i];
    for (int32_t k = 0; k < 3; k++) {
        const int32_t slot = coordinate_slots[k];
        state->slots[k] = slot >= 0 && slot < body->x_size ? slot : -1;
    }
    state->work = INTERVAL_WORK;
    state->stateful = body_leaves_state(state->body, state->slots, state->reason, sizeof state->reason);
    return state;
}

void interval_state_release(IntervalState **place) {
    IntervalState *state = *place;
    if (!state) return;
    body_release(&state->body);
    kv_free(state->frame);
    kv_free(state->unassigned);
    kv_free(state->parameters);
    kv_free(state);
    *place = nullptr;
}

void interval_state_limit_work(IntervalState *state, int64_t work) { state->work = work; }

const char *interval_state_stateful(const IntervalState *state) { return state->stateful ? state->reason : nullptr; }

IntervalBounds interval_evaluate(IntervalState *state, const double lo[3], const double hi[3]) {
    if (state->stateful) return whole_line();
    const Body *body = state->body;
    // The frame as initialize left it, the box in the coordinate slots.
    const int32_t parameters = body->x_size + body->a_size;
    for (int32_t i = 0; i < parameters; i++) state->frame[i] = interval_of(state->parameters[i]);
    for (int32_t k = 0; k < 3; k++)
        if (state->slots[k] >= 0) state->frame[state->slots[k]] = axis(lo[k], hi[k]);
    IntervalRun run{state->work, false};
    Interval value;
    switch (interval_run_body(&run, body, state->frame, state->unassigned, &value)) {
        case RUN_OK: break;
        case RUN_FAILS: return IntervalBounds{FAILED_VALUE, FAILED_VALUE, 0, 1, 0};
        case RUN_GIVES_UP: return whole_line();
    }
    IntervalBounds bounds{value.lo, value.hi, value.nan ? 1 : 0, run.some_fail ? 1 : 0, 0};
    if (run.some_fail) {
        bounds.lo = std::fmin(bounds.lo, FAILED_VALUE);
        bounds.hi = std::fmax(bounds.hi, FAILED_VALUE);
    }
    if (std::isinf(bounds.lo) && bounds.lo < 0 && std::isinf(bounds.hi) && bounds.hi > 0) bounds.gave_up = 1;
    return bounds;
}
