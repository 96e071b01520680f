// The built-in table and the calling convention of primitives.
//
// A primitive's handler receives the call's argument values reversed:
// args[0] is the last source argument, args[n - 1] the first. A scalar
// argument arrives as its value; an array argument as the code position of
// its OP_ARRAY_REF word, which resolve_array_arg turns into a pointer into
// the live frame of the calling body (writes through it change the body's
// variables). A handler has no error channel: unusable arguments give
// BAD_ARGUMENT_VALUE, an ordinary real.
#pragma once
#include <cstdint>

#include "engine/containers.h"
#include "primitives/builtin_list.h"

struct Body;
struct EvalError;

enum ArgKind : int32_t { ARG_SCALAR = 0, ARG_STRING = 1, ARG_ARRAY = 2 };

constexpr int32_t MAX_BUILTIN_ARGS = 10;
constexpr double BAD_ARGUMENT_VALUE = -1111111111111.0;

typedef double (*PrimitiveHandler)(const double *args, const StringList *strings);
typedef int (*ArgCheck)(const double *args, const StringList *strings, EvalError *error,
                        const Body *body, int32_t position);

struct BuiltinEntry {
    const char *name;                    // lower case; none in the terminating entry
    int32_t arg_count;                   // 1 to 10
    int32_t arg_kinds[MAX_BUILTIN_ARGS]; // ArgKind of source argument k; 0 from arg_count on
    PrimitiveHandler handler;            // none for the mathematical functions
    ArgCheck arg_check;                  // run-time check before the handler; none in every row
    int32_t call_site_count;             // calls compiled so far in the file being parsed
};

// The 68 rows in opcode order and a terminating row whose name is none.
extern BuiltinEntry BuiltinTable[BUILTIN_COUNT + 1];

// The body whose expression is being evaluated and the frame of its run,
// set by the executor and restored after body calls; the call-site number
// of the primitive call in progress.
extern const IntVector *current_code;
extern double *current_frame;
extern int32_t current_call_site;

// Turns an array argument (the real in args, truncated) into the address of
// its first element in the live frame and its element count. Returns 1 for
// an array of at least one element; 0, with the outputs untouched, when the
// position is not an array reference of the running body.
int32_t resolve_array_arg(int32_t position, double **elements, int32_t *count);

// The array argument args[k] resolved; count 0 and no elements when it
// cannot be resolved, so a handler's count checks reject it.
struct ArrayArg {
    double *elements;
    int32_t count;
};
ArrayArg array_arg(const double *args, int32_t k);
