// The handlers of the 49 geometric primitives, declared from the built-in
// list, whose rows name them (engine/code/builtin_list.h); each is defined in
// the source file of its group: solids, transformations, blends,
// convolution, skeletons and splines.
#pragma once

#include "engine/code/calling.h"

#define KV_NO_HANDLER(...)
#define KV_DECLARE_HANDLER(id, name, kinds, handler, ...) \
    double handler(const double *args, const StringList *strings);
KV_BUILTINS(KV_NO_HANDLER, KV_DECLARE_HANDLER)
#undef KV_NO_HANDLER
#undef KV_DECLARE_HANDLER

// kvsphere on arrays already resolved (elements and counts as
// resolve_array_arg gives them), for an executor that resolves the array
// arguments of a call once instead of at every call: R^2 - |x - c|^2, with
// the point's three coordinates and the centre's at least three required.
inline double kvsphere_resolved(const double *x, int32_t x_count, const double *c, int32_t c_count, double r) {
    if (x_count != 3 || c_count < 3) return BAD_ARGUMENT_VALUE;
    const double dx = x[0] - c[0], dy = x[1] - c[1], dz = x[2] - c[2];
    return r * r - dx * dx - dy * dy - dz * dz;
}
