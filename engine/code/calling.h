// What a primitive sees of the engine, and all it sees: the built-in table
// of the rows' facts (builtin_list.h), the calling convention of a handler, the
// resolver of array arguments, the process-wide variables behind it
// (globals.h) and the language's arithmetic (arithmetic.h). The primitives
// include no other engine header.
//
// A primitive's handler receives the call's argument values reversed:
// args[0] is the last source argument, args[n - 1] the first. A scalar
// argument arrives as its value; an array argument as the code position of
// its OP_ARRAY_REF word, which resolve_array_arg turns into a pointer into
// the live frame of the calling body (writes through it change the body's
// variables; the argument is then W in its row). A handler has no error
// channel: unusable arguments give BAD_ARGUMENT_VALUE, an ordinary real.
#pragma once
#include <cstdint>

#include "engine/code/arithmetic.h"
#include "engine/code/builtin_list.h"
#include "engine/code/containers.h"
#include "engine/code/globals.h"

constexpr double BAD_ARGUMENT_VALUE = -1111111111111.0;

typedef double (*PrimitiveHandler)(const double *args, const StringList *strings);

// The OP_ARRAY_REF word at `position` of code resolved in frame: the address
// of the array's first element and its element count. Returns 1 for an
// array of at least one element; 0, with the outputs untouched, when the
// word there is no array reference (or lies outside the code).
int32_t array_ref_at(const IntVector *code, double *frame, int32_t position, double **elements, int32_t *count);

// An array argument (the real in args, truncated) resolved in the running
// body: array_ref_at of current_code and current_frame; 0 when none runs.
int32_t resolve_array_arg(int32_t position, double **elements, int32_t *count);

// The array argument args[k] resolved; count 0 and no elements when it
// cannot be resolved, so a handler's count checks reject it.
struct ArrayArg {
    double *elements;
    int32_t count;
};
ArrayArg array_arg(const double *args, int32_t k);
