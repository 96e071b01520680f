// A model's state as initialize leaves it: translated for the fast
// executor and compiled to machine code where the compiler is built and
// switched on, evaluated through the exports without allocating; the
// machine code's pages (never writable and executable at once, unmapped by
// finish), the compiler's switch, and what the shipped plug-in needs at
// run time.
#include "plugin/model_state.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/code/memory.h"
#include "engine/jit/jit_code.h"
#include "korvatel/host.h"
#include "plugin/model_access.h"
#include "support/compile.h"
#include "support/executors.h"
#include "support/host_fixture.h"
#include "support/model_files.h"

namespace {

// Whether initialize makes machine code here: the compiler is built,
// usable and switched on.
bool compiling() { return jit_available() && jit_enabled(); }

// Restores the compiler's switch whatever a test did with it.
struct Switch {
    ~Switch() { jit_set_enabled(1); }
};

TEST(ModelState, TheExportsTakeTheFastPathAndTheMachineCode) {
    // The benchmark models, initialised and evaluated as a host does.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir((std::string(KORVATEL_SOURCE_DIR) + "/bench/models").c_str()), 0);
    const char *const models[][2] = {{"m1_sphere.txt", "sphere"},
                                     {"m2_spheres64.txt", "spheres64"},
                                     {"m3_blobs32.txt", "blobs32"},
                                     {"calls3.txt", "calls3"}};
    std::vector<double> parameters(100, 0.0);
    for (const auto &model : models) {
        std::string line = std::string("kv_program=") + model[0] + " kv_object=" + model[1] + " x=1 y=2 z=3";
        HostFunctionRecord record{};
        record.parameters = parameters.data();
        record.spec_line = line.c_str();
        ASSERT_EQ(initialize(&record), 0.0) << model[0];
        ModelState *state = static_cast<ModelState *>(record.state);
        EXPECT_NE(state->fast, nullptr) << model[0];
        EXPECT_EQ(state->jit != nullptr, compiling()) << model[0];
        HostEvalRecord eval{};
        eval.function_record = &record;
        const double point[3] = {0.1, 0.2, 0.3};
        const long before = kv_alloc_count();
        for (int i = 0; i < 10; i++) EXPECT_NE(Korvatel(&eval, point), -1e100) << model[0];
        EXPECT_EQ(kv_alloc_count(), before) << model[0];
        finish(&record);
    }
    ASSERT_EQ(chdir(saved), 0);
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

class ModelStateHost : public HostTest {};

TEST_F(ModelStateHost, NoPageIsWritableAndExecutableAndFinishUnmapsTheCode) {
    if (!compiling()) GTEST_SKIP() << "no machine-code compiler in this build";
    write_file("m.kv", read_file(std::filesystem::path(KORVATEL_SOURCE_DIR) / "bench/models/calls3.txt"));
    const int before = executable_mappings();
    std::vector<HostFunctionRecord *> records;
    for (int i = 0; i < 4; i++) records.push_back(start("kv_program=m.kv kv_object=calls3 x=1 y=2 z=3"));
    for (HostFunctionRecord *record : records) {
        ASSERT_NE(record->state, nullptr);
        ASSERT_NE(static_cast<ModelState *>(record->state)->jit, nullptr);
    }
    EXPECT_GT(executable_mappings(), before);
    // A batch makes each record's lane code, in pages of its own.
    double points[3 * 9], values[9];
    for (int i = 0; i < 3 * 9; i++) points[i] = 0.05 * i - 0.6;
    for (HostFunctionRecord *record : records) EXPECT_EQ(model_evaluate_batch(record, points, 9, values), 1);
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

TEST_F(ModelStateHost, SwitchedOffTheFastExecutorGivesTheSameValues) {
    Switch restore;
    // Every benchmark model, with the point's components in every order,
    // once compiled and once not.
    const char *const orders[] = {"x=1 y=2 z=3", "x=2 y=3 z=1", "x=3 y=1 z=2"};
    const bool machine_code = compiling();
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
            EXPECT_EQ(static_cast<ModelState *>(on->state)->jit != nullptr, machine_code) << file;
            EXPECT_EQ(static_cast<ModelState *>(off->state)->jit, nullptr) << file;
            EXPECT_NE(static_cast<ModelState *>(off->state)->fast, nullptr) << file;
            for (const std::vector<double> &p : points()) {
                const double a = at(on, p[0], p[1], p[2]), b = at(off, p[0], p[1], p[2]);
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                    << file << " " << order << " at " << p[0] << ", " << p[1] << ", " << p[2];
            }
        }
    }
}

TEST(ModelState, ThePlugInNeedsNoNewLibrary) {
    // Only the C and C++ run-time libraries, as without the compiler (and
    // the sanitizers' own in a sanitizer build).
    const std::set<std::string> allowed = {"linux-vdso.so.1", "libstdc++.so.6",       "libm.so.6",    "libgcc_s.so.1",
                                           "libc.so.6",       "ld-linux-x86-64.so.2", "libasan.so.8", "libubsan.so.1"};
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
