// A built-in's handler taken away (or replaced) for the life of a scope,
// for the tests of a primitive not written yet ("Function not implemented
// yet") and of what a handler receives. Restored whatever the test does.
#pragma once

#include "primitives/builtins.h"

struct HandlerSwap {
    int32_t index;
    PrimitiveHandler saved;

    explicit HandlerSwap(int32_t builtin, PrimitiveHandler handler = nullptr)
        : index(builtin), saved(BuiltinHandlers[builtin]) {
        BuiltinHandlers[index] = handler;
    }
    ~HandlerSwap() { BuiltinHandlers[index] = saved; }
    HandlerSwap(const HandlerSwap &) = delete;
    HandlerSwap &operator=(const HandlerSwap &) = delete;
};
