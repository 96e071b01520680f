// The statement executor on hand-assembled bodies: every statement opcode,
// jumps and loops, flags reset per run, body calls, and its errors; and on
// compiled bodies, what the front end's statements and calls compute.
#include "engine/reference/executor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/code/messages.h"
#include "support/assembler.h"
#include "support/compile.h"
#include "support/model_files.h"
#include "support/runs.h"
#include "support/shared_models.h"

namespace {

// Returns 1 when the condition took the then part and 2 when it took the else part. The condition
// is postfix text, evaluated inside a body with one local scalar. A run-time error in the
// condition fails the expectation here, so a caller comparing the value also learns that
// evaluation succeeded.
double if_else(const char *condition) {
    AsmBody b(3, 0, 1);
    assemble_if_else(&b, condition);
    RunResult r = run(b.body);
    EXPECT_EQ(r.ok, 1) << condition;
    return r.value;
}

// Truth is tested on the absolute value with the bound included: 1e-6 and -1e-6 take the then
// part, while 5e-7 counts as zero and gives 2.
TEST(Executor, ConditionsAreTrueFromEps) {
    EXPECT_EQ(if_else("1"), 1);
    EXPECT_EQ(if_else("1e-6"), 1);
    EXPECT_EQ(if_else("-1e-6"), 1);
    EXPECT_EQ(if_else("5e-7"), 2);
    EXPECT_EQ(if_else("0"), 2);
}

// A value that is not a number is neither true nor zero: a condition of
// NaN takes its false way, "not" of NaN is 0 and a NaN divisor divides.
TEST(Executor, NotANumberIsNeitherTrueNorZero) {
    // Expecting 2 for "1 nan /" covers two things: the division reports no error, and its quotient
    // is again not a number, hence not true. "nan 1 or" gives 1 because the other operand is true
    // by itself. Both = and /= give 2, so neither comparison holds for NaN.
    const struct {
        const char *condition;
        double value;  // 1 for the then part, 2 for the else part
    } cases[] = {
        {"nan", 2},     {"nan not", 2},   {"nan -u", 2},     {"nan 1 and", 2}, {"nan 1 or", 1},
        {"1 nan /", 2}, {"nan nan =", 2}, {"nan nan /=", 2}, {"0 nan <", 2},
    };
    for (const auto &c : cases) EXPECT_EQ(if_else(c.condition), c.value) << c.condition;
}

TEST(Executor, IfWithoutElseSkipsToAfterTheStatement) {
    for (double condition : {0.0, 1.0}) {
        AsmBody b(3, 0, 1);
        b.assign(0, "5");
        int32_t s = b.emit(OP_IF);
        // The word after OP_IF is where a false condition jumps, and the one after that is the
        // index of the condition's last word. Both start as 0 because neither position is known
        // until the code behind them is emitted.
        b.emit(0);
        int32_t e = b.emit(0);
        b.patch(e, b.expr(std::to_string(condition)));
        b.assign(0, "7");
        // Patched only after the inner assignment is emitted, so a false condition lands on the
        // return and keeps 5, while a true one runs through the assignment and gives 7.
        b.patch(s + 1, b.here());
        b.ret("$0");
        RunResult r = run(b.body);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.value, condition != 0 ? 7 : 5);
    }
}

TEST(Executor, WhileLoopReevaluatesItsCondition) {
    // i = 0; s = 0; while i < 10 loop i = i + 1; s = s + i; endloop; return s
    AsmBody b(3, 0, 2);
    b.assign(0, "0");
    b.assign(1, "0");
    // OP_WHILE is followed by its exit target and the index of its condition's last word, the same
    // layout as OP_IF.
    int32_t w = b.emit(OP_WHILE);
    int32_t t = b.emit(0);
    int32_t e = b.emit(0);
    b.patch(e, b.expr("$0 10 <"));
    b.assign(0, "$0 1 +");
    b.assign(1, "$1 $0 +");
    b.emit(OP_JUMP);
    // The jump goes back to the OP_WHILE word itself, not to the first statement of the loop, so
    // the condition is evaluated again before another pass. The tenth pass sets i to 10, "10 < 10"
    // is then false, and s holds 1 + 2 + ... + 10 = 55.
    b.emit(w);
    b.patch(t, b.here());
    b.ret("$1");
    RunResult r = run(b.body);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.value, 55);
}

// c[index] = 9 on a local array of 4 elements, then return c[1] (assigned).
RunResult assign_element(const char *index) {
    AsmBody b(3, 0, 4);
    b.array_init(0, {1.0, 2.0, 3.0, 4.0});
    // The words are the opcode, the array's offset among the locals, its size, the index of the
    // last word of the subscript, the subscript, the index of the last word of the value, and the
    // value. The offset 0 is frame slot 3, since the three x values come first.
    b.emit(OP_ASSIGN_ELEMENT);
    b.emit(0);
    b.emit(4);
    int32_t e1 = b.emit(0);
    b.patch(e1, b.expr(index));
    int32_t e2 = b.emit(0);
    b.patch(e2, b.expr("9"));
    b.ret("1 #4 #3 #0 element");
    return run(b.body);
}

TEST(Executor, ElementAssignmentRoundsAndChecksTheIndex) {
    RunResult r = assign_element("0.5");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.value, 9);
    EXPECT_EQ(r.frame[3], 9);
    r = assign_element("3.5");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.frame[6], 9);
    for (const char *bad : {"0", "5", "-0.5", "4.5", "1e300", "0 0 /"}) {
        r = assign_element(bad);
        EXPECT_EQ(r.ok, 0) << bad;
        // A division by zero inside the subscript fails with its own message before there is an
        // index to check, so only the failure itself is expected of it.
        if (std::string(bad) != "0 0 /") {
            EXPECT_STREQ(r.error.message, MSG_INDEX_OUT_OF_RANGE) << bad;
            // The array initialisation takes words 0 to 3 and the assignment starts at word 4,
            // which puts e1 at word 7. Columns are word indices plus one, hence 8.
            EXPECT_EQ(r.error.column, 8) << "at the e1 word";
        }
    }
}

TEST(Executor, LocalsAreUnassignedAtTheStartOfEveryRun) {
    // if x[1] > 0 then r = 1 endif; return r
    AsmBody b(3, 0, 1);
    int32_t s = b.emit(OP_IF);
    b.emit(0);
    int32_t e = b.emit(0);
    b.patch(e, b.expr("1 #3 #0 #0 element 0 >"));
    b.assign(0, "1");
    b.patch(s + 1, b.here());
    b.ret("$0");
    std::vector<double> frame(4, 0.0);
    // The flags start as 1 for the local too, and both runs share the same vectors. Only a reset
    // inside run_body can make the second run fail, because its condition is false and r is read
    // without having been assigned.
    std::vector<int32_t> flags(4, 1);
    double value = 0;
    EvalError error{nullptr, 0, 0};
    frame[0] = 1;
    ASSERT_EQ(run_body(b.body, frame.data(), flags.data(), &value, &error), 1);
    frame[0] = -1;
    EXPECT_EQ(run_body(b.body, frame.data(), flags.data(), &value, &error), 0);
    EXPECT_STREQ(error.message, MSG_NOT_INITIALIZED);
    EXPECT_EQ(frame[3], 1) << "values of earlier runs stay in the frame";
}

TEST(Executor, BadCodeIsReported) {
    {
        AsmBody b(3, 0, 1);  // no OP_RETURN: runs off the end
        b.assign(0, "1");
        RunResult r = run(b.body);
        EXPECT_EQ(r.ok, 0);
        EXPECT_STREQ(r.error.message, MSG_BAD_CODE);
        EXPECT_EQ(r.error.line, 0);
        EXPECT_EQ(r.error.column, 0);
    }
    {
        AsmBody b(3, 0);  // an expression opcode at a statement position
        b.emit(OP_ADD);
        RunResult r = run(b.body);
        EXPECT_EQ(r.ok, 0);
        EXPECT_STREQ(r.error.message, MSG_BAD_CODE);
        EXPECT_EQ(r.error.column, 1);
    }
    {
        AsmBody b(3, 0);  // an empty body
        RunResult r = run(b.body);
        EXPECT_EQ(r.ok, 0);
        EXPECT_STREQ(r.error.message, MSG_BAD_CODE);
        EXPECT_EQ(r.error.line, 0);
    }
    {
        AsmBody b(3, 0);  // a jump outside the code
        b.emit(OP_JUMP);
        b.emit(-5);
        RunResult r = run(b.body);
        EXPECT_EQ(r.ok, 0);
        EXPECT_STREQ(r.error.message, MSG_BAD_CODE);
    }
}

// A callee g(x[3], a[1]) = x[1] * 10 + a[1], with a local scalar.
void make_callee(AsmBody &g) {
    // With x[1] = 2 and a[1] = 5 the local becomes 20 and the result 25. The parameter a sits at
    // slot 3, straight after the three x values.
    g.assign(0, "1 #3 #0 #0 element 10 *");
    g.ret("$0 1 #1 #3 #0 element +");
}

TEST(Executor, BodyCallsCopyArgumentsAndRestoreTheCaller) {
    AsmBody g(3, 1, 1);
    make_callee(g);
    AsmBody f(3, 1, 1);
    int32_t n = f.add_callee(g);
    // r = g(x, a); return r + x[1]
    f.assign(0, "#3 #0 #" + std::to_string(n) + " call_body");
    // Reading x[1] after the call shows that the caller's own frame is current again: the callee
    // gives 25 and x[1] is still 2, 27 in all.
    f.ret("$0 1 #3 #0 #0 element +");
    RunResult r = run(f.body, {2, 0, 0, 5});
    ASSERT_EQ(r.ok, 1) << r.error.message;
    EXPECT_EQ(r.value, 2 * 10 + 5 + 2);
    // The reserve matches the callee's frame: 3 for x, 1 for a and 1 for its local scalar.
    EXPECT_EQ(f.body->call_reserve, 5);
    EXPECT_EQ(current_code, &f.body->code) << "the executor left the caller in place";
}

TEST(Executor, FailingBodyCallRestoresTheCallerAndReportsInTheCallee) {
    AsmBody g(3, 1);
    g.ret("1 0 /");
    AsmBody f(3, 1);
    f.add_callee(g);
    f.ret("#3 #0 #0 call_body");
    const IntVector *before = nullptr;
    {
        RunResult r = run(f.body, {1, 2, 3, 4});
        EXPECT_EQ(r.ok, 0);
        EXPECT_STREQ(r.error.message, MSG_DIVISION_BY_ZERO);
        // The callee's return takes words 0 and 1 and its operands words 2 and 3, so the division
        // is word 4, column 5.
        EXPECT_EQ(r.error.column, 5) << "the callee's own position";
        before = current_code;
    }
    EXPECT_EQ(before, &f.body->code);

    // An unassigned element of an argument array is reported at its base word.
    AsmBody h(3, 1, 3);
    h.add_callee(g);
    h.ret("#3 #0 #0 call_body");
    // In the return, word 2 is the base slot of the argument for a and word 3 the base slot of the
    // one for x. Changing word 3 from 0 to 4 passes slots 4 to 6, h's unassigned local array, and
    // the error is expected at that word, column 4.
    h.patch(3, 4);  // x from the local array at slot 4, never assigned
    RunResult r = run(h.body, {1, 2, 3, 4});
    EXPECT_EQ(r.ok, 0);
    EXPECT_STREQ(r.error.message, MSG_ARRAY_ITEMS_UNASSIGNED);
    EXPECT_EQ(r.error.column, 4);
}

}  // namespace

namespace {

// The budget is a global that a run draws down, so it is set again before the runs that depend on
// it. An endless loop and a single costly power must both stop when it is used up.
TEST(Executor, WorkBudgetEndsEndlessLoopsAndLongPowers) {
    // while 1 loop endloop; return 1
    AsmBody loop(3, 0);
    int32_t w = loop.emit(OP_WHILE);
    int32_t t = loop.emit(0);
    int32_t e = loop.emit(0);
    loop.patch(e, loop.expr("1"));
    loop.emit(OP_JUMP);
    loop.emit(w);
    loop.patch(t, loop.here());
    loop.ret("1");
    AsmBody power(3, 0);
    power.ret("1.0000001 1000000 ^");

    work_budget = 1000;
    RunResult r = run(loop.body);
    EXPECT_EQ(r.ok, 0);
    EXPECT_STREQ(r.error.message, MSG_WORK_BUDGET_EXHAUSTED);
    EXPECT_EQ(r.error.column, 1) << "at the while word";
    work_budget = 1000;
    r = run(power.body);
    EXPECT_EQ(r.ok, 0);
    EXPECT_STREQ(r.error.message, MSG_WORK_BUDGET_EXHAUSTED);
    // The exponent 1000000 is charged in full, so 1000 was too little, and 2000000 leaves exactly
    // 1000000. The equality also means that the return around the power costs nothing.
    work_budget = 2000000;
    r = run(power.body);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(work_budget, 1000000) << "a power of n spends n";
    // Besides checking the unlimited setting, this restores the global, which would otherwise
    // limit tests run later in the same process.
    work_budget = UNLIMITED_WORK;
    r = run(power.body);
    EXPECT_EQ(r.ok, 1);
}

// ---- Compiled bodies run through the executor ----

struct RunCase {
    // An empty parameter list is used only where the text never reads x or a.
    const char *text;
    std::vector<double> parameters;  // x, then a
    double value;
};

TEST(Executor, CompiledBodiesRun) {
    // Some expected values, traced: c[2] = 1 + 3 * 10 = 31; the nested loops count the pairs with
    // i - j > 1, which are 1, 2 and 3 for i = 2, 3 and 4, so 6; and max(8, 4) - 0.5 = 7.5, where
    // the minus after ^ belongs to the exponent.
    const RunCase cases[] = {
        {"f(x[1], a[0]) { r = 2; s = r * 3 + 1; f = s - r; }", {}, 5},
        {"f(x[1], a[0]) { i = 0; s = 0; while i < 10 loop i = i + 1; s = s + i; endloop; f = s; }", {}, 55},
        {"f(x[1], a[0]) { if x[1] > 0 then r = 1; else r = -1; endif; f = r; }", {3}, 1},
        {"f(x[1], a[0]) { if x[1] > 0 then r = 1; else r = -1; endif; f = r; }", {-3}, -1},
        {"f(x[1], a[0]) { r = 5; if x[1] > 0 then r = 7; endif; f = r; }", {0}, 5},
        {"f(x[3], a[1]) { array c[3]; c = [1, 2, 3]; c[2] = c[1] + c[3] * a[1]; f = c[2]; }", {0, 0, 0, 10}, 31},
        {"f(x[2], a[0]) { array c[4]; i = 1; while i <= 4 loop c[i] = i * i; i = i + 1; endloop;"
         " f = c[1] + c[2] + c[3] + c[4]; }",
         {},
         30},
        {"f(x[2], a[0]) { n = 0; i = 0; while i < 5 loop j = 0; while j < i loop if i - j > 1 then n = n + 1;"
         " endif; j = j + 1; endloop; i = i + 1; endloop; f = n; }",
         {},
         6},
        {"f(x[1], a[0]) { r = 0; if not (x[1] > 1 or x[1] < -1) and x[1] /= 0 then r = 1; endif; f = r; }", {0.5}, 1},
        {"f(x[1], a[0]) { f = max(2 ^ 3, sqrt(16)) - 2 ^ - 1; }", {}, 7.5},
    };
    for (const RunCase &c : cases) {
        Compiled compiled(c.text);
        ASSERT_EQ(compiled.first_error(), "none") << c.text;
        RunResult r = run(compiled.body(), c.parameters);
        EXPECT_EQ(r.ok, 1) << c.text << ": " << (r.error.message ? r.error.message : "");
        EXPECT_DOUBLE_EQ(r.value, c.value) << c.text;
    }
}

TEST(Executor, CompiledBodyCallsRun) {
    Compiled c(
        "sq(x[1], a[1]) { sq = x[1] * x[1]; }\n"
        "dist(x[3], a[1]) { array p[1]; s = 0; i = 1; while i <= 3 loop p[1] = x[i] - a[1]; s = s + sq(p, a);"
        " i = i + 1; endloop; dist = sqrt(s); }\n"
        "f(x[3], a[1]) { f = dist(x, a) * 2; }");
    // Here a local array of one body becomes the x of another: p is rewritten on each pass of the
    // loop, and sq must see the current value.
    ASSERT_EQ(c.first_error(), "none");
    // a[1] = 1 subtracted from each coordinate: sqrt(0 + 1 + 4) * 2.
    RunResult r = run(c.body(2), {1, 2, 3, 1});
    ASSERT_EQ(r.ok, 1) << (r.error.message ? r.error.message : "");
    EXPECT_DOUBLE_EQ(r.value, 2 * std::sqrt(5.0));

    // Each body calls the two before it: every copy of a callee runs.
    Compiled calls(bodies_calling_the_two_before(20));
    ASSERT_EQ(calls.first_error(), "none");
    r = run(calls.last(), {0});
    ASSERT_EQ(r.ok, 1);
    // 10946 is the Fibonacci number F(21), so a callee skipped or run with the wrong result
    // anywhere along the chain would change the total.
    EXPECT_EQ(r.value, 10946);
}

TEST(Executor, CallsReachTheModelsBodiesBeforeTheLibrarys) {
    Compiled library(shared_model_text("hiding_library.kv"));
    ASSERT_EQ(library.first_error(), "none");
    // The model is compiled against a pointer to the library's bodies, so the library is declared
    // first and is destroyed after the model.
    Compiled model(shared_model_text("hiding_model.kv"), &library.bodies);
    ASSERT_EQ(model.first_error(), "none");
    RunResult r = run(model.body(2), {0, 0, 0, 0});
    ASSERT_EQ(r.ok, 1) << (r.error.message ? r.error.message : "");
    EXPECT_EQ(r.value, 36) << "the library's cube and the model's ball";
}

// Positions are line:column in the source text, not word indices as in the hand-assembled bodies.
// They point at the r being read, at the subscript 3 and at the division sign.
TEST(Executor, RunTimeErrorsOfCompiledCodeCarryTheSourcePosition) {
    struct Case {
        const char *text;
        const char *message;
        const char *position;
    } cases[] = {
        {"f(x[1], a[0]) {\n r = r + 1;\n f = r; }", MSG_NOT_INITIALIZED, "2:6"},
        {"f(x[1], a[0]) {\n array c[2];\n c[3] = 1;\n f = 1; }", MSG_INDEX_OUT_OF_RANGE, "3:4"},
        {"f(x[1], a[0]) {\n f = 1 / (x[1] - x[1]); }", MSG_DIVISION_BY_ZERO, "2:8"},
    };
    for (const Case &c : cases) {
        Compiled compiled(c.text);
        ASSERT_EQ(compiled.first_error(), "none") << c.text;
        // With x[1] = 1 the divisor x[1] - x[1] is zero only at run time, so the text still
        // compiles without an error.
        RunResult r = run(compiled.body(), {1});
        EXPECT_EQ(r.ok, 0) << c.text;
        EXPECT_STREQ(r.error.message, c.message) << c.text;
        EXPECT_EQ(std::to_string(r.error.line) + std::string(":") + std::to_string(r.error.column), c.position)
            << c.text;
    }
}

}  // namespace
