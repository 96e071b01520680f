// Interval states from the core linked into this program.
#include "host/intervals.h"

#include "engine/interval/interval.h"
#include "host/messages.h"
#include "plugin/model_access.h"

int session_intervals(Session *s, int threads, ModelIntervals *intervals, Error *error, int any_plugin) {
    intervals_release(intervals);
    if (s->field.kind == FIELD_TEST) {
        intervals->off = MSG_INTERVALS_TEST_FIELD;
        return 1;
    }
    if (s->plugin_given && !any_plugin) {
        intervals->off = MSG_INTERVALS_PLUGIN;
        return 1;
    }
    FieldSource core = s->field;
    core.kind = FIELD_CORE;
    core.plugin = nullptr;
    core.published = nullptr;
    if (!session_open_in_context(s, &core)) return error_set(error, ERROR_MODEL, MSG_CORE_CANNOT_LOAD);
    for (int t = 0; t < (threads < 1 ? 1 : threads); t++) {
        IntervalState *state = model_interval_state(&core.record);
        if (!state) {
            intervals_release(intervals);
            intervals->off = MSG_INTERVALS_NO_MEMORY;
            break;
        }
        intervals->states.push_back(state);
        if (const char *why = interval_state_stateful(state)) {
            const std::string reason = why;  // the state holds it
            intervals_release(intervals);
            intervals->off = reason;
            break;
        }
    }
    field_close(&core);
    return 1;
}

void intervals_release(ModelIntervals *intervals) {
    for (IntervalState *&state : intervals->states) interval_state_release(&state);
    intervals->states.clear();
    intervals->off.clear();
}
