// The evaluation and finish exports on a hand-assembled model state, and
// the shared library's exported names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/code/memory.h"
#include "korvatel/host.h"
#include "plugin/model_state.h"
#include "support/assembler.h"

namespace {

// f(x[3], a[1]) = x[1] * 100 + x[2] * 10 + x[3] + a[1] / x[1]
ModelState *assemble_state(int32_t x_slot, int32_t y_slot, int32_t z_slot) {
    AsmBody b(3, 1);
    // The code is postfix: an index is pushed first, then element follows with its operand words,
    // the first being the array's length and the second its first frame slot. So "1 #1 #3 #0
    // element" reads a[1]: a has one element and starts at slot 3, right behind the three of x.
    b.ret(
        "1 #3 #0 #0 element 100 * 2 #3 #0 #0 element 10 * + 3 #3 #0 #0 element + "
        "1 #1 #3 #0 element 1 #3 #0 #0 element / +");
    ModelState *state = model_state_create();
    // The state needs a body of its own, because b goes out of scope when this function returns.
    state->body = body_copy(b.body);
    const int32_t slots = state->body->frame_size + state->body->call_reserve;
    state->frame = static_cast<double *>(kv_malloc(sizeof(double) * slots));
    state->unassigned = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * slots));
    state->frame[3] = 0.5;  // a[1], as initialize copies it from the host's parameters
    state->x_slot = x_slot;
    state->y_slot = y_slot;
    state->z_slot = z_slot;
    return state;
}

TEST(Exports, EvaluatesAtPointsAndRecoversAfterAnError) {
    HostFunctionRecord function{};
    HostEvalRecord eval{};
    eval.function_record = &function;
    function.state = assemble_state(0, 1, 2);
    // With slots 0, 1, 2 the sum is 1 * 100 + 2 * 10 + 3 + 0.5 / 1 = 123.5.
    const double p[3] = {1, 2, 3};
    EXPECT_DOUBLE_EQ(Korvatel(&eval, p), 123.5);
    const double zero[3] = {0, 2, 3};  // a[1] / x[1] divides by zero
    EXPECT_EQ(Korvatel(&eval, zero), -1e100);
    EXPECT_DOUBLE_EQ(Korvatel(&eval, p), 123.5) << "the next point evaluates normally";
    EXPECT_EQ(finish(&function), 0.0);
    EXPECT_EQ(function.state, nullptr);
    EXPECT_EQ(finish(&function), 0.0) << "finish without state changes nothing";
    EXPECT_EQ(Korvatel(&eval, p), -1e100) << "no state, no model";
    EXPECT_EQ(Korvatel(nullptr, p), -1e100);
}

TEST(Exports, CoordinateSlotsFollowTheSpecificationLine) {
    // x=2 y=3 z=1: the point (10, 20, 30) is x[2] = 10, x[3] = 20, x[1] = 30.
    HostFunctionRecord function{};
    HostEvalRecord eval{};
    eval.function_record = &function;
    // Slots count from 0 but the line's numbers from 1, so x=2 y=3 z=1 becomes 1, 2, 0.
    function.state = assemble_state(1, 2, 0);
    const double p[3] = {10, 20, 30};
    EXPECT_DOUBLE_EQ(Korvatel(&eval, p), 30 * 100 + 10 * 10 + 20 + 0.5 / 30);
    finish(&function);
}

TEST(Exports, SharedLibraryExportsExactlyTheThreeEntryPoints) {
    // nm prints one symbol a line, sorted by name and with the name last; --defined-only leaves
    // out the symbols the library merely imports.
    std::string command = std::string("nm -D --defined-only ") + KORVATEL_PLUGIN_PATH;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        std::string name = s.substr(s.find_last_of(' ') + 1);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names += name + " ";
    }
    // The exit status tells a failed nm from a library that exports nothing.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, "Korvatel finish initialize ");

    // RTLD_NOW resolves every function at once, so an unresolved one fails here and not at its
    // first call.
    void *library = dlopen(KORVATEL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "initialize"), nullptr);
    EXPECT_NE(dlsym(library, "Korvatel"), nullptr);
    EXPECT_NE(dlsym(library, "finish"), nullptr);
    // Engine symbols must stay hidden.
    EXPECT_EQ(dlsym(library, "run_body"), nullptr);
    EXPECT_EQ(dlsym(library, "BuiltinTable"), nullptr);
    dlclose(library);
}

}  // namespace
