// The expression evaluator on hand-assembled bodies: operators, R-functions,
// the power rules, the mathematical built-ins, element and array access,
// body calls, and every run-time error with its position; what a
// primitive receives and writes; the stack the deepest accepted code takes.
#include "engine/reference/evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine/code/messages.h"
#include "frontend/parser.h"
#include "support/assembler.h"
#include "support/compile.h"
#include "support/handler_swap.h"
#include "support/runs.h"
#include "support/stack_use.h"

namespace {

struct ValueCase {
    const char *postfix;
    double expected;
};

// Bodies with x[3], a[0] and no locals whose whole code is "return expr".
double value_of(const char *postfix) {
    AsmBody b(3, 0);
    b.ret(postfix);
    RunResult r = run(b.body);
    EXPECT_EQ(r.ok, 1) << postfix << ": " << (r.error.message ? r.error.message : "");
    return r.value;
}

TEST(Evaluator, OperatorsAndBuiltins) {
    const double pi = std::acos(-1.0);
    const ValueCase cases[] = {
        {"2 3 - 4 -", -5},
        {"1 2 3 * +", 7},
        {"7 2 /", 3.5},
        {"1 0.01 /", 100},
        {"2 -u", -2},
        {"2 +u", 2},
        {"2 ~", -2},
        // Truth is an absolute value of at least EPS.
        {"1e-6 1 and", 1},
        {"5e-7 1 and", 0},
        {"-5e-7 0 or", 0},
        {"-1e-6 0 or", 1},
        {"0 not", 1},
        {"5e-7 not", 1},
        {"1e-6 not", 0},
        {"1 2 <", 1},
        {"2 1 >", 1},
        {"2 2 <=", 1},
        {"1 2 >=", 0},
        // Equality within EPS.
        {"1 1.0000001 =", 1},
        {"1 1.0000001 /=", 0},
        {"1 1.00001 =", 0},
        {"1 1.00001 /=", 1},
        // R-functions with ALPHA = 0.
        {"1 1 &", 2 - std::sqrt(2.0)},
        {"1 1 @", 2 - std::sqrt(2.0)},
        {"1 -1 |", std::sqrt(2.0)},
        {"1 1 \\", -std::sqrt(2.0)},
        {"3 -4 &", -1 - 5},
        // Power.
        {"2 3 ^", 8},
        {"2 -2 ^", 0.25},
        {"-2 3 ^", -8},
        {"0 2 ^", 0},
        {"1e-7 2 ^", 0},
        {"4 0.5 ^", std::exp(0.5 * std::log(4.0))},
        {"2 3.0000005 ^", 8},
        {"2 1.9999995 ^", std::exp(1.9999995 * std::log(2.0))},
        {"1 1e12 ^", 1},
        {"-1 1e12 ^", 1},
        {"2 -1e12 ^", 0},
        // Mathematical built-ins.
        {"16 sqrt", 4},
        {"0 exp", 1},
        {"1 log", 0},
        {"1000 logd", 3},
        {"0 sin", 0},
        {"0 cos", 1},
        {"1 tan", std::tan(1.0)},
        {"1 asin", pi / 2},
        {"1 acos", 0},
        {"1 atan", pi / 4},
        {"-3 abs", 3},
        {"1 sinh", std::sinh(1.0)},
        {"1 cosh", std::cosh(1.0)},
        {"1 tanh", std::tanh(1.0)},
        {"-3 sign", -1},
        {"0 sign", 1},
        {"2 sign", 1},
        {"7 2 mod", 3},
        {"-7 2 mod", -3},
        {"7.6 2 mod", 4},
        {"2.5 1 mod", 3},
        {"-2147483648 -1 mod", 2147483648.0},
        {"1 2 max", 2},
        {"1 1 max", 1},
        {"1 2 min", 1},
        {"1 1 min", 1},
        {"1 0 atan2", pi / 2},
        {"0 -1 atan2", pi},
    };
    for (const ValueCase &c : cases) EXPECT_DOUBLE_EQ(value_of(c.postfix), c.expected) << c.postfix;
}

struct ErrorCase {
    const char *postfix;
    const char *message;
    int32_t column;  // word index + 1 of the reporting word
};

TEST(Evaluator, RunTimeErrorsAndPositions) {
    // The expression starts at word 2 (after OP_RETURN and e): column 3.
    const ErrorCase cases[] = {
        {"1 1e-7 /", MSG_DIVISION_BY_ZERO, 5},
        {"-8 1 3 / ^", MSG_NEGATIVE_POWER_BASE, 7},
        {"0 0 ^", MSG_ZERO_POWER_BASE, 5},
        {"0 -1 ^", MSG_ZERO_POWER_BASE, 5},
        {"-1 sqrt", MSG_NEGATIVE_SQRT, 5},
        {"0 log", MSG_NEGATIVE_LOG, 5},
        {"-1 logd", MSG_NEGATIVE_LOG, 5},
        {"1.5707963267948966 tan", MSG_TAN_UNDEFINED, 5},
        {"1.000001 asin", MSG_ARGUMENT_RANGE, 5},
        {"-1.5 acos", MSG_ARGUMENT_RANGE, 5},
        {"1 0.4 mod", MSG_DIVISION_BY_ZERO, 6},
        {"1 1e10 mod", MSG_DIVISION_BY_ZERO, 6},
        {"1e10 1 mod", MSG_DIVISION_BY_ZERO, 6},
        {"1 0 0 / +", MSG_DIVISION_BY_ZERO, 6},
        // Right operand first: both fail, the right one is reported.
        {"1 0 / 2 0 / +", MSG_DIVISION_BY_ZERO, 8},
        {"1 1 1 kvsphere", MSG_NOT_IMPLEMENTED, 7},
        {"$0", MSG_NOT_INITIALIZED, 3},
        // A statement opcode at an expression position.
        {"#4", MSG_BAD_CODE, 3},
    };
    // Every primitive has its handler; a cleared one stands for a primitive
    // not written yet.
    const HandlerSwap no_sphere(BI_KVSPHERE);
    for (const ErrorCase &c : cases) {
        AsmBody b(3, 0, 1);
        b.ret(c.postfix);
        RunResult r = run(b.body);
        EXPECT_EQ(r.ok, 0) << c.postfix;
        EXPECT_STREQ(r.error.message, c.message) << c.postfix;
        EXPECT_EQ(r.error.line, 1) << c.postfix;
        EXPECT_EQ(r.error.column, c.column) << c.postfix;
    }
}

TEST(Evaluator, ElementReadsRoundIndicesAndCheckFlags) {
    // x[3], a[2], local array c[4] at offset 0 (slots 5 to 8).
    struct Case {
        const char *index;
        double expected;  // NAN: out of range
    } cases[] = {{"1", 10},    {"2.5", 30}, {"0.5", 10},    {"4.49", 40},  {"0.4", NAN},
                 {"4.5", NAN}, {"-1", NAN}, {"1e300", NAN}, {"0 0 /", NAN}};
    for (const Case &c : cases) {
        AsmBody b(3, 2, 4);
        b.array_init(0, {10.0, 20.0, 30.0, 40.0});
        std::string read = std::string(c.index) + " #4 #5 #0 element";
        b.ret(read);
        RunResult r = run(b.body);
        if (std::isnan(c.expected)) {
            EXPECT_EQ(r.ok, 0) << c.index;
            // "0 0 /" fails inside the index with its own message.
            if (std::strcmp(c.index, "0 0 /") != 0) {
                EXPECT_STREQ(r.error.message, MSG_INDEX_OUT_OF_RANGE) << c.index;
                EXPECT_EQ(r.error.column, 7) << "reported at the index's first word";
            }
        } else {
            EXPECT_EQ(r.ok, 1) << c.index;
            EXPECT_EQ(r.value, c.expected) << c.index;
        }
    }
}

TEST(Evaluator, ElementOfParametersAndUnassignedElements) {
    AsmBody x(3, 2);
    x.ret("2 #3 #0 #0 element 2 #2 #3 #0 element +");  // x[2] + a[2]
    RunResult r = run(x.body, {1, 2, 3, 4, 5});
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.value, 7);

    AsmBody local(3, 0, 2);
    local.ret("1 #2 #3 #0 element");  // c[1] never assigned
    r = run(local.body);
    EXPECT_EQ(r.ok, 0);
    EXPECT_STREQ(r.error.message, MSG_UNASSIGNED_IDENTIFIER);
    EXPECT_EQ(r.error.column, 7);
}

TEST(Evaluator, WholeArrayReferenceChecksEveryElement) {
    // kvsphere(x, c, 1) with c unassigned fails before any handler.
    AsmBody b(3, 0, 3);
    b.ret("#3 #0 array_ref #3 #3 array_ref 1 kvsphere");
    RunResult r = run(b.body, {0, 0, 0});
    EXPECT_EQ(r.ok, 0);
    EXPECT_STREQ(r.error.message, MSG_ARRAY_ITEMS_UNASSIGNED);
    EXPECT_EQ(r.error.column, 6) << "reported at the size word of the reference";
}

// A primitive stand-in that records its arguments.
double seen_args[MAX_BUILTIN_ARGS];
int32_t seen_call_site;
double record_args(const double *args, const StringList *) {
    for (int32_t k = 0; k < 3; k++) seen_args[k] = args[k];
    seen_call_site = current_call_site;
    double *elements = nullptr;
    int32_t count = 0;
    if (!resolve_array_arg(static_cast<int32_t>(args[2]), &elements, &count)) return -1;
    elements[0] = 99;  // writes into the live frame
    return count;
}

TEST(Evaluator, PrimitivesReceiveReversedArgumentsAndResolveArrays) {
    const HandlerSwap recording(BI_KVSPHERE, record_args);
    AsmBody b(3, 0, 1);
    // kvsphere(x, x, 2) with call-site number 7; then x[1] is read again.
    b.emit(OP_ASSIGN);
    b.emit(0);
    int32_t e = b.emit(0);
    b.expr("#3 #0 array_ref #3 #0 array_ref 2 #7 #" + std::to_string(OP_KVSPHERE));
    b.patch(e, b.here() - 1);
    b.ret("$0 1 #3 #0 #0 element +");
    RunResult r = run(b.body, {1, 2, 3});
    ASSERT_EQ(r.ok, 1) << r.error.message;
    EXPECT_EQ(seen_args[0], 2);
    EXPECT_EQ(seen_args[1], 8);  // position of the second OP_ARRAY_REF word
    EXPECT_EQ(seen_args[2], 5);  // position of the first
    EXPECT_EQ(seen_call_site, 7);
    EXPECT_EQ(r.value, 3 + 99) << "the handler's count plus the x[1] it wrote";
}

TEST(Evaluator, ResolveArrayArgRejectsWhatIsNoArrayReference) {
    AsmBody b(3, 0);
    b.ret("#3 #0 array_ref");
    double frame[3] = {1, 2, 3};
    const CallerFrame restore;
    current_code = &b.body->code;
    current_frame = frame;
    double *elements = nullptr;
    int32_t count = -7;
    EXPECT_EQ(resolve_array_arg(4, &elements, &count), 1);
    EXPECT_EQ(elements, frame);
    EXPECT_EQ(count, 3);
    count = -7;
    for (int32_t position : {-1, 0, 1, 2, 3, 5, 1000}) {
        EXPECT_EQ(resolve_array_arg(position, &elements, &count), 0) << position;
        EXPECT_EQ(count, -7) << "outputs untouched";
    }
    current_code = nullptr;
    EXPECT_EQ(resolve_array_arg(4, &elements, &count), 0);
}

TEST(Evaluator, StringArgumentsEvaluateToTheirIndex) {
    AsmBody b(3, 0);
    b.ret("#5 int");
    RunResult r = run(b.body);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.value, 5);
}

TEST(Evaluator, RoundHalfUp) {
    struct Case {
        double v;
        int ok;
        int32_t expected;
    } cases[] = {{2.5, 1, 3},
                 {-2.5, 1, -2},
                 {2.4, 1, 2},
                 {0.4, 1, 0},
                 {-0.5, 1, 0},
                 {4.5, 1, 5},
                 {2147483647.0, 1, 2147483647},
                 {2147483647.4, 1, 2147483647},
                 {2147483647.5, 0, 0},
                 {-2147483648.0, 1, INT32_MIN},
                 {-2147483648.6, 0, 0},
                 {NAN, 0, 0},
                 {INFINITY, 0, 0},
                 {-INFINITY, 0, 0},
                 {1e300, 0, 0}};
    for (const Case &c : cases) {
        int32_t out = 12345;
        EXPECT_EQ(round_half_up(c.v, &out), c.ok) << c.v;
        if (c.ok) {
            EXPECT_EQ(out, c.expected) << c.v;
        }
    }
}

TEST(Evaluator, LaterReadsOfTheSameRunSeeTheMovedPoint) {
    // t = kvshift3d(x, 1, 0, 0); then x[1] and a sphere of radius 2 about
    // a = (0, 0, 0), both evaluated after the shift.
    AsmBody b(3, 3, 1);
    b.assign(0, "#3 #0 array_ref 1 0 0 kvshift3d");
    b.ret("1 #3 #0 #0 element 10 * #3 #0 array_ref #3 #3 array_ref 2 kvsphere +");
    RunResult r = run(b.body, {1, 0, 0, 0, 0, 0});
    ASSERT_EQ(r.ok, 1) << r.error.message;
    EXPECT_EQ(r.frame[0], 0);
    EXPECT_EQ(r.frame[6], 1.0);
    EXPECT_EQ(r.value, 0 * 10 + 4) << "x[1] = 1 - 1, and the sphere's value at its centre";
}

// The deepest code of each kind that still compiles stays well within a
// mebibyte of the evaluator's stack (sanitizer builds have far larger
// frames; there the shapes only have to run).
TEST(Evaluator, DeepestAcceptedCodeStaysWellWithinAMebibyteOfStack) {
    const size_t baseline = stack_used([] {});
    for (const auto &c : deepest_code(MAX_NESTING_DEPTH)) {
        Compiled compiled(c.text);
        ASSERT_EQ(compiled.first_error(), "none") << c.shape;
        const Body *body = compiled.last();
        RunResult r;
        const size_t used = stack_used([&] { r = run(body, {1, 1}); }) - baseline;
        EXPECT_EQ(r.ok, 1) << c.shape << ": " << (r.error.message ? r.error.message : "");
        std::printf("%-15s depth %4d: evaluator %7zu bytes of stack\n", c.shape, body->depth, used);
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(used, size_t{512} << 10) << c.shape;
#endif
    }
}

}  // namespace
