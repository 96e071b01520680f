// The built-in table, built from the built-in list: one entry per row, its
// handler, its argument kinds and the arguments it writes into.
#include "engine/code/calling.h"
#include "primitives/handlers.h"

namespace {
constexpr BuiltinEntry make_entry(const char *name, const char *kinds, PrimitiveHandler handler,
                                  PrimitiveState state) {
    BuiltinEntry entry{name, 0, {}, handler, 0, state, 0};
    for (int32_t k = 0; kinds[k] != '\0'; k++) {
        const char kind = kinds[k];
        entry.arg_kinds[k] = kind == 'A' || kind == 'W' ? ARG_ARRAY : kind == 'S' ? ARG_STRING : ARG_SCALAR;
        if (kind == 'W') entry.written |= 1u << k;
        entry.arg_count = k + 1;
    }
    return entry;
}
}  // namespace

BuiltinEntry BuiltinTable[BUILTIN_COUNT + 1] = {
#define KV_MATH_ENTRY(id, name, kinds, fast, raises) make_entry(name, kinds, nullptr, STATELESS),
#define KV_PRIMITIVE_ENTRY(id, name, kinds, handler, state, fast) make_entry(name, kinds, handler, state),
    KV_BUILTINS(KV_MATH_ENTRY, KV_PRIMITIVE_ENTRY)
#undef KV_MATH_ENTRY
#undef KV_PRIMITIVE_ENTRY
    {nullptr, 0, {}, nullptr, 0, STATELESS, 0},
};
