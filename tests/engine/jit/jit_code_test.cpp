// The machine-code compiler beyond the bit-for-bit comparisons of
// fast_code_test.cpp (compiled into this program too, with the machine
// code among the executors): bodies it leaves to the fast executor, the
// bodies it calls without inlining them, the space transformations it
// writes out inline, and no code left when it runs out of heap. Its pages and switch as the plug-in uses them are
// tested with the plug-in's state (tests/plugin/model_state_test.cpp).
#include <string>
#include <vector>

#include "engine/code/memory.h"
#include "engine/fast/fast_ops.h"
#include "engine/jit/jit_code.h"
#include "support/executors.h"
#include "support/shared_models.h"

namespace {

// Restores the compiler's switches whatever a test did with them.
struct Switches {
    ~Switches() {
        jit_set_enabled(1);
        jit_set_declined_operations(0);
    }
};

int32_t program_count(const Executors &runs) { return runs.compiled ? runs.compiled->program_count : 0; }

TEST(JitCode, LeavesTheBodiesWithAnOperationItDeclinesToTheFastExecutor) {
    if (!Executors::compiling()) GTEST_SKIP() << "no machine-code compiler in this build";
    Switches restore;
    // Each kind of operation declined in turn over the table of models:
    // a body holding it runs on the fast executor, called from the
    // compiled code of its caller, or the whole tree does when it is the
    // selected body; the results stay those of the reference.
    int partly = 0, wholly = 0;
    const std::vector<std::vector<double>> all = points();
    for (int32_t op = 0; op < FAST_OPCODE_COUNT; op++) {
        jit_set_declined_operations(uint64_t(1) << op);
        for (const char *text : MODELS) {
            Compiled compiled(text);
            ASSERT_EQ(compiled.errors.head, nullptr) << text;
            Executors runs(compiled.last(), {});
            ASSERT_NE(runs.fast, nullptr) << text;
            if (!runs.jit) {
                wholly++;
                continue;
            }
            if (runs.jit->compiled_bodies < program_count(runs)) partly++;
            for (const std::vector<double> &point : all)
                ASSERT_EQ(runs.compare(point.data()), "") << "declining " << op << ": " << text;
        }
    }
    EXPECT_GT(partly, 3);
    EXPECT_GT(wholly, 10);
}

TEST(JitCode, CallsTheBodiesItDoesNotInline) {
    if (!Executors::compiling()) GTEST_SKIP() << "no machine-code compiler in this build";
    // g is too long to inline: its function is called from f's and from
    // h's, which is inlined where f calls it; g calls k, inlined in it.
    std::string g = "g(x[3], a[2]) { s = k(x, a); i = 0; while i < 2 loop";
    for (int n = 0; n < 300; n++)
        g += " s = s + a[" + std::to_string(n % 2 + 1) + "] * x[" + std::to_string(n % 3 + 1) + "];";
    g += " i = i + 1; endloop; g = s / (x[1] + 2); }\n";
    const std::string text =
        "k(x[3], a[2]) { k = a[1] - x[2]; }\n" + g +
        "h(x[3], a[2]) { array b[2]; b[1] = a[2]; b[2] = x[3]; h = g(x, b) + g(x, a); }\n"
        "f(x[3], a[2]) { array p[2]; p[1] = x[1]; p[2] = 0.5; f = g(x, p) | h(x, p) + k(x, a); }\n";
    compare_models(text, "long callee", {0, 0, 0, 0.25, -1});
    Compiled compiled(text);
    Executors runs(compiled.last(), {});
    ASSERT_NE(runs.jit, nullptr);
    EXPECT_EQ(runs.jit->functions, 3) << "f's, and one for each copy of g: f's own and h's";
    EXPECT_EQ(runs.jit->compiled_bodies, program_count(runs));
}

TEST(JitCode, MovesThePointAsTheTransformationsHandlersDo) {
    // The transformations are written out inline, the handler called where
    // a moved coordinate is not a number: each about each axis, with NaN.
    compare_models(shared_model_text("transformations.kv"), "transformations.kv");
}

TEST(JitCode, RunningOutOfMemoryLeavesNoCode) {
    if (!Executors::compiling()) GTEST_SKIP() << "no machine-code compiler in this build";
    // Every allocation of the compilation made to fail in turn: no code,
    // nothing left behind (the sanitizer tree checks for leaks), and the
    // next compilation works.
    Compiled compiled(read_file(std::filesystem::path(KORVATEL_SOURCE_DIR) / "bench/models/calls3.txt"));
    Executors runs(compiled.last(), {});
    ASSERT_NE(runs.compiled, nullptr);
    const JitExport exported{{0, 1, 2}, nullptr, -1e100, 0};
    int failed = 0;
    for (long n = 1;; n++) {
        kv_alloc_fail_at(n);
        JitCode *code = jit_code_create(runs.compiled, runs.flags[2].data(), &exported);
        kv_alloc_fail_at(0);
        if (code) {
            jit_code_release(&code);
            break;
        }
        failed++;
    }
    EXPECT_GT(failed, 3);
    const double point[3] = {0.25, 0.5, -0.25};
    EXPECT_EQ(runs.compare(point), "");
}

}  // namespace
