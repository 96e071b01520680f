// The handler of every built-in by its index, the one thing the evaluators
// take from the primitives besides kvsphere's resolved form (resolved.h):
// none for the mathematical functions, which the evaluators compute
// themselves (arithmetic.h).
#pragma once

#include "engine/code/calling.h"

// Read-only but for tests that take a handler away, to stand for a
// primitive not written yet ("Function not implemented yet").
extern PrimitiveHandler BuiltinHandlers[BUILTIN_COUNT];
