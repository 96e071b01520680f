// The state a model leaves behind between points, found from its code.
#include "engine/interval/lasting_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/interval/interval.h"
#include "engine/interval/interval_messages.h"
#include "support/compile.h"

namespace {

// The state a model leaves behind between points, found from the code:
// writes into a or into elements of x that are not coordinates persist;
// writes into the coordinates, into locals and inside called bodies do not.
TEST(Interval, FindsTheModelsThatLeaveStateBehind) {
    // The slots are the frame positions, counted from 0, of the three coordinates. The two
    // kvtwistz cases share one text and differ only here: with {0, 1, 2} the twist writes
    // coordinates alone, while with {1, 2, 3} slot 0 is written too but is no coordinate, so state
    // remains.
    struct Case {
        const char *text;
        int32_t slots[3];
        const char *reason;  // none: leaves no state
    };
    const Case cases[] = {
        {"f(x[3], a[3]) { t = kvshift3d(x, 1, 0, 0); f = kvsphere(x, a, 1); }", {0, 1, 2}, nullptr},
        {"f(x[3], a[3]) { t = kvshift3d(a, 1, 0, 0); f = kvsphere(x, a, 1); }",
         {0, 1, 2},
         "kvshift3d at line 1, column 21 writes into a, whose values are kept from one point to the next"},
        {"f(x[4], a[0]) { t = kvtwistz(x, 0, 1, 0, 1); f = x[4]; }", {0, 1, 2}, nullptr},
        {"f(x[4], a[0]) { t = kvtwistz(x, 0, 1, 0, 1); f = x[4]; }",
         {1, 2, 3},
         "kvtwistz at line 1, column 21 writes into elements of x that are not the point's coordinates, whose "
         "values are kept from one point to the next"},
        {"f(x[3], a[0]) { array c[3]; c = [1, 2, 3]; t = kvrotate3dz(c, 1); f = c[1]; }", {0, 1, 2}, nullptr},
        {"g(x[3], a[3]) { t = kvscale3d(a, 2, 2, 2); g = a[1]; }\n"
         "f(x[3], a[3]) { f = g(x, a); }",
         {0, 1, 2},
         nullptr},
        {"f(x[3], a[7]) { array p[3], r[1], s[1], n[3], q[1]; p = [0, 0, 0]; r = [1]; s = [90]; n = [0, 0, 1];"
         " q = [1]; f = kvconvarc(x, p, r, s, n, a, q, 0); }",
         {0, 1, 2},
         "kvconvarc at line 1, column 115 writes into a, whose values are kept from one point to the next"},
        {"f(x[3], a[0]) { array p[3], r[1], s[1], n[3], t[1], q[1]; p = [0, 0, 0]; r = [1]; s = [90]; n = [0, 0, 1];"
         " t = [0]; q = [1]; f = kvconvarc(x, p, r, s, n, t, q, 0); }",
         {0, 1, 2},
         nullptr},
    };
    for (const Case &c : cases) {
        Compiled compiled(c.text);
        // The message is streamed only when the assertion fails, so a null head is not
        // dereferenced here.
        ASSERT_EQ(compiled.errors.head, nullptr) << c.text << ": " << compiled.errors.head->message;
        std::vector<double> frame(64, 0.5);
        IntervalState *state = interval_state_create(compiled.last(), frame.data(), c.slots);
        ASSERT_NE(state, nullptr);
        // A null reason means no state. EXPECT_STREQ accepts two nulls and fails on a null against
        // a text.
        const char *reason = interval_state_stateful(state);
        EXPECT_STREQ(reason, c.reason) << c.text;
        const double lo[3] = {0, 0, 0}, hi[3] = {0.1, 0.1, 0.1};
        // A model that keeps state must be refused by both entry points: evaluation gives up, and
        // the bounds search returns 0 and sets problem.
        if (c.reason) {
            EXPECT_EQ(interval_evaluate(state, lo, hi).gave_up, 1) << c.text;
            double box_lo[3], box_hi[3];
            const char *problem = nullptr;
            EXPECT_EQ(interval_find_bounds(state, 1000, 128, box_lo, box_hi, &problem), 0) << c.text;
            // This compares addresses, not characters.
            EXPECT_EQ(problem, MSG_BOUNDS_STATEFUL) << c.text;
        }
        interval_state_release(&state);
    }
}

}  // namespace
