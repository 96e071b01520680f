// The machine-code compiler beyond the bit-for-bit comparisons of
// fast_code_test.cpp: bodies it leaves to the fast executor, its memory
// (never writable and executable at once, returned by finish, none left
// when it runs out of heap), the switch that turns it off, and what the
// shipped plug-in needs at run time.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/executors.h"
#include "engine/fast/fast_ops.h"
#include "engine/jit/jit_code.h"
#include "engine/code/memory.h"
#include "support/host_fixture.h"
#include "plugin/model_state.h"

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
    for (int n = 0; n < 300; n++) g += " s = s + a[" + std::to_string(n % 2 + 1) + "] * x[" + std::to_string(n % 3 + 1) + "];";
    g += " i = i + 1; endloop; g = s / (x[1] + 2); }\n";
    const std::string text = "k(x[3], a[2]) { k = a[1] - x[2]; }\n" + g +
                             "h(x[3], a[2]) { array b[2]; b[1] = a[2]; b[2] = x[3]; h = g(x, b) + g(x, a); }\n"
                             "f(x[3], a[2]) { array p[2]; p[1] = x[1]; p[2] = 0.5; f = g(x, p) | h(x, p) + k(x, a); }\n";
    compare_models(text, "long callee", {0, 0, 0, 0.25, -1});
    Compiled compiled(text);
    Executors runs(compiled.last(), {});
    ASSERT_NE(runs.jit, nullptr);
    EXPECT_EQ(runs.jit->functions, 3) << "f's, and one for each copy of g: f's own and h's";
    EXPECT_EQ(runs.jit->compiled_bodies, program_count(runs));
}

// The mappings of this process with their permissions, one line each.
std::vector<std::string> mappings() {
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> lines;
    for (std::string line; std::getline(maps, line);) lines.push_back(line);
    return lines;
}

int executable_mappings() {
    int n = 0;
    for (const std::string &line : mappings()) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        if (permissions.size() >= 3 && permissions[2] == 'x') n++;
    }
    return n;
}

class JitHost : public HostTest {};

TEST_F(JitHost, NoPageIsWritableAndExecutableAndFinishUnmapsTheCode) {
    if (!Executors::compiling()) GTEST_SKIP() << "no machine-code compiler in this build";
    write_file("m.kv", read_file(std::filesystem::path(KORVATEL_SOURCE_DIR) / "bench/models/calls3.txt"));
    const int before = executable_mappings();
    std::vector<HostFunctionRecord *> records;
    for (int i = 0; i < 4; i++) records.push_back(start("kv_program=m.kv kv_object=calls3 x=1 y=2 z=3"));
    for (HostFunctionRecord *record : records) {
        ASSERT_NE(record->state, nullptr);
        ASSERT_NE(static_cast<ModelState *>(record->state)->jit, nullptr);
    }
    EXPECT_GT(executable_mappings(), before);
    for (int i = 0; i < 100; i++) {
        EXPECT_NE(at(records[i % 4], 0.1 * i, 0.2, -0.3), -1e100);
        if (i % 25 == 0)
            for (const std::string &line : mappings()) {
                std::istringstream fields(line);
                std::string range, permissions;
                fields >> range >> permissions;
                EXPECT_FALSE(permissions.size() >= 3 && permissions[1] == 'w' && permissions[2] == 'x') << line;
            }
    }
    for (HostFunctionRecord *record : records) finish(record);
    EXPECT_EQ(executable_mappings(), before);
}

TEST_F(JitHost, SwitchedOffTheFastExecutorGivesTheSameValues) {
    Switches restore;
    // Every benchmark model, with the point's components in every order,
    // once compiled and once not.
    const char *const orders[] = {"x=1 y=2 z=3", "x=2 y=3 z=1", "x=3 y=1 z=2"};
    const bool compiling = Executors::compiling();
    for (const auto &file : model_files("bench/models")) {
        const std::string text = read_file(file);
        write_file("m.kv", text);
        Compiled compiled(text);
        ASSERT_NE(compiled.last(), nullptr) << file;
        const std::string object = compiled.last()->name;
        for (const char *order : orders) {
            const std::string line = "kv_program=m.kv kv_object=" + object + " " + order;
            jit_set_enabled(1);
            HostFunctionRecord *on = start(line);
            jit_set_enabled(0);
            HostFunctionRecord *off = start(line);
            ASSERT_NE(on->state, nullptr) << file;
            ASSERT_NE(off->state, nullptr) << file;
            EXPECT_EQ(static_cast<ModelState *>(on->state)->jit != nullptr, compiling) << file;
            EXPECT_EQ(static_cast<ModelState *>(off->state)->jit, nullptr) << file;
            EXPECT_NE(static_cast<ModelState *>(off->state)->fast, nullptr) << file;
            for (const std::vector<double> &p : points()) {
                const double a = at(on, p[0], p[1], p[2]), b = at(off, p[0], p[1], p[2]);
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << file << " " << order << " at " << p[0] << ", " << p[1]
                                                            << ", " << p[2];
            }
        }
    }
}

TEST(JitCode, RunningOutOfMemoryLeavesNoCode) {
    if (!Executors::compiling()) GTEST_SKIP() << "no machine-code compiler in this build";
    // Every allocation of the compilation made to fail in turn: no code,
    // nothing left behind (the sanitizer tree checks for leaks), and the
    // next compilation works.
    Compiled compiled(read_file(std::filesystem::path(KORVATEL_SOURCE_DIR) / "bench/models/calls3.txt"));
    Executors runs(compiled.last(), {});
    ASSERT_NE(runs.compiled, nullptr);
    const JitExport exported{{0, 1, 2}, nullptr, -1e100};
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

TEST(JitCode, ThePlugInNeedsNoNewLibrary) {
    // Only the C and C++ run-time libraries, as without the compiler (and
    // the sanitizers' own in a sanitizer build).
    const std::set<std::string> allowed = {"linux-vdso.so.1", "libstdc++.so.6", "libm.so.6", "libgcc_s.so.1",
                                           "libc.so.6",       "ld-linux-x86-64.so.2", "libasan.so.8",
                                           "libubsan.so.1"};
    std::string command = std::string("ldd ") + KORVATEL_PLUGIN_PATH;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    int libraries = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        name = name.substr(name.find_last_of('/') + 1);
        EXPECT_EQ(allowed.count(name), 1u) << line;
        libraries++;
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_GE(libraries, 3);
}

}  // namespace
