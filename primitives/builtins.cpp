// The built-in table, built from the built-in list, and the resolver of
// array arguments.
#include "primitives/builtins.h"

#include <cmath>

#include "engine/opcodes.h"
#include "primitives/handlers.h"

namespace {
constexpr BuiltinEntry make_entry(const char *name, const char *kinds, PrimitiveHandler handler) {
    BuiltinEntry entry{name, 0, {}, handler, nullptr, 0};
    for (int32_t k = 0; kinds[k] != '\0'; k++) {
        entry.arg_kinds[k] = kinds[k] == 'A' ? ARG_ARRAY : kinds[k] == 'S' ? ARG_STRING : ARG_SCALAR;
        entry.arg_count = k + 1;
    }
    return entry;
}
}  // namespace

BuiltinEntry BuiltinTable[BUILTIN_COUNT + 1] = {
#define KV_BUILTIN_ROW(id, name, kinds, handler) make_entry(name, kinds, handler),
    KV_BUILTINS(KV_BUILTIN_ROW)
#undef KV_BUILTIN_ROW
    {nullptr, 0, {}, nullptr, nullptr, 0},
};

const IntVector *current_code = nullptr;
double *current_frame = nullptr;
int32_t current_call_site = 0;

int32_t resolve_array_arg(int32_t position, double **elements, int32_t *count) {
    if (!current_code || !current_frame || position < 2 || position >= current_code->count) return 0;
    const int32_t *code = current_code->items;
    if (code[position] != OP_ARRAY_REF) return 0;
    *elements = current_frame + code[position - 1];
    *count = code[position - 2];
    return *count >= 1 ? 1 : 0;
}

ArrayArg array_arg(const double *args, int32_t k) {
    ArrayArg array{nullptr, 0};
    double position = args[k];
    // A position that is not a number or lies beyond the code cannot be an
    // array reference; converting it to an integer would be undefined.
    if (!(position >= 0.0 && position < 2147483647.0)) return array;
    if (!resolve_array_arg(static_cast<int32_t>(position), &array.elements, &array.count)) {
        array.elements = nullptr;
        array.count = 0;
    }
    return array;
}
