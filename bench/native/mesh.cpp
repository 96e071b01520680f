// Native twin of the mesh convolution: an octahedron of eight triangles,
// each with the closed-form area integral of the Cauchy kernel.
#include <cmath>

#include "bench/native/literal.h"
#include "bench/native/natives.h"

namespace {

const char *const V_TEXT[18] = {"0.8",   "0.05", "0.02", "-0.8", "-0.03", "0.04", "0.01",  "0.8",  "-0.05",
                                "-0.02", "-0.8", "0.03", "0.04", "-0.01", "0.8",  "-0.03", "0.02", "-0.8"};
const int FACES[24] = {1, 3, 5, 3, 2, 5, 2, 4, 5, 4, 1, 5, 3, 1, 6, 2, 3, 6, 4, 2, 6, 1, 4, 6};

double vertices[18], faces[24], strengths[8], threshold;

struct V3 {
    double x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(V3 a) { return std::sqrt(dot(a, a)); }

double triangle_field(V3 x, V3 p1, V3 p2, V3 p3, double s) {
    double l12 = length(sub(p2, p1)), l23 = length(sub(p3, p2)), l31 = length(sub(p1, p3));
    V3 a = p1, b = p2, q = p3;
    if (l23 >= l31 && l23 > l12) {
        a = p2, b = p3, q = p1;
    } else if (l31 >= l23 && l31 > l12) {
        a = p3, b = p1, q = p2;
    }
    V3 e = sub(b, a);
    double lambda = dot(sub(q, a), e) / dot(e, e);
    V3 f = {a.x + lambda * e.x, a.y + lambda * e.y, a.z + lambda * e.z};
    double h = length(sub(q, f)), b2 = length(sub(b, f)), b1 = length(sub(a, f));
    V3 xf = sub(x, f);
    double u = dot(xf, sub(b, f)) / b2;
    double v = dot(xf, sub(q, f)) / h;
    double d2 = dot(xf, xf) - u * u + 1 / (s * s);
    double d = std::sqrt(d2);
    double g = d2 - v * v;
    double m = v - h;
    double k2 = std::sqrt((u * h + b2 * m) * (u * h + b2 * m) + g * (h * h + b2 * b2));
    double k1 = std::sqrt((u * h - b1 * m) * (u * h - b1 * m) + g * (h * h + b1 * b1));
    double t1 = v * (std::atan((b2 - u) / d) + std::atan((b1 + u) / d)) / d;
    double t2 = (std::atan((h * m - b2 * u) / k2) + std::atan(-(b2 * (b2 - u) + v * h) / k2)) * (u * h + b2 * m) / k2;
    double t3 = (std::atan((v * h + b1 * (u + b1)) / k1) + std::atan(-(h * m + u * b1) / k1)) * (u * h - b1 * m) / k1;
    return (t1 + t2 + t3) / (2 * s * g);
}

V3 vertex(int k) { return {vertices[3 * k - 3], vertices[3 * k - 2], vertices[3 * k - 1]}; }

}  // namespace

void native_setup_mesh() {
    kv_literals(V_TEXT, 18, vertices);
    for (int i = 0; i < 24; i++) faces[i] = FACES[i];
    for (int i = 0; i < 8; i++) strengths[i] = kv_literal("3");
    threshold = kv_literal("0.5");
}

__attribute__((noinline)) double native_mesh(const double *p) {
    V3 x = {p[0], p[1], p[2]};
    double sum = 0.0;
    for (int i = 0; i < 8; i++) {
        int k1 = static_cast<int>(faces[3 * i]), k2 = static_cast<int>(faces[3 * i + 1]),
            k3 = static_cast<int>(faces[3 * i + 2]);
        sum = sum + triangle_field(x, vertex(k1), vertex(k2), vertex(k3), strengths[i]);
    }
    return sum - threshold;
}
