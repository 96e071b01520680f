// What a program linking the core asks of a loaded model: its last
// run-time error, and an interval state made from its body, parameters and
// coordinate slots.
#include "plugin/model_access.h"

#include <gtest/gtest.h>

#include "engine/code/messages.h"
#include "engine/interval/interval.h"
#include "support/host_fixture.h"

namespace {

class ModelAccess : public HostTest {};

TEST_F(ModelAccess, TheLastErrorIsTheLastEvaluations) {
    write_file("m.kv", "f(x[3], a[1]) {\n  f = 1 / x[1] + a[1]; }\n");
    HostFunctionRecord *record = start("kv_program=m.kv kv_object=f x=1 y=2 z=3", {0, 0, 0, 5});
    ASSERT_NE(record->state, nullptr) << report();
    const EvalError *error = model_last_error(record);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, nullptr) << "no evaluation yet";
    EXPECT_EQ(at(record, 0, 1, 1), -1e100);
    EXPECT_STREQ(error->message, MSG_DIVISION_BY_ZERO);
    EXPECT_EQ(error->line, 2);
    EXPECT_EQ(error->column, 9);
    EXPECT_EQ(at(record, 2, 1, 1), 5.5);
    HostFunctionRecord none{};
    EXPECT_EQ(model_last_error(&none), nullptr);
    EXPECT_EQ(model_last_error(nullptr), nullptr);
}

TEST_F(ModelAccess, TheIntervalStateSeesTheParametersAndTheCoordinateSlots) {
    // The point's z is x[1] and the radius a parameter: the unit ball
    // about (0, 0, 3) in the host's coordinates proves a box inside it
    // and one beside it outside.
    write_file("m.kv", "f(x[3], a[1]) { array c[3]; c = [3, 0, 0]; f = kvsphere(x, c, a[1]); }\n");
    HostFunctionRecord *record = start("kv_program=m.kv kv_object=f x=2 y=3 z=1", {0, 0, 0, 1});
    ASSERT_NE(record->state, nullptr) << report();
    IntervalState *state = model_interval_state(record);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(interval_state_stateful(state), nullptr);
    const double in_lo[3] = {-0.1, -0.1, 2.9}, in_hi[3] = {0.1, 0.1, 3.1};
    const double out_lo[3] = {2.9, -0.1, -0.1}, out_hi[3] = {3.1, 0.1, 0.1};
    EXPECT_TRUE(interval_proven_inside(interval_evaluate(state, in_lo, in_hi)));
    EXPECT_TRUE(interval_proven_outside(interval_evaluate(state, out_lo, out_hi)));
    interval_state_release(&state);
    HostFunctionRecord none{};
    EXPECT_EQ(model_interval_state(&none), nullptr);
}

}  // namespace
