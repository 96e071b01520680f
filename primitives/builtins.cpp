// The handlers' table, built from the built-in list: each primitive row's
// handler at its index, none for the mathematical rows.
#include "primitives/builtins.h"

#include "primitives/handlers.h"

PrimitiveHandler BuiltinHandlers[BUILTIN_COUNT] = {
#define KV_MATH_HANDLER(...) nullptr,
#define KV_PRIMITIVE_HANDLER(id, name, kinds, handler, state, fast) handler,
    KV_BUILTINS(KV_MATH_HANDLER, KV_PRIMITIVE_HANDLER)
#undef KV_MATH_HANDLER
#undef KV_PRIMITIVE_HANDLER
};
