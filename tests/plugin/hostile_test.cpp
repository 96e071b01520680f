// Hostile models: texts, files and load lines that a careless or
// malicious user can hand the plug-in inside a renderer. Each must end
// with a clear error or a defined value; the sanitizer build runs the same
// tables and reports any read outside an array. Inputs that the fuzzers
// found harmful are kept here with their minimal form.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/code/calling.h"
#include "engine/code/messages.h"
#include "engine/reference/executor.h"
#include "plugin/messages.h"
#include "support/assembler.h"
#include "support/compile.h"
#include "support/host_fixture.h"
#include "support/runs.h"

namespace {

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// The first compile error's message alone, "none" when the text compiles.
std::string first_message(const std::string &text) {
    // The result is expected to be 1 even for a text with errors, so it says nothing about whether
    // the text compiled. The verdict is in the error list, whose head is the first error reported.
    Compiled c(text);
    EXPECT_EQ(c.result, 1);
    return c.errors.head ? c.errors.head->message : "none";
}

struct TextCase {
    // Names the case when a check fails, since the text itself can be 100000 characters long.
    const char *what;
    std::string text;
    const char *message;  // the first compile error, or "none"
};

TEST(HostileText, EndsWithACompileErrorOrCompiles) {
    // Each of the constructs repeated 1300 times below nests one level deeper per repetition. The
    // compiler must stop at its own bound with a message; without one, a recursive descent would
    // go on until the stack is used up.
    const std::string deep = "f(x[3], a[0]) { f = " + repeat("( ", 1300) + "1" + repeat(" )", 1300) + "; }";
    const std::string signs = "f(x[3], a[0]) { f = " + repeat("- ", 1300) + "1; }";
    // A flat sum counts as nesting too: its 100000 additions are refused although no parenthesis
    // is open. The 1001 additions in long_line.kv further down still load, so the bound for such a
    // chain lies somewhere between the two.
    const std::string sum = "f(x[3], a[0]) { f = 1" + repeat(" + 1", 100000) + "; }";
    const std::string ifs = "f(x[3], a[0]) { s = 0; " + repeat("if 1 > 0 then ", 1300) + "s = 1;" +
                            repeat(" endif;", 1300) + " f = s; }";
    const std::string loops = "f(x[3], a[0]) { s = 0; " + repeat("while s > 1 loop ", 1300) + "s = 1;" +
                              repeat(" endloop;", 1300) + " f = s; }";
    const std::string nots = "f(x[3], a[0]) { if " + repeat("not ", 1300) + "1 > 0 then endif; f = 1; }";
    const std::string calls = "g(x[3], a[0]) { g = x[1]; }\nf(x[3], a[0]) { f = " + repeat("sqrt( ", 1300) + "g(x, a)" +
                              repeat(" )", 1300) + "; }";
    // Statements that follow each other do not nest, so the same large count that is refused in
    // the sum must compile here.
    const std::string statements = "f(x[3], a[0]) { s = 0; " + repeat("s = s + 1; ", 100000) + "f = s; }";
    // Numbers too large for a double are no compile error as literals: 1 followed by 400 zeros is
    // accepted, and the run tests below show that 1e400 becomes infinity. As the size of an array,
    // however, 1e400 and 1e12 must be refused while compiling, before anything is allocated for
    // them. An x of size 0 is allowed.
    const TextCase cases[] = {
        {"nested parentheses", deep, MSG_TOO_DEEPLY_NESTED},
        {"nested signs", signs, MSG_TOO_DEEPLY_NESTED},
        {"a sum of 100001 terms", sum, MSG_TOO_DEEPLY_NESTED},
        {"nested if", ifs, MSG_TOO_DEEPLY_NESTED},
        {"nested while", loops, MSG_TOO_DEEPLY_NESTED},
        {"a chain of not", nots, MSG_TOO_DEEPLY_NESTED},
        {"nested built-in calls", calls, MSG_TOO_DEEPLY_NESTED},
        {"100000 statements", statements, "none"},
        {"a name of 300 characters", "f(x[3], a[0]) { " + repeat("q", 300) + " = 1; f = 1; }", MSG_IDENTIFIER_TOO_LONG},
        {"a comment of 100000 characters", "--" + repeat("c", 100000) + "\nf(x[3], a[0]) { f = 1; }",
         MSG_LEXEM_TOO_LONG},
        {"a line of 100000 blanks", repeat(" ", 100000) + "f(x[3], a[0]) { f = 1; }", "none"},
        {"a literal of 400 digits", "f(x[3], a[0]) { f = 1" + repeat("0", 400) + "; }", "none"},
        {"a fraction of 400 digits", "f(x[3], a[0]) { f = 0." + repeat("3", 400) + "; }", "none"},
        {"an exponent of 30 digits", "f(x[3], a[0]) { f = 1e" + repeat("9", 30) + " + 1e-" + repeat("9", 30) + "; }",
         "none"},
        {"a byte above 127", "f(x[3], a[0]) { f = 1 \xC3\xA9 2; }", MSG_UNKNOWN_LEXEM},
        {"byte 255", "\xFF", MSG_UNKNOWN_LEXEM},
        {"a carriage return", "f(x[3], a[0]) {\r f = 1; }", MSG_UNKNOWN_LEXEM},
        {"x of 1e12 elements", "f(x[1e12], a[0]) { f = 1; }", MSG_ARRAY_TOO_LARGE},
        {"a of infinitely many", "f(x[3], a[1e400]) { f = 1; }", MSG_ARRAY_TOO_LARGE},
        {"a local array of 1e12", "f(x[3], a[0]) { array c[1e12]; f = 1; }", MSG_ARRAY_TOO_LARGE},
        {"parameters of 2^24 each", "f(x[16777216], a[16777216]) { f = 1; }", MSG_ARRAY_TOO_LARGE},
        {"an empty x", "f(x[0], a[0]) { f = 1; }", "none"},
        {"a size below one half", "f(x[0.4], a[0]) { array c[0.4]; f = 1; }", MSG_ARRAY_SIZE_NOT_POSITIVE},
    };
    for (const TextCase &c : cases) EXPECT_EQ(first_message(c.text), c.message) << c.what;
}

// Runs the last body of text at the point (1, 2, 3) under a work budget.
RunResult run_last(const std::string &text, int64_t budget = 100000) {
    Compiled c(text);
    EXPECT_EQ(c.first_error(), "none") << text;
    // The check above does not stop the test, so a text without a body must not reach run. The
    // failed result returned here carries a message that matches no expected outcome, and the
    // remaining cases still run.
    if (!c.last()) return RunResult{0, 0.0, {"(no body)", 0, 0}, {}, {}};
    // work_budget is shared with the executor, which counts it down. It is therefore set right
    // before the run and put back to UNLIMITED_WORK right after, or a later run in this process
    // would start with whatever this one left.
    work_budget = budget;
    RunResult r = run(c.last(), {1, 2, 3});
    work_budget = UNLIMITED_WORK;
    return r;
}

// The outcome as text: the value, or the run-time message.
std::string outcome(const RunResult &r) {
    if (!r.ok) return r.error.message ? r.error.message : "(no message)";
    // Values that are not finite get fixed spellings, since printf may put a sign before a NaN and
    // the tables compare text exactly.
    if (std::isnan(r.value)) return "nan";
    if (std::isinf(r.value)) return r.value > 0 ? "inf" : "-inf";
    char text[64];
    // Seventeen significant digits tell any two different doubles apart, while whole numbers stay
    // short: 2147483648 prints as just that, without a decimal point.
    std::snprintf(text, sizeof text, "%.17g", r.value);
    return text;
}

struct RunCase {
    const char *statements;  // before the final assignment of f(x[3], a[1])
    const char *expression;  // the value of f
    const char *expected;    // outcome()
};

// The table fixes some results that are easy to misjudge. mod gives the whole quotient, cut
// towards zero: mod(7, - 2) is -3, from -3.5. mod(- 2147483648, - 1) is 2147483648, one more than
// a 32-bit integer holds, so the division must not be done in that width. A divisor of 0.4 counts
// as zero for mod, and plain division already refuses 1e-7.
TEST(HostileRun, EndsWithARunTimeErrorOrADefinedValue) {
    // Indices have to be checked while they are still doubles, because in C++ converting a NaN or
    // a value beyond the integer's range is undefined. Powers take two paths: 1 ^ 2147483647 uses
    // up the budget of 100000 although its value is plainly 1, so whole exponents cost work step
    // by step, while 2 ^ 1e300 gives infinity without spending it. An empty endless loop must also
    // end, so a pass costs work even with no statement in it.
    const RunCase cases[] = {
        {"", "x[1e12]", MSG_INDEX_OUT_OF_RANGE},
        {"", "x[-1e12]", MSG_INDEX_OUT_OF_RANGE},
        {"", "x[1e300]", MSG_INDEX_OUT_OF_RANGE},
        {"", "x[1e400]", MSG_INDEX_OUT_OF_RANGE},
        {"n = 1e400 - 1e400;", "x[n]", MSG_INDEX_OUT_OF_RANGE},
        {"array c[2]; n = 1e400 - 1e400; c[n] = 1;", "1", MSG_INDEX_OUT_OF_RANGE},
        {"array c[2]; c[1e300] = 1;", "1", MSG_INDEX_OUT_OF_RANGE},
        {"array c[2]; c[2147483648] = 1;", "1", MSG_INDEX_OUT_OF_RANGE},
        {"", "x[2147483647.5]", MSG_INDEX_OUT_OF_RANGE},
        {"", "a[2]", MSG_INDEX_OUT_OF_RANGE},
        {"", "mod(5, 0)", MSG_DIVISION_BY_ZERO},
        {"", "mod(5, 0.4)", MSG_DIVISION_BY_ZERO},
        {"", "mod(5, 1e300)", MSG_DIVISION_BY_ZERO},
        {"", "mod(1e300, 2)", MSG_DIVISION_BY_ZERO},
        {"n = 1e400 - 1e400;", "mod(n, 2)", MSG_DIVISION_BY_ZERO},
        {"", "mod(- 2147483648, - 1)", "2147483648"},
        {"", "mod(7, - 2)", "-3"},
        {"", "1 / 0", MSG_DIVISION_BY_ZERO},
        {"", "1 / 1e-7", MSG_DIVISION_BY_ZERO},
        {"", "1e400", "inf"},
        {"", "- 1e400", "-inf"},
        {"", "1e-400", "0"},
        {"", "1e300 * 1e300", "inf"},
        {"", "1e400 - 1e400", "nan"},
        {"", "0 ^ 0", MSG_ZERO_POWER_BASE},
        {"", "0 ^ - 1", MSG_ZERO_POWER_BASE},
        {"", "(- 8) ^ 0.5", MSG_NEGATIVE_POWER_BASE},
        {"", "2 ^ 1e300", "inf"},
        {"", "2 ^ - 1e300", "0"},
        {"", "1 ^ 2147483647", MSG_WORK_BUDGET_EXHAUSTED},
        {"n = 1e400 - 1e400;", "2 ^ n", "nan"},
        {"", "1e400 ^ 2", "inf"},
        {"", "sqrt(- 1e-300)", MSG_NEGATIVE_SQRT},
        {"", "log(0)", MSG_NEGATIVE_LOG},
        {"", "logd(- 1e400)", MSG_NEGATIVE_LOG},
        {"", "asin(1e400)", MSG_ARGUMENT_RANGE},
        {"", "tan(1e400)", "nan"},
        {"", "exp(1e300)", "inf"},
        {"", "1e400 & 1", "nan"},
        {"", "1e300 | 1e300", "inf"},
        {"while 1 > 0 loop endloop;", "1", MSG_WORK_BUDGET_EXHAUSTED},
        {"s = 0; while s < 1e300 loop s = s + 1; endloop;", "s", MSG_WORK_BUDGET_EXHAUSTED},
    };
    for (const RunCase &c : cases) {
        // The statements and the expression are pasted into one body, so an array declaration must
        // come first in the statements.
        const std::string text = std::string("f(x[3], a[1]) { ") + c.statements + " f = " + c.expression + "; }";
        EXPECT_EQ(outcome(run_last(text)), c.expected) << text;
    }
}

// The values that must not break anything: not a number, both infinities,
// the extremes of the doubles, and 0.
std::vector<std::string> special_values() {
    // The values are program text, not doubles, because they are pasted into a model. NaN has to
    // be computed as infinity minus infinity. 2147483648 is one more than the largest 32-bit
    // integer. The run count checked at the end of the next test relies on there being nine
    // entries.
    return {"1e400 - 1e400", "1e400", "- 1e400", "1e300", "- 1e300", "1e-300", "0", "2147483648", "- 0.5"};
}

// A call of built-in `entry` whose scalars are all s and whose arrays are
// all the array named `array`, except its first array argument, which is
// `point` (for the primitives the point or the array they transform).
std::string call_of(const BuiltinEntry &entry, const std::string &point, const std::string &array) {
    // For kvsphere, which takes two arrays and a scalar, the point "q" and the array "c" give
    // "kvsphere(q, c, s)". The names must be declared by the text the call is pasted into.
    std::string call = std::string(entry.name) + "(";
    bool first_array = true;
    for (int32_t k = 0; k < entry.arg_count; k++) {
        if (k) call += ", ";
        if (entry.arg_kinds[k] != ARG_ARRAY) {
            call += "s";
        } else {
            call += first_array ? point : array;
            first_array = false;
        }
    }
    return call + ")";
}

// Every built-in with every special value in each scalar and in every
// element of its arrays, the arrays of 1, 3 and 12 elements, and the point
// of 1 or 3 elements. No run may crash or read outside its arrays; each
// ends with a run-time error or a value.
TEST(HostileRun, EveryBuiltinTakesNonFiniteValuesEverywhere) {
    int runs = 0;
    for (int32_t i = 0; i < BUILTIN_COUNT; i++) {
        const BuiltinEntry &entry = BuiltinTable[i];
        for (const std::string &value : special_values()) {
            for (int size : {1, 3, 12}) {
                // p has three elements and q only one, so each built-in also meets a point that is
                // too short. p[2] stays at 0.5, which mixes an ordinary coordinate with the
                // special ones.
                for (const char *point : {"p", "q"}) {
                    // Arrays get the value element by element: no literal is
                    // not a number.
                    const std::string fill = "i = 1; while i <= " + std::to_string(size) +
                                             " loop c[i] = s; i = i + 1; endloop; p[1] = s; p[2] = 0.5; p[3] = s;"
                                             " q[1] = s; ";
                    const std::string text = "f(x[3], a[1]) { array c[" + std::to_string(size) +
                                             "], p[3], q[1]; s = " + value + "; " + fill +
                                             "f = " + call_of(entry, point, "c") + "; }";
                    RunResult r = run_last(text);
                    if (!r.ok) {
                        // Which outcome a built-in chooses is left open here; a failed run only
                        // has to say why.
                        EXPECT_NE(r.error.message, nullptr) << text;
                    }
                    runs++;
                }
            }
        }
    }
    // Guards against a loop that silently covers less: nine values, three array sizes and two
    // points make 54 runs for each built-in.
    EXPECT_EQ(runs, BUILTIN_COUNT * 9 * 3 * 2);
}

TEST(HostileRun, PrimitivesRejectPointsAndArraysOfTheWrongSize) {
    // A point of one element where three are expected.
    const std::vector<std::string> rejected = {
        "kvsphere(q, c, 1)",
        "kvblobby(q, c, c, c, c, c, 1)",
        "kvconvpoint(q, c, c, 1)",
        "kvconvline(q, c, c, c, 1)",
        "kvconvarc(q, c, c, c, c, c, c, 1)",
        "kvconvtriangle(q, c, c, 1)",
        "kvconvliner(q, c, c, 1)",
        "kvconvcurve(q, c, c, 1)",
        "kvconvmesh(q, c, c, c, 1)",
        "kvbeziervolume(q, 2, 2, 2, c, c)",
        "kvbsplinevolume(q, 2, 2, 2, 2, 2, 2, c, c)",
        "kvnurbsvolume(q, 2, 2, 2, 2, 2, 2, c, c, c)",
        "kvnoiseg(q, 1, 1, 1)",
        // Arrays of one element where many are expected.
        "kvconvpoint(x, q, c, 1)",
        "kvconvline(x, q, q, c, 1)",
        "kvconvtriangle(x, q, c, 1)",
        "kvconvcurve(x, q, c, 1)",
        "kvbezierpatch(x, 2, 2, q, c)",
        "kvbeziervolume(x, 2, 2, 2, q, c)",
        "kvbeziervolume(x, 2, 2, 2, b, q)",
        "kvbsplinevolume(x, 2, 2, 2, 2, 2, 2, b, q)",
        "kvnurbsvolume(x, 2, 2, 2, 2, 2, 2, b, q, c)",
        // Counts a Bezier direction cannot have, orders beyond every basis.
        "kvbeziervolume(x, 22, 1, 1, b, c)",
        "kvbezierpatch(x, 1e300, 1, b, c)",
        "kvbsplinevolume(x, 2, 2, 2, 22, 2, 2, b, c)",
        "kvbsplinevolume(x, 2147483647, 2147483647, 2147483647, 2, 2, 2, b, c)",
        "kvnurbsvolume(x, 2, 2, 2, 2, 2, 0.5, b, c, c)",
    };
    // In these texts q has one element, c three and b six, so the length of each argument can be
    // read from its name. The counts matter as well: 2147483647 taken three times as a factor is
    // about 2 to the power 93, beyond even 64 bits, so a size check that multiplies first and
    // compares afterwards could wrap round and accept it.
    for (const std::string &call : rejected) {
        const std::string text =
            "f(x[3], a[1]) { array c[3], q[1], b[6]; c = [1, 2, 3]; q = [1]; b = [-1, -1, -1, 1, 1, 1]; f = " + call +
            "; }";
        // A rejected primitive is not a failed run: it succeeds with BAD_ARGUMENT_VALUE as its
        // value. Passing a hand-made success through outcome() formats the expected number in the
        // same way as the actual one.
        EXPECT_EQ(outcome(run_last(text)), outcome(RunResult{1, BAD_ARGUMENT_VALUE, {}, {}, {}})) << call;
    }
}

TEST(HostileRun, MeshVertexNumbersOutOfRangeAreRejected) {
    // Vertex numbers count from 1, and the nine numbers in v make three vertices, so 0 and 4 lie
    // just outside on either side. Fractions are cut off before the check: 0.5 becomes 0 and is
    // refused.
    for (const char *face : {"0, 1, 2", "1, 2, 4", "- 1, 1, 2", "1, 2, 1e300", "1, 2, 2147483648", "1, 2, 0.5"}) {
        const std::string text = std::string(
                                     "f(x[3], a[1]) { array v[9], t[3], s[1]; v = [0, 0, 0, 1, 0, 0, 0, 1, 0];"
                                     " t = [") +
                                 face + "]; s = [1]; f = kvconvmesh(x, v, t, s, 0.2); }";
        EXPECT_EQ(outcome(run_last(text)), outcome(RunResult{1, BAD_ARGUMENT_VALUE, {}, {}, {}})) << face;
    }
    // The same mesh with valid numbers must be accepted, which shows that the refusals above come
    // from the face and not from another argument.
    RunResult fine = run_last(
        "f(x[3], a[1]) { array v[9], t[3], s[1]; v = [0, 0, 0, 1, 0, 0, 0, 1, 0];"
        " t = [1, 2, 3.9]; s = [1]; f = kvconvmesh(x, v, t, s, 0.2); }");
    EXPECT_EQ(fine.ok, 1);
    EXPECT_NE(fine.value, BAD_ARGUMENT_VALUE) << "3.9 is vertex 3";
    // Not a number as a vertex number.
    EXPECT_EQ(outcome(run_last("f(x[3], a[1]) { array v[9], t[3], s[1]; v = [0, 0, 0, 1, 0, 0, 0, 1, 0];"
                               " t = [1, 2, 3]; s = [1]; t[3] = 1e400 - 1e400; f = kvconvmesh(x, v, t, s, 0.2); }")),
              outcome(RunResult{1, BAD_ARGUMENT_VALUE, {}, {}, {}}));
}

// Files and load lines through the exports.
class HostileHost : public HostTest {
protected:
    // initialize's report for a load line, "(loaded)" on success.
    std::string load(const std::string &line) {
        // Removes the report of an earlier load, so that an old message cannot pass for this
        // line's.
        std::remove("Korvatel.err");
        // Starts at neither of the values initialize returns, so a result that was never stored is
        // not mistaken for success.
        double result = -1;
        HostFunctionRecord *record = start(line, {}, &result);
        // The return value and the state have to agree: 0 comes with a state, anything else leaves
        // the record without one.
        if (result == 0.0) {
            EXPECT_NE(record->state, nullptr);
            return "(loaded)";
        }
        EXPECT_EQ(record->state, nullptr);
        return report();
    }
};

TEST_F(HostileHost, FilesThatAreNoModels) {
    const std::string ball = "f(x[3], a[0]) { f = 1 - x[1] * x[1]; }\n";
    // The length 26 is given because the text starts with a NUL, at which a string built from the
    // bare literal would end, leaving it empty. It counts that NUL and the final newline, so it
    // must change with the text.
    write_file("nul.kv", ball + std::string("\0g(x[3], a[0]) { g = 1; }\n", 26));
    write_file("nul_first.kv", std::string("\0", 1) + ball);
    write_file("high.kv", "f(x[3], a[0]) {\n f = 1;\n}\n\x80\xFF\n");
    write_file("long_line.kv",
               "f(x[3], a[0]) { f = 0" + repeat(" + 0", 1000) + " + 1; }" + repeat(" ", 1000000) + "\n");
    // The error stands behind a million blanks on the second line, so the line count must survive
    // a line of that length.
    write_file("long_bad.kv", "\n" + repeat(" ", 1000000) + "@\n");
    write_file("empty.kv", "");
    ASSERT_EQ(mkdir("folder.kv", 0700), 0);
    // A link to itself cannot be resolved, and the next one points to a file that does not exist;
    // opening either fails, each with a different system error.
    ASSERT_EQ(symlink("loop.kv", "loop.kv"), 0);
    ASSERT_EQ(symlink("nowhere.kv", "dangling.kv"), 0);
    const std::string tail = " kv_object=f x=1 y=2 z=3";
    // Folders and devices must be refused as files that cannot be loaded. /dev/zero matters most,
    // since it never reaches an end and a loader reading up to the end would not return. In the
    // two library cases the program file is good, so the report can only come from the library,
    // and its wording must say so.
    const struct {
        std::string line;
        std::string report;
    } cases[] = {
        // The text ends at its first NUL: what follows is never read.
        {"kv_program=nul.kv" + tail, "(loaded)"},
        {"kv_program=nul.kv kv_object=g x=1 y=2 z=3", "Object not found in the Korvatel input file\n Object: g\n"},
        {"kv_program=nul_first.kv" + tail, "Object not found in the Korvatel input file\n Object: f\n"},
        {"kv_program=high.kv" + tail, "Syntax error in Korvatel input file\n Line: 4\n"},
        {"kv_program=long_line.kv" + tail, "(loaded)"},
        {"kv_program=long_bad.kv" + tail, "Syntax error in Korvatel input file\n Line: 2\n"},
        {"kv_program=empty.kv" + tail, "Object not found in the Korvatel input file\n Object: f\n"},
        {"kv_program=missing.kv" + tail, "Can not load Korvatel input file\n File: missing.kv\n"},
        {"kv_program=folder.kv" + tail, "Can not load Korvatel input file\n File: folder.kv\n"},
        {"kv_program=/" + tail, "Can not load Korvatel input file\n File: /\n"},
        {"kv_program=loop.kv" + tail, "Can not load Korvatel input file\n File: loop.kv\n"},
        {"kv_program=dangling.kv" + tail, "Can not load Korvatel input file\n File: dangling.kv\n"},
        {"kv_program=/dev/null" + tail, "Can not load Korvatel input file\n File: /dev/null\n"},
        {"kv_program=/dev/zero" + tail, "Can not load Korvatel input file\n File: /dev/zero\n"},
        {"kv_library=folder.kv kv_program=nul.kv" + tail, "Can not load Korvatel library file\n File: folder.kv\n"},
        {"kv_library=high.kv kv_program=nul.kv" + tail, "Syntax error in Korvatel library file\n Line: 4\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(load(c.line), c.report) << c.line;
}

// Found by review: opening a named pipe waited for a writer, so a line
// naming one hung the host for ever.
TEST_F(HostileHost, ANamedPipeIsNoModelFile) {
    ASSERT_EQ(mkfifo("pipe.kv", 0600), 0);
    // Should a load wait for a writer after all, a writer comes once the
    // loads have had ten seconds, and finds the reader still waiting: the
    // test then fails on that instead of hanging. A load that refuses the
    // pipe holds it open for an instant at most, never that long.
    std::atomic<bool> done{false}, rescued{false};
    // The thread holds references to both flags, so it has to be joined before they go out of
    // scope.
    std::thread writer([&done, &rescued] {
        const auto start = std::chrono::steady_clock::now();
        while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) usleep(10000);
        // Goes on after a first rescue, because each of the two loads below could wait in turn.
        while (!done) {
            // Without O_NONBLOCK this open would itself wait for a reader; with it, the call fails
            // at once while nobody has the pipe open for reading.
            const int descriptor = open("pipe.kv", O_WRONLY | O_NONBLOCK);  // only while a reader waits
            if (descriptor >= 0) {
                rescued = true;
                // Closing the only writer gives the reader an end of file, so a load that got past
                // its open does not hang in the read instead.
                close(descriptor);
            }
            usleep(10000);
        }
    });
    EXPECT_EQ(load("kv_program=pipe.kv kv_object=f x=1 y=2 z=3"), "Can not load Korvatel input file\n File: pipe.kv\n");
    EXPECT_EQ(load("kv_library=pipe.kv kv_program=pipe.kv kv_object=f x=1 y=2 z=3"),
              "Can not load Korvatel library file\n File: pipe.kv\n");
    // Must come before the join, or the thread would never leave its loop. The checks since its
    // start are EXPECTs for a reason: a failed ASSERT would return without joining, and destroying
    // a thread that is still joinable ends the whole program.
    done = true;
    writer.join();
    EXPECT_FALSE(rescued) << "a load waited for a writer of the pipe";
}

TEST_F(HostileHost, AnUnreadableFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write_file("locked.kv", "f(x[3], a[0]) { f = 1; }\n");
    ASSERT_EQ(chmod("locked.kv", 0), 0);
    EXPECT_EQ(load("kv_program=locked.kv kv_object=f x=1 y=2 z=3"),
              "Can not load Korvatel input file\n File: locked.kv\n");
}

TEST_F(HostileHost, LongSpecificationLines) {
    write_file("m.kv", "f(x[3], a[0]) { f = 1; }\n");
    const std::string tail = " kv_object=f x=1 y=2 z=3";
    // A value may have 511 characters but not 512: the shorter name gets as far as the file system
    // and fails there, the longer one already makes the line wrong. The nines show the same split:
    // 500 digits pass as a number and are then out of range, 10000 are refused with the line.
    // Blanks, commas and tabs separate the items in any amount, but a newline at the end does not.
    const struct {
        std::string line;
        std::string report;
    } cases[] = {
        {repeat("k", 10000) + "=1" + tail, "Wrong Korvatel specification line\n"},
        {"kv_program=" + repeat("m", 10000) + tail, "Wrong Korvatel specification line\n"},
        {"kv_program=" + repeat("m", 511) + tail,
         "Can not load Korvatel input file\n File: " + repeat("m", 511) + "\n"},
        {"kv_program=" + repeat("m", 512) + tail, "Wrong Korvatel specification line\n"},
        {repeat(" ,\t", 3333) + "kv_program=m.kv" + tail, "(loaded)"},
        {"kv_program=m.kv" + tail + repeat(" ", 10000), "(loaded)"},
        {"kv_program=m.kv kv_object=f x=" + repeat("9", 10000) + " y=2 z=3", "Wrong Korvatel specification line\n"},
        {"kv_program=m.kv kv_object=f x=" + repeat("9", 500) + " y=2 z=3",
         "X, Y, Z must be unique and in range from 1 to the dimension of X for the selected object\n"},
        {"kv_program=m.kv kv_object=" + repeat("f", 511) + " x=1 y=2 z=3",
         "Object not found in the Korvatel input file\n Object: " + repeat("f", 511) + "\n"},
        {repeat("kv_program=m.kv ", 625), "Wrong Korvatel specification line\n"},
        {std::string("kv_program=m.kv\xFF") + tail, "Wrong Korvatel specification line\n"},
        {"kv_program=m.kv" + tail + "\n", "Wrong Korvatel specification line\n"},
    };
    // Cuts the line in the failure message, since some run to 10000 characters.
    for (const auto &c : cases) EXPECT_EQ(load(c.line), c.report) << c.line.substr(0, 80);
}

TEST_F(HostileHost, PointsThatAreNotNumbers) {
    // The second term adds nothing for ordinary points, but it makes a coordinate serve as an
    // index, so a bad x[2] becomes a run-time error and not just a strange value.
    write_file("m.kv", "f(x[3], a[0]) { array c[3]; c = [0, 0, 0]; f = kvsphere(x, c, 1) + 0 * x[x[2]]; }\n");
    HostFunctionRecord *record = start("kv_program=m.kv kv_object=f x=1 y=2 z=3");
    ASSERT_NE(record->state, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(at(record, 0, nan, 0), -1e100) << "x[x[2]] with x[2] not a number";
    EXPECT_EQ(at(record, 0, 1e300, 0), -1e100);
    // Here x[2] = 1 is a valid index and selects x[1], which is NaN, and 0 * NaN is still NaN. The
    // run succeeds, so the value is passed on and not replaced by -1e100.
    EXPECT_TRUE(std::isnan(at(record, nan, 1, 0)));
    // The index selects x[1] = 0, so the second term stays 0 and the infinite distance to the
    // sphere comes through as minus infinity.
    EXPECT_EQ(at(record, 0, 1, inf), -inf);
    EXPECT_EQ(at(record, 0, 1, 0), 0) << "the state stays usable";
}

TEST_F(HostileHost, RecordsWithoutLineOrParameters) {
    write_file("m.kv", "f(x[3], a[2]) { f = 1; }\n");
    // The empty braces leave every pointer in the record null, the specification line included. It
    // must be reported like any other wrong line, with no state left behind.
    HostFunctionRecord without_line{};
    EXPECT_EQ(initialize(&without_line), 1.0);
    EXPECT_EQ(without_line.state, nullptr);
    EXPECT_EQ(report(), "Wrong Korvatel specification line\n");
    EXPECT_EQ(initialize(nullptr), 1.0);

    // No parameter values: a counts as assigned, with whatever it holds.
    HostFunctionRecord without_parameters{};
    without_parameters.spec_line = "kv_program=m.kv kv_object=f x=1 y=2 z=3";
    ASSERT_EQ(initialize(&without_parameters), 0.0) << report();
    HostEvalRecord eval{};
    eval.function_record = &without_parameters;
    const double point[3] = {1, 2, 3};
    // The body declares a[2] but never reads it, so the value is 1 whatever those two slots hold.
    EXPECT_EQ(Korvatel(&eval, point), 1);
    EXPECT_EQ(finish(&without_parameters), 0.0);
    EXPECT_EQ(Korvatel(&eval, point), -1e100) << "finished: no state any more";
    EXPECT_EQ(finish(nullptr), 0.0);
}

}  // namespace
