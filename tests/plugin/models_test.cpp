// Whole models through the exports: solids combined with R-functions,
// transformations seen by later statements and kept in parameters across
// points, and every built-in name compiled and run.
#include <cmath>
#include <string>

#include "engine/code/calling.h"
#include "support/assembler.h"
#include "support/compile.h"
#include "support/host_fixture.h"
#include "support/runs.h"

namespace {

class Models : public HostTest {
protected:
    HostFunctionRecord *load(const std::string &text, const std::string &object,
                             const std::vector<double> &parameters = {}) {
        write_file("model.kv", text);
        double result = -1;
        HostFunctionRecord *record = start("kv_program=model.kv kv_object=" + object + " x=1 y=2 z=3", parameters,
                                           &result);
        EXPECT_EQ(result, 0.0) << report();
        return record;
    }
};

TEST_F(Models, SolidsJoinedByRFunctions) {
    HostFunctionRecord *record = load(
        "pair(x[3], a[0]) {\n"
        "  array c[3], d[3];\n"
        "  c = [-1, 0, 0];\n"
        "  d = [1, 0, 0];\n"
        "  s = kvsphere(x, c, 1);\n"
        "  t = kvsphere(x, d, 1);\n"
        "  pair = s | t;\n"
        "}\n"
        "cut(x[3], a[0]) {\n"
        "  array o[3];\n"
        "  o = [0, 0, 0];\n"
        "  cut = kvblock(x, o, 1, 1, 1) \\ kvsphere(x, o, 0.5);\n"
        "}\n",
        "pair");
    // At (-1, 0, 0): s = 1, t = 1 - 4 = -3; the union is s + t + sqrt(s^2 + t^2).
    EXPECT_DOUBLE_EQ(at(record, -1, 0, 0), 1 - 3 + std::sqrt(1.0 + 9.0));
    EXPECT_GT(at(record, 1, 0, 0), 0);
    EXPECT_LT(at(record, 0, 2, 0), 0);

    HostFunctionRecord *cut = load(
        "cut(x[3], a[0]) { array o[3]; o = [0, 0, 0];"
        " cut = kvblock(x, o, 1, 1, 1) \\ kvsphere(x, o, 0.5); }\n",
        "cut");
    EXPECT_GT(at(cut, 0.9, 0.9, 0.9), 0) << "in the block, outside the ball";
    EXPECT_LT(at(cut, 0.1, 0.1, 0.1), 0) << "the ball is cut away";
}

TEST_F(Models, ATransformationIsSeenByLaterStatements) {
    HostFunctionRecord *record = load(
        "moved(x[3], a[0]) {\n"
        "  array c[3];\n"
        "  c = [0, 0, 0];\n"
        "  before = x[1];\n"
        "  t = kvshift3d(x, 1, 0, 0);\n"
        "  moved = kvsphere(x, c, 1) + 100 * (before - x[1]) + t;\n"
        "}\n",
        "moved");
    // Shifting the point by -1 moves the ball to (1, 0, 0); the shift is 1.
    EXPECT_DOUBLE_EQ(at(record, 1, 0, 0), 1 + 100 + 1);
    EXPECT_DOUBLE_EQ(at(record, 2, 0, 0), 0 + 100 + 1);
}

TEST_F(Models, TransformationsOfParametersLastAcrossPoints) {
    // a is never assigned again, so each run shifts it further.
    HostFunctionRecord *record = load("drift(x[3], a[3]) { t = kvshift3d(a, 1, 0, 0); drift = a[1]; }\n", "drift",
                                      {0, 0, 0, 10, 0, 0});
    EXPECT_EQ(at(record, 0, 0, 0), 9);
    EXPECT_EQ(at(record, 0, 0, 0), 8);
    EXPECT_EQ(at(record, 5, 5, 5), 7);
}

TEST_F(Models, ACalledBodyTransformsOnlyItsOwnCopy) {
    HostFunctionRecord *record = load(
        "inner(x[3], a[0]) { t = kvshift3d(x, 5, 0, 0); inner = x[1]; }\n"
        "outer(x[3], a[0]) { outer = inner(x, a) * 100 + x[1]; }\n",
        "outer");
    EXPECT_EQ(at(record, 1, 0, 0), -4 * 100 + 1);
}

// Arguments that every built-in accepts: arrays of three elements and the
// scalar 0.5 (counts and orders of the spline volumes come out as 0).
std::string call_of(const BuiltinEntry &entry) {
    std::string call = std::string(entry.name) + "(";
    for (int32_t k = 0; k < entry.arg_count; k++) {
        if (k) call += ", ";
        call += entry.arg_kinds[k] == ARG_ARRAY ? (k == 0 ? "x" : "c") : "0.5";
    }
    return call + ")";
}

TEST(EveryBuiltin, CompilesAndRunsWithoutARunTimeError) {
    for (int32_t i = 0; i < BUILTIN_COUNT; i++) {
        const BuiltinEntry &entry = BuiltinTable[i];
        std::string text = "f(x[3], a[0]) { array c[3]; c = [0.25, 0.5, 0.75]; f = " + call_of(entry) + "; }\n";
        Compiled compiled(text);
        ASSERT_EQ(compiled.result, 1) << text;
        ASSERT_EQ(compiled.errors.head, nullptr) << text << compiled.errors.head->message;
        RunResult r = run(compiled.body(0), {0.1, 0.2, 0.3});
        EXPECT_EQ(r.ok, 1) << text << (r.error.message ? r.error.message : "");
    }
}

}  // namespace
