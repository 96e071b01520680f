// The resolver of array arguments: an OP_ARRAY_REF word of the running
// code, read by body.h, as an array of the running frame.
#include "engine/code/calling.h"

#include "engine/code/body.h"

int32_t array_ref_at(const IntVector *code, double *frame, int32_t position, double **elements, int32_t *count) {
    ArrayRefWords w;
    if (!array_ref_in(code, position, &w) || w.size < 1) return 0;
    *elements = frame + w.base;
    *count = w.size;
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
