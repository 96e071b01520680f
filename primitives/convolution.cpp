// Convolution surfaces of points, segments, arcs and triangles: the closed
// forms of the Cauchy kernel over one element and the four primitives that
// sum them over a list of elements, each with its own strength, minus a
// threshold. Lists of segments, polylines and meshes are in skeletons.cpp.
#include "primitives/convolution.h"

#include <cmath>
#include <cstdint>

#include "primitives/handlers.h"

namespace {

// Models give the sweeps and rotations of arcs in degrees and were shaped
// with this conversion (3.141592 / 180, not pi / 180) and this half turn.
constexpr double DEGREES = 0.01745328888888889;
constexpr double HALF_TURN = 3.141592;

// The terms t2 and t3 of the arc field each carry a factor 1 / x and cancel
// each other as the point nears the plane x = 0 of the arc's frame (through
// the arc's centre and axis, square to the direction of its start), where
// their sum stays finite. The cancellation amplifies rounding by about
// a / (K |x|); once that would cost two digits, the combined form of the
// same sum takes over. At the band's edge both forms agree to about 1e-13
// of the field (1e-10 at worst, for fields that nearly cancel themselves).
constexpr double ARC_PLANE_BAND = 1e-2;

// An array argument reaches at least `needed` elements. Counts come from
// other arrays of the call, so the product is taken in 64 bits.
bool holds(const ArrayArg &array, int64_t needed) { return array.count >= needed; }

double squared_distance(const double *p, const double *q) {
    double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return dx * dx + dy * dy + dz * dz;
}

// The field of one point centre c at x.
double point_field(const double *x, const double *c, double s) {
    double r2 = (c[0] - x[0]) * (c[0] - x[0]) + (c[1] - x[1]) * (c[1] - x[1]) + (c[2] - x[2]) * (c[2] - x[2]);
    double w = 1.0 + s * s * r2;
    return 1.0 / (w * w);
}

// One arc of kvconvarc, element i: turns x into the arc's canonical frame
// and adds its field. Writes the caller's rotation angle (grown by EPS) and
// sweep (clamped to 360, then to 180 once the part beyond the half turn
// has been added) back into their arrays, as models rely on.
double arc_element(const double *x, const double *centre, double radius, double *sweep, const double *axis,
                   double *angle, double s) {
    *angle = *angle + EPS;
    double phi = -*angle * DEGREES;

    // The axis is nudged so that (0, 0, 0) still names a direction.
    double nx = axis[0] + EPS, ny = axis[1] + EPS, nz = axis[2] + EPS;
    double length = std::sqrt(nz * nz + ny * ny + nx * nx);
    if (length < EPS) length = EPS;
    nx /= length;
    ny /= length;
    nz /= length;

    // Rotation by phi about the axis: the point turns back by the arc's angle.
    double c = std::cos(phi), sg = std::sin(phi), t = 1.0 - c;
    double m00 = t * nx * nx + c, m01 = t * nx * ny - sg * nz, m02 = t * nx * nz + sg * ny;
    double m10 = t * nx * ny + sg * nz, m11 = t * ny * ny + c, m12 = t * ny * nz - sg * nx;
    double m20 = t * nx * nz - sg * ny, m21 = t * ny * nz + sg * nx, m22 = t * nz * nz + c;

    if (*sweep > 360.0) *sweep = 360.0;

    double dx = x[0] - centre[0], dy = x[1] - centre[1], dz = x[2] - centre[2];
    double lx = m00 * dx + m01 * dy + m02 * dz;
    double ly = m10 * dx + m11 * dy + m12 * dz;
    double lz = m20 * dx + m21 * dy + m22 * dz;

    double field = 0.0;
    if (*sweep > 180.0) {
        // The part beyond the half turn: the point turned back by a half
        // turn about the arc's axis sees it as an arc that starts at angle 0.
        double c0 = std::cos(-HALF_TURN), s0 = std::sin(-HALF_TURN);
        double x2 = c0 * lx - s0 * ly;
        double y2 = s0 * lx + c0 * ly;
        double z2 = ((1.0 - c0) + c0) * lz;
        field += arc_field(x2, y2, z2, radius, s, (*sweep - 180.0) * DEGREES);
        *sweep = 180.0;
    }
    field += arc_field(lx, ly, lz, radius, s, *sweep * DEGREES);
    return field;
}

}  // namespace

double segment_field(const double *x, const double *b, const double *e, double s) {
    double ex = e[0] - b[0], ey = e[1] - b[1], ez = e[2] - b[2];
    double length = std::sqrt(ex * ex + ey * ey + ez * ez);
    double ux = ex / length, uy = ey / length, uz = ez / length;
    double wx = x[0] - b[0], wy = x[1] - b[1], wz = x[2] - b[2];
    double a = wx * ux + wy * uy + wz * uz;  // foot of x along the segment, from b
    double d2 = wx * wx + wy * wy + wz * wz;
    double s2 = s * s;
    double p2 = 1.0 + s2 * (d2 - a * a);
    double p = std::sqrt(p2);
    double q2 = 1.0 + s2 * (d2 + length * length - 2.0 * a * length);
    return a / (2.0 * p2 * (p2 + s2 * a * a)) + (length - a) / (2.0 * p2 * q2) +
           (std::atan(s * (length - a) / p) + std::atan(s * a / p)) / (2.0 * s * (p2 * p));
}

double arc_field(double x, double y, double z, double radius, double s, double alpha) {
    double rho2 = x * x + y * y;
    double r2 = rho2 + z * z;
    double s2 = s * s;
    double k = 2.0 * s2 * radius;
    double a = 1.0 + s2 * (radius * radius + r2);
    double w1 = 1.0 + s2 * r2;
    double d = -s2 * s2 * radius * radius * radius * radius +
               2.0 * s2 * radius * radius * (s2 * (r2 - 2.0 * z * z) - 1.0) - w1 * w1;
    double w = std::sqrt(std::fabs(d));
    double t1 = 2.0 * a * (std::atan((k * y - (a + k * x) * std::tan(alpha / 2.0)) / w) + std::atan(-k * y / w)) /
                (d * w);
    double sin_alpha = std::sin(alpha), cos_alpha = std::cos(alpha);
    if (std::fabs(k * x) < ARC_PLANE_BAND * a) {
        // Near the plane through the axis: t2 + t3 without the factor 1 / x.
        double delta = -d;
        double t23 = (k * x * sin_alpha - k * y * cos_alpha) / (delta * (a - k * x * cos_alpha - k * y * sin_alpha)) +
                     k * y / (delta * (a - k * x));
        return t1 + t23;
    }
    double t2 = y * a / ((k * x - a) * x * d);
    double t3 = (k * rho2 * sin_alpha - y * a) / ((k * (x * cos_alpha + y * sin_alpha) - a) * x * d);
    return t1 + t2 + t3;
}

double triangle_field(const double *x, const double *p1, const double *p2, const double *p3, double s) {
    // A longest edge AB, in the corners' cyclic order, and the opposite
    // corner Q: the height from Q then meets AB inside the edge.
    double l12 = std::sqrt(squared_distance(p2, p1));
    double l23 = std::sqrt(squared_distance(p3, p2));
    double l31 = std::sqrt(squared_distance(p1, p3));
    const double *pa = p1, *pb = p2, *pq = p3;
    if (l23 >= l31 && l23 > l12) {
        pa = p2, pb = p3, pq = p1;
    } else if (l31 >= l23 && l31 > l12) {
        pa = p3, pb = p1, pq = p2;
    }

    // Foot F of the height; the triangle is two right triangles with legs
    // b1 and b2 along the edge and the common height h.
    double ex = pb[0] - pa[0], ey = pb[1] - pa[1], ez = pb[2] - pa[2];
    double lambda = ((pq[0] - pa[0]) * ex + (pq[1] - pa[1]) * ey + (pq[2] - pa[2]) * ez) /
                    (ex * ex + ey * ey + ez * ez);
    double f[3] = {pa[0] + lambda * ex, pa[1] + lambda * ey, pa[2] + lambda * ez};
    double h = std::sqrt(squared_distance(pq, f));
    double b2 = std::sqrt(squared_distance(pb, f));
    double b1 = std::sqrt(squared_distance(pa, f));

    // Local coordinates of x: u along the edge towards B, v along the height.
    double fx = x[0] - f[0], fy = x[1] - f[1], fz = x[2] - f[2];
    double u = (fx * (pb[0] - f[0]) + fy * (pb[1] - f[1]) + fz * (pb[2] - f[2])) / b2;
    double v = (fx * (pq[0] - f[0]) + fy * (pq[1] - f[1]) + fz * (pq[2] - f[2])) / h;

    double d2 = fx * fx + fy * fy + fz * fz - u * u + 1.0 / (s * s);
    double d = std::sqrt(d2);
    double g = d2 - v * v;  // squared distance from the plane, plus 1 / s^2
    double m = v - h;
    double k2 = std::sqrt((u * h + b2 * m) * (u * h + b2 * m) + g * (h * h + b2 * b2));
    double k1 = std::sqrt((u * h - b1 * m) * (u * h - b1 * m) + g * (h * h + b1 * b1));
    double t1 = v * (std::atan((b2 - u) / d) + std::atan((b1 + u) / d)) / d;
    double t2 = (std::atan((h * m - b2 * u) / k2) + std::atan(-(b2 * (b2 - u) + v * h) / k2)) * (u * h + b2 * m) / k2;
    double t3 = (std::atan((v * h + b1 * (u + b1)) / k1) + std::atan(-(h * m + u * b1) / k1)) * (u * h - b1 * m) / k1;
    return (t1 + t2 + t3) / (2.0 * s * g);
}

// kvconvpoint(X, P, S, T)
double handle_kvconvpoint(const double *args, const StringList *) {
    double threshold = args[0];
    ArrayArg strengths = array_arg(args, 1);
    ArrayArg centres = array_arg(args, 2);
    ArrayArg point = array_arg(args, 3);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    int32_t n = strengths.count;
    // Every strength needs its centre.
    if (!holds(centres, 3 * int64_t{n})) return BAD_ARGUMENT_VALUE;
    double sum = 0.0;
    for (int32_t i = 0; i < n; i++) sum += point_field(point.elements, centres.elements + 3 * i, strengths.elements[i]);
    return sum - threshold;
}

// kvconvline(X, B, E, S, T)
double handle_kvconvline(const double *args, const StringList *) {
    double threshold = args[0];
    ArrayArg strengths = array_arg(args, 1);
    ArrayArg ends = array_arg(args, 2);
    ArrayArg begins = array_arg(args, 3);
    ArrayArg point = array_arg(args, 4);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    int32_t n = strengths.count;
    // Every strength needs a segment's begin and end.
    if (!holds(begins, 3 * int64_t{n}) || !holds(ends, 3 * int64_t{n})) return BAD_ARGUMENT_VALUE;
    double sum = 0.0;
    for (int32_t i = 0; i < n; i++) {
        const double *b = begins.elements + 3 * i, *e = ends.elements + 3 * i;
        // A segment whose tips coincide has no direction and no finite
        // field: the whole skeleton is unusable, but the renderer goes on.
        double length = std::sqrt(squared_distance(e, b));
        if (!(length > 0.0)) return BAD_ARGUMENT_VALUE;
        sum += segment_field(point.elements, b, e, strengths.elements[i]);
    }
    return sum - threshold;
}

// kvconvarc(X, P, R, Θ, N, Φ, S, T)
double handle_kvconvarc(const double *args, const StringList *) {
    double threshold = args[0];
    ArrayArg strengths = array_arg(args, 1);
    ArrayArg angles = array_arg(args, 2);
    ArrayArg axes = array_arg(args, 3);
    ArrayArg sweeps = array_arg(args, 4);
    ArrayArg radii = array_arg(args, 5);
    ArrayArg centres = array_arg(args, 6);
    ArrayArg point = array_arg(args, 7);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    int32_t n = strengths.count;
    // Every strength needs its arc's centre, radius, sweep, axis and angle;
    // checked before the first arc, so that an unusable list leaves the
    // caller's sweeps and angles as they were.
    if (!holds(centres, 3 * int64_t{n}) || !holds(radii, n) || !holds(sweeps, n) || !holds(axes, 3 * int64_t{n}) ||
        !holds(angles, n)) {
        return BAD_ARGUMENT_VALUE;
    }
    double sum = 0.0;
    for (int32_t i = 0; i < n; i++) {
        sum += arc_element(point.elements, centres.elements + 3 * i, radii.elements[i], sweeps.elements + i,
                           axes.elements + 3 * i, angles.elements + i, strengths.elements[i]);
    }
    return sum - threshold;
}

// kvconvtriangle(X, V, S, T)
double handle_kvconvtriangle(const double *args, const StringList *) {
    double threshold = args[0];
    ArrayArg strengths = array_arg(args, 1);
    ArrayArg corners = array_arg(args, 2);
    ArrayArg point = array_arg(args, 3);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    int32_t n = strengths.count;
    // Every strength needs the three corners of its triangle.
    if (!holds(corners, 9 * int64_t{n})) return BAD_ARGUMENT_VALUE;
    double sum = 0.0;
    for (int32_t i = 0; i < n; i++) {
        const double *p1 = corners.elements + 9 * i;
        sum += triangle_field(point.elements, p1, p1 + 3, p1 + 6, strengths.elements[i]);
    }
    return sum - threshold;
}
