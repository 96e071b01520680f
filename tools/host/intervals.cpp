// Interval states from the core linked into this program.
#include "host/intervals.h"

#include <algorithm>

#include "engine/interval/interval.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/numbers.h"
#include "plugin/model_access.h"

// Returns 0 only when the core cannot open the model. Every other obstacle returns 1 with no
// states and the reason in off, so a caller must look there too.
int session_intervals(Session *s, int threads, ModelIntervals *intervals, Error *error, const StatesFitting &fitting,
                      int any_plugin) {
    intervals_release(intervals);
    intervals->wanted = threads < 1 ? 1 : threads;
    if (s->field.kind == FIELD_TEST) {
        intervals->off = MSG_INTERVALS_TEST_FIELD;
        return 1;
    }
    if (s->plugin_given && !any_plugin) {
        intervals->off = MSG_INTERVALS_PLUGIN;
        return 1;
    }
    // Works on a copy, so the session's own source keeps its kind and plug-in. With kind set to
    // FIELD_CORE, field_close ends the copy through the linked-in finish, and a null published
    // keeps its counts from the shared counter.
    FieldSource core = s->field;
    core.kind = FIELD_CORE;
    core.plugin = nullptr;
    core.published = nullptr;
    if (!session_open_in_context(s, &core)) return error_set(error, ERROR_MODEL, MSG_CORE_CANNOT_LOAD);
    int wanted = intervals->wanted;
    for (int t = 0; t < wanted; t++) {
        const int64_t before = memory_held_bytes();
        IntervalState *state = model_interval_state(&core.record);
        // A failure at any state gives up those already made as well.
        if (!state) {
            intervals_release(intervals);
            intervals->off = MSG_INTERVALS_NO_MEMORY;
            break;
        }
        intervals->states.push_back(state);
        // Only the first state is measured and checked; the later ones are just added.
        if (t > 0) continue;
        intervals->state_bytes = memory_held_bytes() - before;
        if (const char *why = interval_state_stateful(state)) {
            // off is set after the release because intervals_release clears it.
            const std::string reason = why;  // the state holds it
            intervals_release(intervals);
            intervals->off = reason;
            break;
        }
        intervals->stateless = 1;
        // As many states as the memory holds, the first among them.
        if (fitting) wanted = std::min(wanted, fitting(intervals->state_bytes));
        if (wanted < 1) {
            // Released by hand rather than through intervals_release, so stateless stays 1 for a
            // model that is merely too large.
            interval_state_release(&intervals->states[0]);
            intervals->states.clear();
            intervals->off = message_format(MSG_INTERVALS_TOO_LARGE, memory_text(intervals->state_bytes).c_str());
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
    intervals->stateless = 0;
}
