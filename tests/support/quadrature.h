// Numerical integration of the Cauchy kernel for checking the closed-form
// convolution fields: adaptive 10-point Gauss-Legendre on an interval,
// nested for the area of a triangle, and the kernel integrated over a
// segment, an arc's angle parameter and a triangle.
#pragma once
#include <cmath>

namespace quadrature {

template <class F>
double gauss10(const F &f, double a, double b) {
    static const double nodes[5] = {0.1488743389816312, 0.4333953941292472, 0.6794095682990244, 0.8650633666889845,
                                    0.9739065285171717};
    static const double weights[5] = {0.2955242247147529, 0.2692667193099963, 0.2190863625159820, 0.1494513491505806,
                                      0.0666713443086881};
    double mid = 0.5 * (a + b), half = 0.5 * (b - a), sum = 0.0;
    for (int q = 0; q < 5; q++) sum += weights[q] * (f(mid - half * nodes[q]) + f(mid + half * nodes[q]));
    return sum * half;
}

template <class F>
double adapt(const F &f, double a, double b, double whole, double tolerance, int depth) {
    double mid = 0.5 * (a + b);
    double left = gauss10(f, a, mid), right = gauss10(f, mid, b);
    if (depth >= 40 || std::fabs(left + right - whole) <= tolerance) return left + right;
    return adapt(f, a, mid, left, 0.5 * tolerance, depth + 1) + adapt(f, mid, b, right, 0.5 * tolerance, depth + 1);
}

// The integral of f from a to b to about `relative` of its magnitude.
template <class F>
double integrate(const F &f, double a, double b, double relative = 1e-13) {
    if (a == b) return 0.0;
    double coarse = 0.0;
    const int panels = 8;
    for (int q = 0; q < panels; q++) coarse += gauss10(f, a + (b - a) * q / panels, a + (b - a) * (q + 1) / panels);
    double tolerance = relative * std::fabs(coarse) + 1e-300;
    double sum = 0.0;
    for (int q = 0; q < panels; q++) {
        double lo = a + (b - a) * q / panels, hi = a + (b - a) * (q + 1) / panels;
        sum += adapt(f, lo, hi, gauss10(f, lo, hi), tolerance / panels, 0);
    }
    return sum;
}

inline double kernel(double s, double r2) {
    double w = 1.0 + s * s * r2;
    return 1.0 / (w * w);
}

inline double distance2(const double *p, const double *q) {
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
}

// The kernel integrated along the segment b e by arc length, at x.
inline double segment(const double *x, const double *b, const double *e, double s) {
    double length = std::sqrt(distance2(b, e));
    auto f = [&](double l) {
        double t = l / length;
        double p[3] = {b[0] + t * (e[0] - b[0]), b[1] + t * (e[1] - b[1]), b[2] + t * (e[2] - b[2])};
        return kernel(s, distance2(x, p));
    };
    return integrate(f, 0.0, length);
}

// The kernel integrated over the angle t from t0 to t1 of the circle
// (radius cos t, radius sin t, 0), at the point p of the circle's frame.
inline double arc(const double *p, double radius, double s, double t0, double t1) {
    auto f = [&](double t) {
        double c[3] = {radius * std::cos(t), radius * std::sin(t), 0.0};
        return kernel(s, distance2(p, c));
    };
    return integrate(f, t0, t1);
}

// s^3 times the kernel integrated over the area of the triangle p1 p2 p3, at x.
inline double triangle(const double *x, const double *p1, const double *p2, const double *p3, double s) {
    double e1[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    double e2[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    double twice_area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    auto outer = [&](double u) {
        auto inner = [&](double v) {
            double p[3] = {p1[0] + u * e1[0] + v * e2[0], p1[1] + u * e1[1] + v * e2[1], p1[2] + u * e1[2] + v * e2[2]};
            return kernel(s, distance2(x, p));
        };
        return integrate(inner, 0.0, 1.0 - u, 1e-14);
    };
    return s * s * s * twice_area * integrate(outer, 0.0, 1.0);
}

}  // namespace quadrature
