// The basic solids: spheres, ellipsoids, circular and elliptic cylinders,
// tori, circular and elliptic cones, the superellipsoid and the block.
// Each returns its defining function at the point x: positive inside, zero
// on the surface, negative outside. None of them writes into an array.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "primitives/handlers.h"
#include "primitives/resolved.h"

namespace {

enum Axis : int32_t { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2 };

// The point x and the solid's reference point c (centre, apex or corner),
// the first two arguments of every solid, and the offsets x - c.
struct Offsets {
    const double *x;
    const double *c;
    double d[3];
};

// Resolves c and then x (args[arg_count - 2] and args[arg_count - 1]) and
// fills the offsets. Returns 0 for a point of other than three coordinates,
// and for a reference point of fewer than three elements, whose missing
// coordinates would otherwise be read from whatever lies behind it in the
// frame.
int solid_offsets(const double *args, int32_t arg_count, Offsets *o) {
    ArrayArg c = array_arg(args, arg_count - 2);
    ArrayArg x = array_arg(args, arg_count - 1);
    if (x.count != 3 || c.count < 3) return 0;
    o->x = x.elements;
    o->c = c.elements;
    for (int32_t i = 0; i < 3; i++) o->d[i] = o->x[i] - o->c[i];
    return 1;
}

// A semi-axis or exponent that may divide: fails near zero and for NaN.
bool usable_divisor(double p) { return std::fabs(p) >= EPS; }

// The two axes across `axis`, in the order x, y, z.
void cross_axes(Axis axis, int32_t *u, int32_t *v) {
    *u = axis == AXIS_X ? AXIS_Y : AXIS_X;
    *v = axis == AXIS_Z ? AXIS_Y : AXIS_Z;
}

double square(double v) { return v * v; }

// R^2 - du^2 - dv^2: circular cylinder of radius R along `axis`.
double cylinder(const double *args, Axis axis) {
    Offsets o;
    if (!solid_offsets(args, 3, &o)) return BAD_ARGUMENT_VALUE;
    int32_t u, v;
    cross_axes(axis, &u, &v);
    double r = args[0];
    return r * r - square(o.d[u]) - square(o.d[v]);
}

// 1 - (du/a)^2 - (dv/b)^2: elliptic cylinder along `axis`.
double elliptic_cylinder(const double *args, Axis axis) {
    Offsets o;
    if (!solid_offsets(args, 4, &o)) return BAD_ARGUMENT_VALUE;
    double a = args[1], b = args[0];
    if (!usable_divisor(a) || !usable_divisor(b)) return BAD_ARGUMENT_VALUE;
    int32_t u, v;
    cross_axes(axis, &u, &v);
    return 1 - square(o.d[u] / a) - square(o.d[v] / b);
}

// r^2 - |d|^2 - R^2 + 2 R sqrt(du^2 + dv^2): torus around `axis`, R the
// distance from the axis to the tube's centre line, r the tube's radius.
double torus(const double *args, Axis axis) {
    Offsets o;
    if (!solid_offsets(args, 4, &o)) return BAD_ARGUMENT_VALUE;
    double ring = args[1], tube = args[0];
    int32_t u, v;
    cross_axes(axis, &u, &v);
    return tube * tube - square(o.d[0]) - square(o.d[1]) - square(o.d[2]) - ring * ring +
           2 * ring * std::sqrt(square(o.d[u]) + square(o.d[v]));
}

// dw^2 - (du/a)^2 - (dv/b)^2: double cone with apex c along `axis`, whose
// cross-section at height h has semi-axes a h and b h. A zero a or b
// divides unchanged and gives a non-finite value.
double cone_value(const Offsets &o, Axis axis, double a, double b) {
    int32_t u, v;
    cross_axes(axis, &u, &v);
    return square(o.d[axis]) - square(o.d[u] / a) - square(o.d[v] / b);
}

double circular_cone(const double *args, Axis axis) {
    Offsets o;
    if (!solid_offsets(args, 3, &o)) return BAD_ARGUMENT_VALUE;
    return cone_value(o, axis, args[0], args[0]);
}

double elliptic_cone(const double *args, Axis axis) {
    Offsets o;
    if (!solid_offsets(args, 4, &o)) return BAD_ARGUMENT_VALUE;
    return cone_value(o, axis, args[1], args[0]);
}

}  // namespace

// kvsphere(x, c, R): R^2 - |x - c|^2.
double handle_kvsphere(const double *args, const StringList *) {
    ArrayArg c = array_arg(args, 1);
    ArrayArg x = array_arg(args, 2);
    return kvsphere_resolved(x.elements, x.count, c.elements, c.count, args[0]);
}

// kvellipsoid(x, c, a, b, e): semi-axes a, b, e along x, y, z.
double handle_kvellipsoid(const double *args, const StringList *) {
    Offsets o;
    if (!solid_offsets(args, 5, &o)) return BAD_ARGUMENT_VALUE;
    double a = args[2], b = args[1], e = args[0];
    if (!usable_divisor(a) || !usable_divisor(b) || !usable_divisor(e)) return BAD_ARGUMENT_VALUE;
    return 1 - square(o.d[0] / a) - square(o.d[1] / b) - square(o.d[2] / e);
}

double handle_kvtorusx(const double *args, const StringList *) { return torus(args, AXIS_X); }
double handle_kvtorusy(const double *args, const StringList *) { return torus(args, AXIS_Y); }
double handle_kvtorusz(const double *args, const StringList *) { return torus(args, AXIS_Z); }

double handle_kvellcylx(const double *args, const StringList *) { return elliptic_cylinder(args, AXIS_X); }
double handle_kvellcyly(const double *args, const StringList *) { return elliptic_cylinder(args, AXIS_Y); }
double handle_kvellcylz(const double *args, const StringList *) { return elliptic_cylinder(args, AXIS_Z); }

double handle_kvcylinderx(const double *args, const StringList *) { return cylinder(args, AXIS_X); }
double handle_kvcylindery(const double *args, const StringList *) { return cylinder(args, AXIS_Y); }
double handle_kvcylinderz(const double *args, const StringList *) { return cylinder(args, AXIS_Z); }

double handle_kvconex(const double *args, const StringList *) { return circular_cone(args, AXIS_X); }
double handle_kvconey(const double *args, const StringList *) { return circular_cone(args, AXIS_Y); }
double handle_kvconez(const double *args, const StringList *) { return circular_cone(args, AXIS_Z); }

double handle_kvellconex(const double *args, const StringList *) { return elliptic_cone(args, AXIS_X); }
double handle_kvellconey(const double *args, const StringList *) { return elliptic_cone(args, AXIS_Y); }
double handle_kvellconez(const double *args, const StringList *) { return elliptic_cone(args, AXIS_Z); }

// kvsuperell(x, c, a, b, e, s1, s2): superellipsoid with semi-axes a, b, e;
// s2 shapes the cross-section in the x-y plane, s1 the profile along z.
// The bases are absolute values, so real exponents stay defined.
double handle_kvsuperell(const double *args, const StringList *) {
    Offsets o;
    if (!solid_offsets(args, 7, &o)) return BAD_ARGUMENT_VALUE;
    double a = args[4], b = args[3], e = args[2], s1 = args[1], s2 = args[0];
    if (!usable_divisor(a) || !usable_divisor(b) || !usable_divisor(e) || !usable_divisor(s1) || !usable_divisor(s2))
        return BAD_ARGUMENT_VALUE;
    double across = std::pow(std::fabs(o.d[0] / a), 2 / s2) + std::pow(std::fabs(o.d[1] / b), 2 / s2);
    return 1 - std::pow(across, s2 / s1) - std::pow(std::fabs(o.d[2] / e), 2 / s1);
}

// kvblock(x, c, lx, ly, lz): the axis-aligned box with smallest corner c and
// edge lengths lx, ly, lz, as the R-function intersection of its three
// slabs. A zero length is a flat box; a negative one is rejected.
double handle_kvblock(const double *args, const StringList *) {
    Offsets o;
    if (!solid_offsets(args, 5, &o)) return BAD_ARGUMENT_VALUE;
    double lx = args[2], ly = args[1], lz = args[0];
    if (!(lx >= 0) || !(ly >= 0) || !(lz >= 0)) return BAD_ARGUMENT_VALUE;
    const double *p = o.x, *corner = o.c;
    double fx = (p[0] - corner[0]) * (corner[0] + lx - p[0]);
    double fy = (p[1] - corner[1]) * (corner[1] + ly - p[1]);
    double fz = (p[2] - corner[2]) * (corner[2] + lz - p[2]);
    if (ALPHA == 1.0) return std::min(std::min(fx, fy), fz);
    return r_intersection_unscaled(r_intersection_unscaled(fx, fy), fz);
}
