// The resolver of array arguments: the one place outside the evaluator
// that knows the layout of an OP_ARRAY_REF word.
#include "engine/code/calling.h"

#include "engine/code/opcodes.h"

int32_t array_ref_at(const IntVector *code, double *frame, int32_t position, double **elements, int32_t *count) {
    if (position < 2 || position >= code->count) return 0;
    const int32_t *words = code->items;
    if (words[position] != OP_ARRAY_REF || words[position - 2] < 1) return 0;
    *elements = frame + words[position - 1];
    *count = words[position - 2];
    return 1;
}

int32_t resolve_array_arg(int32_t position, double **elements, int32_t *count) {
    if (!current_code || !current_frame) return 0;
    return array_ref_at(current_code, current_frame, position, elements, count);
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
