// The handlers' table, and the rows' written arguments and state against
// what the handlers do.
#include "primitives/builtins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/primitive_call.h"

namespace {

TEST(BuiltinHandlers, EveryPrimitiveHasItsHandlerAndNoMathematicalFunction) {
    for (int32_t i = 0; i < BUILTIN_COUNT; i++)
        EXPECT_EQ(BuiltinHandlers[i] == nullptr, i < MATH_BUILTIN_COUNT) << BuiltinTable[i].name;
}

// What the handler of one primitive did over many argument lists: which
// source arguments (arrays) it changed, and whether a second call on the
// same argument values gave other bits (state kept inside the handler).
struct Observed {
    uint32_t changed = 0;
    bool repeat_differs = false;
    int32_t calls = 0;
};

// Calls the handler of row `index` on every combination of array sizes 1,
// 3, 9 and 27 (the first argument, the point or the point to move, always
// 3) and scalars 0.5, 2 and 3, so that every handler passes its checks on
// some of them; the elements mix small values with large ones (angles and
// sweeps beyond a half turn).
Observed observe(int32_t index) {
    const BuiltinEntry &entry = BuiltinTable[index];
    static const int32_t sizes[] = {1, 3, 9, 27};
    static const double scalars[] = {0.5, 2, 3};
    static const double pattern[] = {0.5, 1.5, 250, 2, 0.25, 400, 1, 3, 0.75};
    std::vector<int32_t> choice(static_cast<size_t>(entry.arg_count), 0);
    auto radix = [&](int32_t k) { return entry.arg_kinds[k] == ARG_ARRAY ? (k == 0 ? 1 : 4) : 3; };
    Observed seen;
    for (;;) {
        std::vector<double> bits[2];
        for (int run = 0; run < 2; run++) {
            PrimitiveCall call;
            for (int32_t k = 0; k < entry.arg_count; k++) {
                if (entry.arg_kinds[k] != ARG_ARRAY) {
                    call.scalar(scalars[choice[k]]);
                    continue;
                }
                std::vector<double> values;
                for (int32_t j = 0; j < (k == 0 ? 3 : sizes[choice[k]]); j++) values.push_back(pattern[(j + k) % 9]);
                call.array(values);
            }
            std::vector<std::vector<double>> before;
            for (int32_t k = 0; k < entry.arg_count; k++)
                before.push_back(entry.arg_kinds[k] == ARG_ARRAY ? call.array_after(k) : std::vector<double>{});
            bits[run].push_back(call.invoke(index));
            for (int32_t k = 0; k < entry.arg_count; k++) {
                if (entry.arg_kinds[k] != ARG_ARRAY) continue;
                const std::vector<double> after = call.array_after(k);
                if (std::memcmp(after.data(), before[k].data(), sizeof(double) * after.size())) seen.changed |= 1u << k;
                bits[run].insert(bits[run].end(), after.begin(), after.end());
            }
        }
        if (std::memcmp(bits[0].data(), bits[1].data(), sizeof(double) * bits[0].size())) seen.repeat_differs = true;
        seen.calls++;
        int32_t k = 0;
        while (k < entry.arg_count && ++choice[k] == radix(k)) choice[k++] = 0;
        if (k == entry.arg_count) return seen;
    }
}

TEST(BuiltinTable, WrittenArgumentsAndStateAreWhatTheHandlersDo) {
    for (int32_t i = MATH_BUILTIN_COUNT; i < BUILTIN_COUNT; i++) {
        const BuiltinEntry &entry = BuiltinTable[i];
        const Observed seen = observe(i);
        // A row that misses an argument its handler writes lets the fast
        // executor store that array once, and later points see the values
        // an earlier call left; one that marks too many only costs copies.
        EXPECT_EQ(seen.changed, entry.written) << entry.name << " over " << seen.calls << " argument lists";
        EXPECT_FALSE(seen.repeat_differs) << entry.name << " gives other bits when called again";
        EXPECT_EQ(entry.state == KEEPS_STATE, seen.changed != 0 || seen.repeat_differs) << entry.name;
    }
}

}  // namespace
