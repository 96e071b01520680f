// Calls a primitive with ordinary arguments except one array of a chosen
// size, for the element-count checks of the handlers: source argument k is
// the scalar 1 + k, or an array of three elements 0.25 (j + 1) + k; the
// resized argument gets `size` elements of the same pattern, so the first
// three elements of an array do not depend on its size.
#pragma once
#include <vector>

#include "support/primitive_call.h"

struct ResizedCall {
    double value;
    std::vector<std::vector<double>> before;  // per source argument; empty for scalars
    std::vector<std::vector<double>> after;

    bool arrays_unchanged() const { return before == after; }
};

inline ResizedCall call_resized(int32_t index, int32_t resized, int32_t size) {
    const BuiltinEntry &entry = BuiltinTable[index];
    PrimitiveCall call;
    ResizedCall r{0.0, {}, {}};
    for (int32_t k = 0; k < entry.arg_count; k++) {
        std::vector<double> values;
        if (entry.arg_kinds[k] == ARG_ARRAY) {
            for (int32_t j = 0; j < (k == resized ? size : 3); j++) values.push_back(0.25 * (j + 1) + k);
            call.array(values);
        } else {
            call.scalar(1.0 + k);
        }
        r.before.push_back(values);
    }
    r.value = call.invoke(index);
    for (int32_t k = 0; k < entry.arg_count; k++)
        r.after.push_back(entry.arg_kinds[k] == ARG_ARRAY ? call.array_after(k) : std::vector<double>{});
    return r;
}
