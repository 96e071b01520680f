// Native twin of the three-deep body calls: eight spheres placed by a
// chain of functions that shift the centre.
#include "bench/native/literal.h"
#include "bench/native/natives.h"

namespace {

double half, base_z, radius;

// a: centre x, y, z and radius.
double leaf(const double *x, const double *a) {
    double dx = x[0] - a[0], dy = x[1] - a[1], dz = x[2] - a[2];
    return a[3] * a[3] - dx * dx - dy * dy - dz * dz;
}

double pair(const double *x, const double *a) {
    double b[4] = {a[0] - half, a[1], a[2], a[3]};
    double u = leaf(x, b);
    b[0] = a[0] + half;
    return r_union(u, leaf(x, b));
}

double quad(const double *x, const double *a) {
    double b[4] = {a[0], a[1] - half, a[2], a[3]};
    double u = pair(x, b);
    b[1] = a[1] + half;
    return r_union(u, pair(x, b));
}

}  // namespace

void native_setup_calls3() {
    half = kv_literal("0.5");
    base_z = kv_literal("0.5");
    radius = kv_literal("0.4");
}

__attribute__((noinline)) double native_calls3(const double *x) {
    double p[4] = {0, 0, -base_z, radius};
    double u = quad(x, p);
    p[2] = base_z;
    return r_union(u, quad(x, p));
}
