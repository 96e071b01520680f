// kvsphere on arrays already resolved (elements and counts as
// resolve_array_arg gives them), for an executor that resolves the array
// arguments of a call once instead of at every call.
#pragma once
#include <cstdint>

#include "primitives/builtins.h"
#include "primitives/handlers.h"

// R^2 - |x - c|^2, with the point's three coordinates and the centre's at
// least three required, as the handler computes it.
inline double kvsphere_resolved(const double *x, int32_t x_count, const double *c, int32_t c_count, double r) {
    if (x_count != 3 || c_count < 3) return BAD_ARGUMENT_VALUE;
    const double dx = x[0] - c[0], dy = x[1] - c[1], dz = x[2] - c[2];
    return r * r - dx * dx - dy * dy - dz * dz;
}

// Whether kvsphere's row still has its own handler, so that the resolved
// form computes what a call would (a test may take the handler away).
inline bool kvsphere_resolvable() { return BuiltinHandlers[BI_KVSPHERE] == handle_kvsphere; }
