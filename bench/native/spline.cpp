// Native twin of the B-spline volume: 4 x 4 x 4 control values, order 3 on
// every axis, clamped uniform knots, intersected with the box's slabs.
#include <cmath>

#include "bench/native/literal.h"
#include "bench/native/natives.h"

namespace {

const char *const SP[64] = {"-1.1825", "-0.5637", "-0.5734", "-1.0935", "-0.5887", "-0.1382", "-0.0648", "-0.5169",
                            "-0.5446", "-0.1603", "-0.0127", "-0.6358", "-1.0745", "-0.5281", "-0.628",  "-1.0982",
                            "-0.6588", "-0.1851", "-0.1732", "-0.5858", "-0.1272", "0.3971",  "0.4285",  "-0.1266",
                            "-0.0992", "0.3566",  "0.3431",  "-0.0744", "-0.5671", "-0.0377", "-0.1321", "-0.4878",
                            "-0.5545", "-0.0473", "-0.1421", "-0.6685", "-0.1066", "0.4417",  "0.4268",  "-0.1056",
                            "-0.1608", "0.3919",  "0.4187",  "-0.1262", "-0.6315", "-0.0257", "-0.179",  "-0.6595",
                            "-1.0598", "-0.5199", "-0.5527", "-1.0236", "-0.4974", "-0.1004", "-0.0561", "-0.6293",
                            "-0.5144", "-0.035",  "-0.0021", "-0.6866", "-1.0516", "-0.602",  "-0.6581", "-1.1378"};
const char *const BOX_TEXT[6] = {"-1.2", "-1.2", "-1.2", "1.2", "1.2", "1.2"};

double control[64], box[6];
int count, order;

double intersection(double p, double q) { return p + q - std::sqrt(p * p + q * q); }

double knot(int j, int n, int k) {
    if (j < k) return 0;
    if (j <= n - 1) return j - k + 1;
    return n - k + 1;
}

// Cox-de Boor: basis function i of order r with the knots of order k.
double basis(int i, int r, double t, int n, int k) {
    if (r == 1) {
        if (knot(i, n, k) <= t && t < knot(i + 1, n, k)) return 1;
        if (i == n - 1 && t == knot(n, n, k)) return 1;
        return 0;
    }
    double value = 0;
    double d1 = knot(i + r - 1, n, k) - knot(i, n, k);
    if (d1 != 0) value = value + basis(i, r - 1, t, n, k) * (t - knot(i, n, k)) / d1;
    double d2 = knot(i + r, n, k) - knot(i + 1, n, k);
    if (d2 != 0) value = value + basis(i + 1, r - 1, t, n, k) * (knot(i + r, n, k) - t) / d2;
    return value;
}

}  // namespace

void native_setup_spline() {
    kv_literals(SP, 64, control);
    kv_literals(BOX_TEXT, 6, box);
    count = 4;
    order = 3;
}

__attribute__((noinline)) double native_spline(const double *p) {
    const int n = count, k = order;
    double t[3];
    for (int axis = 0; axis < 3; axis++) t[axis] = (n - k + 1) * (p[axis] - box[axis]) / (box[axis + 3] - box[axis]);
    double nx[4], ny[4], nz[4];
    for (int i = 0; i < n; i++) {
        nx[i] = basis(i, k, t[0], n, k);
        ny[i] = basis(i, k, t[1], n, k);
        nz[i] = basis(i, k, t[2], n, k);
    }
    double s = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int m = 0; m < n; m++) s = s + nx[j] * ny[m] * nz[i] * control[(i * n + j) * n + m];
    double d[3];
    for (int axis = 0; axis < 3; axis++) d[axis] = (box[axis + 3] - 0.01 - p[axis]) * (p[axis] - box[axis] + 0.01);
    return intersection(s, intersection(d[2], intersection(d[1], d[0])));
}
