// initialize end to end through the exports: the load line, files,
// compile errors, object selection, parameters and coordinate slots, and
// every message of the report with its exact text.
#include "plugin/loader.h"

#include <dlfcn.h>
#include <malloc.h>

#include "engine/code/memory.h"
#include "support/host_fixture.h"

namespace {

// Positive inside the ball, zero on its surface and negative outside, with a[1] as the radius.
// With x[3] in front of it, a[1] is the fourth host parameter. The array c takes no part in the
// value.
const char *const BALL =
    "ball(x[3], a[1]) {\n  array c[3];\n  c = [0, 0, 0];\n"
    "  ball = a[1] * a[1] - x[1] * x[1] - x[2] * x[2] - x[3] * x[3];\n}\n";

// The tests write model files, load them with start or initialize, evaluate points with at, and
// read the error text with report, which gives "(none)" when nothing was written.
class Loader : public HostTest {};

TEST_F(Loader, EvaluatesAModelAtManyPoints) {
    write_file("ball.kv", BALL);
    // Starts at -1, which is neither success (0) nor failure (1), so a result that was never set
    // cannot pass for either.
    double result = -1;
    HostFunctionRecord *record = start("kv_program=ball.kv kv_object=ball x=1 y=2 z=3", {0, 0, 0, 2}, &result);
    ASSERT_EQ(result, 0.0) << report();
    ASSERT_NE(record->state, nullptr);
    // The radius is 2, so the origin gives 4, the point (1, 1, 1) gives 4 - 3 = 1, and (2, 0, 0)
    // lies on the surface and gives 0.
    EXPECT_EQ(at(record, 0, 0, 0), 4);
    EXPECT_EQ(at(record, 1, 1, 1), 1);
    EXPECT_EQ(at(record, 2, 0, 0), 0);
    EXPECT_EQ(report(), "(none)");
}

struct ReportCase {
    const char *spec_line;
    const char *expected_report;
};

TEST_F(Loader, EveryFailureWritesItsOneMessage) {
    write_file("ball.kv", BALL);
    write_file("lib.kv", "g(x[3], a[0]) { g = 1; }\n");
    write_file("bad.kv", "f(x[3], a[0]) {\n\n\n\n\n\n  f = 1 +;\n}\n");
    write_file("badlib.kv", "g(x[3], a[0]) {\n g = ;\n}\n");
    write_file("empty.kv", "");
    const ReportCase cases[] = {
        {"kv_program=ball.kv kv_object=ball x=1 y=2 z=3 w=4", "Wrong Korvatel specification line\n"},
        {"kv_program=ball.kv kv_object=ball y=2 z=3", "X is absent\n"},
        {"kv_program=ball.kv kv_object=ball x=1 z=3", "Y is absent\n"},
        {"kv_program=ball.kv kv_object=ball x=1 y=2", "Z is absent\n"},
        {"kv_object=ball x=1 y=2 z=3", "File name is absent\n"},
        {"kv_program=ball.kv x=1 y=2 z=3", "Function name is absent\n"},
        {"kv_library=Missing.KV kv_program=ball.kv kv_object=ball x=1 y=2 z=3",
         "Can not load Korvatel library file\n File: missing.kv\n"},
        {"kv_library=badlib.kv kv_program=ball.kv kv_object=ball x=1 y=2 z=3",
         "Syntax error in Korvatel library file\n Line: 2\n"},
        {"kv_program=nothere.kv kv_object=ball x=1 y=2 z=3", "Can not load Korvatel input file\n File: nothere.kv\n"},
        {"kv_program= x=1 y=2 z=3 kv_object=ball", "Wrong Korvatel specification line\n"},
        {"x=1 y=2 z=3 kv_object=ball kv_program=", "Can not load Korvatel input file\n File: \n"},
        {"kv_program=. kv_object=ball x=1 y=2 z=3", "Can not load Korvatel input file\n File: .\n"},
        {"kv_program=bad.kv kv_object=f x=1 y=2 z=3", "Syntax error in Korvatel input file\n Line: 7\n"},
        {"kv_program=ball.kv kv_object=Sphere x=1 y=2 z=3",
         "Object not found in the Korvatel input file\n Object: sphere\n"},
        {"kv_library=lib.kv kv_program=ball.kv kv_object=g x=1 y=2 z=3",
         "Object not found in the Korvatel input file\n Object: g\n"},
        {"kv_program=empty.kv kv_object=ball x=1 y=2 z=3",
         "Object not found in the Korvatel input file\n Object: ball\n"},
        {"kv_program=ball.kv kv_object=ball x=1 y=1 z=2",
         "X, Y, Z must be unique and in range from 1 to the dimension of X for the selected object\n"},
        {"kv_program=ball.kv kv_object=ball x=1 y=2 z=4",
         "X, Y, Z must be unique and in range from 1 to the dimension of X for the selected object\n"},
    };
    for (const ReportCase &c : cases) {
        // Without this, a case that wrote no report could match text left by the case before it.
        // On the first round there is no file yet, and the failed removal does no harm.
        std::remove("Korvatel.err");
        double result = -1;
        HostFunctionRecord *record = start(c.spec_line, {}, &result);
        EXPECT_EQ(result, 1.0) << c.spec_line;
        EXPECT_EQ(record->state, nullptr) << c.spec_line;
        EXPECT_EQ(report(), c.expected_report) << c.spec_line;
    }
}

// A successful load neither clears nor rewrites Korvatel.err, so a caller must judge by the
// returned value and not by whether the file exists.
TEST_F(Loader, ASuccessLeavesAnOldReportInPlace) {
    write_file("ball.kv", BALL);
    write_file("Korvatel.err", "old\n");
    double result = -1;
    start("kv_program=ball.kv kv_object=ball x=1 y=2 z=3", {}, &result);
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(report(), "old\n");
}

TEST_F(Loader, FailureLeavesTheHostsStateUntouched) {
    write_file("ball.kv", BALL);
    HostFunctionRecord record{};
    int marker = 0;
    // The state is set before the call, so initialize is called directly here. Loading fails
    // because the object is missing, and the pointer must come back unchanged instead of being
    // reset to null.
    record.state = &marker;
    record.spec_line = "kv_program=ball.kv kv_object=none x=1 y=2 z=3";
    EXPECT_EQ(initialize(&record), 1.0);
    EXPECT_EQ(record.state, &marker);
}

TEST_F(Loader, LibraryBodiesAreCalledAndModelBodiesHideThem) {
    write_file("lib.kv", "two(x[3], a[0]) { two = 2; }\nten(x[3], a[0]) { ten = 10; }\n");
    // The model defines its own ten, which must win over the library's: 2 + 100 = 102. Had the
    // library's body been called, the sum would be 12.
    write_file("model.kv",
               "ten(x[3], a[0]) { ten = 100; }\n"
               "f(x[3], a[0]) { f = two(x, a) + ten(x, a); }\n");
    double result = -1;
    HostFunctionRecord *record = start("kv_library=lib.kv kv_program=model.kv kv_object=f x=1 y=2 z=3", {}, &result);
    ASSERT_EQ(result, 0.0) << report();
    EXPECT_EQ(at(record, 0, 0, 0), 102);
}

TEST_F(Loader, WithoutALibraryOnlyTheModelsBodiesCanBeCalled) {
    write_file("model.kv", "f(x[3], a[0]) { f = two(x, a); }\n");
    double result = -1;
    start("kv_program=model.kv kv_object=f x=1 y=2 z=3", {}, &result);
    EXPECT_EQ(result, 1.0);
    // A call to an unknown body is found while compiling, so it is reported with its line and does
    // not wait for an evaluation.
    EXPECT_EQ(report(), "Syntax error in Korvatel input file\n Line: 1\n");
}

TEST_F(Loader, ParametersFillXThenAAndCoordinatesGoToTheirSlots) {
    // x[1] .. x[4] and a[1], a[2]: the point goes to x[2], x[3], x[1]; x[4]
    // and a keep the host's values.
    write_file("m.kv", "f(x[4], a[2]) { f = x[1] * 1000 + x[2] * 100 + x[3] * 10 + x[4] + a[1] / 10 + a[2] / 100; }\n");
    double result = -1;
    // The load line sends host x to x[2], y to x[3] and z to x[1]. The three 9s fill those same
    // slots first and must be overwritten by the point; 4 stays in x[4], and 5 and 6 go to a[1]
    // and a[2].
    HostFunctionRecord *record = start("kv_program=m.kv kv_object=f x=2 y=3 z=1", {9, 9, 9, 4, 5, 6}, &result);
    ASSERT_EQ(result, 0.0) << report();
    // For the point (1, 2, 3), x[1] is 3, x[2] is 1 and x[3] is 2, which gives 3124.56. Each digit
    // shows which slot a value reached.
    EXPECT_DOUBLE_EQ(at(record, 1, 2, 3), 3 * 1000 + 1 * 100 + 2 * 10 + 4 + 0.5 + 0.06);
}

TEST_F(Loader, OnlyTheFirstHundredParametersAreCopied) {
    write_file("m.kv", "f(x[3], a[117]) { f = a[97] + a[98]; }\n");
    std::vector<double> parameters(120);
    // Each parameter holds its own position counted from 1, so a value read back tells where it
    // came from. The three elements of x come first, which puts a[97] at position 3 + 97 = 100.
    for (int i = 0; i < 120; i++) parameters[i] = i + 1;
    double result = -1;
    HostFunctionRecord *record = start("kv_program=m.kv kv_object=f x=1 y=2 z=3", parameters, &result);
    ASSERT_EQ(result, 0.0) << report();
    // a[97] is parameter 100; a[98] would be parameter 101, never copied.
    EXPECT_EQ(at(record, 0, 0, 0), 100 + 0);
}

TEST_F(Loader, CarriageReturnLineFeedReadsLikeLineFeed) {
    write_file("crlf.kv", "f(x[3], a[0]) {\r\n  r = 1;\r\n  f = r + 1 +;\r\n}\r\n");
    double result = -1;
    start("kv_program=crlf.kv kv_object=f x=1 y=2 z=3", {}, &result);
    EXPECT_EQ(report(), "Syntax error in Korvatel input file\n Line: 3\n");
    // Rewrites the same file name, so the second load must read the new contents and succeed after
    // the earlier failure.
    write_file("crlf.kv", "f(x[3], a[0]) {\r\n  r = 1;\r\n  f = r + 1;\r\n}\r\n");
    HostFunctionRecord *record = start("kv_program=crlf.kv kv_object=f x=1 y=2 z=3", {}, &result);
    ASSERT_EQ(result, 0.0) << report();
    EXPECT_EQ(at(record, 0, 0, 0), 2);
}

TEST_F(Loader, RunTimeErrorGivesTheFailureValueThenTheNextPointEvaluates) {
    write_file("m.kv", "f(x[3], a[0]) { f = 1 / x[1]; }\n");
    double result = -1;
    HostFunctionRecord *record = start("kv_program=m.kv kv_object=f x=1 y=2 z=3", {}, &result);
    ASSERT_EQ(result, 0.0);
    // Division by zero at x[1] = 0 does not invalidate the model: this point yields -1e100, and
    // the next one gives 1 / 2.
    EXPECT_EQ(at(record, 0, 0, 0), -1e100);
    EXPECT_EQ(at(record, 2, 0, 0), 0.5);
}

TEST_F(Loader, ManyModelsSideBySide) {
    write_file("m.kv", "f(x[3], a[1]) { f = a[1] * x[1]; }\ng(x[3], a[0]) { g = -x[2]; }\n");
    std::vector<HostFunctionRecord *> records;
    for (int i = 0; i < 20; i++) {
        double result = -1;
        records.push_back(
            start(i % 2 ? "kv_program=m.kv kv_object=g x=1 y=2 z=3" : "kv_program=m.kv kv_object=f x=1 y=2 z=3",
                  {0, 0, 0, double(i)}, &result));
        ASSERT_EQ(result, 0.0);
    }
    // Evaluation waits until all twenty models are loaded, so data shared between them would show.
    // Even records compute 3 * i from their own parameter, and odd ones give -5 from x[2]; for
    // example, record 4 gives 12.
    for (int i = 0; i < 20; i++) EXPECT_EQ(at(records[i], 3, 5, 0), i % 2 ? -5.0 : 3.0 * i);
}

TEST_F(Loader, RepeatedCyclesDoNotGrowMemory) {
    write_file("m.kv", "g(x[3], a[0]) { g = 2; }\nf(x[3], a[0]) { array c[3]; c = [1, 2, 3]; f = g(x, a) + c[2]; }\n");
    const char *const good = "kv_program=m.kv kv_object=f x=1 y=2 z=3";
    const char *const bad = "kv_program=m.kv kv_object=none x=1 y=2 z=3";
    // The load lines of one cycle's initialize calls, each expected to
    // succeed or fail, then a point and finish.
    const struct {
        const char *what;
        std::vector<std::pair<const char *, double>> loads;
    } cases[] = {
        {"initialize, finish", {{good, 0.0}}},
        {"initialize twice on one record", {{good, 0.0}, {good, 0.0}}},
        {"a failed initialize over a state", {{good, 0.0}, {bad, 1.0}}},
    };
    for (const auto &c : cases) {
        // Lives outside the cycle, so each cycle starts with the null state that finish left
        // behind.
        HostFunctionRecord record{};
        // Returns a bool instead of asserting inside, because the ASSERT macros need a function
        // that returns void. The caller asserts the result and stops at the first bad cycle.
        const auto cycle = [&] {
            for (const auto &[line, expected] : c.loads) {
                record.spec_line = line;
                if (initialize(&record) != expected) return false;
            }
            HostEvalRecord eval{};
            eval.function_record = &record;
            const double p[3] = {0, 0, 0};
            // g gives 2 and c[2] is 2, so the value is 4. In the third case this also proves that
            // the model loaded first still works after the failed initialize.
            const double value = Korvatel(&eval, p);
            finish(&record);
            return value == 4 && record.state == nullptr;
        };
        // A leak grows the heap in every span of cycles alike; what the
        // library and the allocator take once, as the first cycles settle,
        // shows in one span at most. So the heap must stay flat over one of
        // three spans.
        constexpr int SPANS = 3, CYCLES = 3300;
        constexpr long SLACK = 4096;  // bytes: a leak of one block a cycle is 100 KB a span
        for (int i = 0; i < 100; i++) ASSERT_TRUE(cycle()) << c.what << "\n" << report();
        long grown[SPANS];
        long flattest = 0;
        for (int span = 0; span < SPANS; span++) {
            const long before = static_cast<long>(mallinfo2().uordblks);
            for (int i = 0; i < CYCLES; i++) ASSERT_TRUE(cycle()) << c.what << "\n" << report();
            // The byte counts are unsigned, so they are cast before subtracting; a span in which
            // the heap shrinks then gives a negative number.
            grown[span] = static_cast<long>(mallinfo2().uordblks) - before;
            // The first span seeds the minimum. Starting from 0 alone would hide steady growth,
            // since no positive figure could replace it. Growth of 5000, 0 and 0 bytes gives 0 and
            // passes, while 100000 in each span fails.
            if (span == 0 || grown[span] < flattest) flattest = grown[span];
        }
        EXPECT_LE(flattest, SLACK) << c.what << ": heap in use grew by " << grown[0] << ", " << grown[1] << " and "
                                   << grown[2] << " bytes over three spans of " << CYCLES << " cycles";
    }
}

// Walks the n-th allocation failing through a whole load: every step fails
// cleanly with its message until the load succeeds.
TEST_F(Loader, EveryAllocationFailureIsReportedAndReleased) {
    write_file("lib.kv", "two(x[3], a[1]) { array c[2]; c = [1, 1]; two = c[1] + c[2] + a[1]; }\n");
    write_file("m.kv",
               "f(x[3], a[1]) {\n  array p[3];\n  p = [1, 2, 3];\n  s = 0;\n  i = 1;\n"
               "  while i <= 3 loop s = s + p[i]; i = i + 1; endloop;\n"
               "  if s > 5 then s = s + two(x, a); endif;\n  f = s;\n}\n");
    const std::vector<double> parameters = {0, 0, 0, 1};
    // The order matters: a text's index is its phase, and the phases may only move forward as
    // later allocations fail.
    const std::string allowed[] = {"(none)", "Wrong Korvatel specification line\n",
                                   "Do not enough memory for parsing\n", "Memory allocation error\n"};
    int phase = 0;
    int n = 1;
    for (;; n++) {
        // Bounds the walk in case the load never succeeds.
        ASSERT_LT(n, 100000);
        std::remove("Korvatel.err");
        HostFunctionRecord record{};
        record.spec_line = "kv_library=lib.kv kv_program=m.kv kv_object=f x=1 y=2 z=3";
        record.parameters = parameters.data();
        kv_alloc_fail_at(n);
        const double result = initialize(&record);
        // Disarmed before anything else runs, so that the evaluation, finish and the next round
        // are not hit by the injected failure.
        kv_alloc_fail_at(0);
        // Once n is larger than the number of allocations the load makes, nothing fails. The loop
        // then adds 1 + 2 + 3 = 6, which exceeds 5, so two adds 1 + 1 + 1 = 3.
        if (result == 0.0) {
            EXPECT_EQ(at(&record, 0, 0, 0), 6 + 3);
            finish(&record);
            break;
        }
        EXPECT_EQ(result, 1.0);
        EXPECT_EQ(record.state, nullptr);
        const std::string text = report();
        int p = 0;
        while (p < 4 && allowed[p] != text) p++;
        ASSERT_LT(p, 4) << "allocation " << n << ": " << text;
        // After a parsing failure, a larger n may give the same text or the memory error, but not
        // the load line message or "(none)" again.
        EXPECT_GE(p, phase) << "allocation " << n << ": the steps fail in their order";
        phase = p;
    }
    EXPECT_EQ(phase, 3) << "the walk reached the linking step";
    EXPECT_GT(n, 10);
}

TEST_F(Loader, TheSharedLibraryLoadsAModel) {
    write_file("ball.kv", BALL);
    // RTLD_NOW resolves the library's functions at once, so an undefined one fails here and not in
    // a later call. RTLD_LOCAL keeps its symbols from serving other libraries.
    void *library = dlopen(KORVATEL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Init = double (*)(HostFunctionRecord *);
    using Eval = double (*)(HostEvalRecord *, const double *);
    // The calls go through looked-up pointers, so they run the shared library's own code. dlsym
    // needs the exact exported names, and finish can use the Init type because it has the same
    // signature.
    Init init = reinterpret_cast<Init>(dlsym(library, "initialize"));
    Eval eval_at = reinterpret_cast<Eval>(dlsym(library, "Korvatel"));
    Init done = reinterpret_cast<Init>(dlsym(library, "finish"));
    ASSERT_TRUE(init && eval_at && done);
    const double parameters[4] = {0, 0, 0, 3};
    HostFunctionRecord record{};
    record.spec_line = "kv_program=ball.kv kv_object=ball x=1 y=2 z=3";
    record.parameters = parameters;
    ASSERT_EQ(init(&record), 0.0) << report();
    HostEvalRecord eval{};
    eval.function_record = &record;
    const double p[3] = {1, 2, 2};
    // The point (1, 2, 2) is at distance 3, equal to the radius: 9 - 1 - 4 - 4 = 0.
    EXPECT_EQ(eval_at(&eval, p), 0);
    EXPECT_EQ(done(&record), 0.0);
    EXPECT_EQ(record.state, nullptr);
    // Unloading comes last, because finish runs code inside the library.
    dlclose(library);
}

}  // namespace
