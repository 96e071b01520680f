// The built-in table: the facts of each row of the built-in list, as the
// front end, the evaluators and the analyses read them.
#include "engine/code/builtin_list.h"

constexpr BuiltinEntry BuiltinTable[BUILTIN_COUNT + 1] = {
#define KV_MATH_ENTRY(id, name, kinds, fast, raises) builtin_rows::make_entry(name, kinds, STATELESS),
#define KV_PRIMITIVE_ENTRY(id, name, kinds, handler, state, fast) builtin_rows::make_entry(name, kinds, state),
    KV_BUILTINS(KV_MATH_ENTRY, KV_PRIMITIVE_ENTRY)
#undef KV_MATH_ENTRY
#undef KV_PRIMITIVE_ENTRY
        {nullptr, 0, {}, 0, STATELESS},
};
