// The interval form of the convolution surface of arcs, kvconvarc, with
// the angles and sweeps it writes. Each arc field the handler computes is
// an integral over the arc's angle t of 1 / (A - B cos(theta - t))^2 for a
// point at distance rho from the arc's axis, height z and angle theta in the
// arc's frame (A = 1 + s^2 (rho^2 + R^2 + z^2), B = 2 s^2 rho R). Over a box
// the form takes the box's ranges of rho, z and theta in that frame and
// bounds the integrand at each t by the box's nearest and farthest points
// from the arc's point at t; the pieces of t where those are of one kind are
// integrals of the same shape, in closed form.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/interval/interval_convolution.h"
#include "engine/interval/interval_exact.h"
#include "engine/interval/interval_forms.h"
#include "engine/interval/interval_rounding.h"
#include "primitives/convolution.h"

using convolution::FIELD_ROUNDING, convolution::GEOMETRY_ROUNDING, convolution::LARGEST, convolution::UNIT;
using forms::num;

namespace {

// The handler's conversion of degrees, its half turn and the band about
// the plane x = 0 of an arc's frame where it sums t2 + t3 in one form.
constexpr double DEGREES = 0.01745328888888889;
constexpr double HALF_TURN = 3.141592;
constexpr double ARC_PLANE_BAND = 1e-2;

constexpr double PI = std::numbers::pi;
// pi lies between these doubles.
constexpr double PI_BELOW = 3.141592653589793;
constexpr double PI_ABOVE = 3.1415926535897936;

using forms::add, forms::sub, forms::mul, forms::div, forms::sq;

// ---- the natural extension of the handler ----

// tan(alpha / 2) where alpha / 2 stays within a half turn about 0 (tan is
// increasing there); the whole line elsewhere.
Interval half_tangent(const Interval &alpha) {
    const Interval half = mul(alpha, num(0.5));
    if (interval_is_single(half)) return interval_of(std::tan(half.lo));
    if (!interval_has_numbers(half) || !(half.lo > -1.5707963) || !(half.hi < 1.5707963)) return interval_whole();
    using interval_rounding::libm_down, interval_rounding::libm_up, interval_rounding::ULPS_TAN;
    return Interval{libm_down(std::tan(half.lo), ULPS_TAN), libm_up(std::tan(half.hi), ULPS_TAN), half.nan};
}

// The handler's arc_field, operation for operation on intervals, with both
// ways of summing t2 + t3 where the box does not decide between them.
Interval arc_field_natural(const Interval &x, const Interval &y, const Interval &z, const Interval &radius,
                           const Interval &s, const Interval &alpha) {
    const Interval rho2 = add(sq(x), sq(y)), r2 = add(rho2, sq(z));
    const Interval s2 = sq(s);
    const Interval k = mul(mul(num(2), s2), radius);
    const Interval a = add(num(1), mul(s2, add(sq(radius), r2)));
    const Interval w1 = add(num(1), mul(s2, r2));
    const Interval quartic = mul(mul(mul(mul(mul(interval_negate(s2), s2), radius), radius), radius), radius);
    const Interval cross = mul(mul(mul(mul(num(2), s2), radius), radius),
                               sub(mul(s2, sub(r2, mul(mul(num(2), z), z))), num(1)));
    const Interval d = sub(add(quartic, cross), sq(w1));
    const Interval w = interval_sqrt(interval_abs(d));
    const Interval kx = mul(k, x), ky = mul(k, y);
    const Interval first = interval_atan(div(sub(ky, mul(add(a, kx), half_tangent(alpha))), w));
    const Interval second = interval_atan(div(mul(interval_negate(k), y), w));
    const Interval t1 = div(mul(mul(num(2), a), add(first, second)), mul(d, w));
    const Interval sin_alpha = interval_sin(alpha), cos_alpha = interval_cos(alpha);
    const Interval near = interval_abs(kx), band = mul(num(ARC_PLANE_BAND), a);
    const bool numbers = interval_has_numbers(near) && interval_has_numbers(band);
    const bool in_band = numbers && near.lo < band.hi;
    const bool off_band = near.nan || band.nan || (numbers && near.hi >= band.lo);
    Interval field = interval_empty();
    if (in_band) {
        const Interval delta = interval_negate(d);
        const Interval t23 = add(div(sub(mul(kx, sin_alpha), mul(ky, cos_alpha)),
                                     mul(delta, sub(sub(a, mul(kx, cos_alpha)), mul(ky, sin_alpha)))),
                                 div(ky, mul(delta, sub(a, kx))));
        field = interval_hull(field, add(t1, t23));
    }
    if (off_band) {
        const Interval t2 = div(mul(y, a), mul(mul(sub(kx, a), x), d));
        const Interval t3 = div(sub(mul(mul(k, rho2), sin_alpha), mul(y, a)),
                                mul(mul(sub(mul(k, add(mul(x, cos_alpha), mul(y, sin_alpha))), a), x), d));
        field = interval_hull(field, add(add(t1, t2), t3));
    }
    return field;
}

// ---- the analytic form ----

// A box seen from an arc's frame: the ranges of its points' distance from
// the arc's axis, of their height's magnitude, and of their angle about
// the axis (every angle where the box meets the axis).
struct Cylinder {
    double rho_lo, rho_hi;
    double z_near, z_far;
    bool around;
    double theta, half;  // otherwise: the angles theta - half .. theta + half, theta in [-pi, pi), half < pi / 2
    double reach;        // a bound of the box's distance from the arc's centre
};

// theta into [-pi, pi), with half grown by the rounding of the shift.
void normalize_angle(double *theta, double *half) {
    const double t = std::remainder(*theta, 2 * PI);
    *half = interval_rounding::step_up(*half + 8 * UNIT * (std::fabs(*theta) + PI));
    *theta = t < -PI_BELOW ? -PI_BELOW : t >= PI_BELOW ? std::nextafter(PI_BELOW, 0.0) : t;
}

// The box in the frame of the matrix rows m[0..2] about centre c (the
// handler's exact local coordinates, before its rounding of them).
Cylinder cylinder_of(const convolution::PointBox &box, const double m[3][3], const double c[3]) {
    double d[3], reach = 0, zc = 0, zh = 0, z0[2] = {0, 0}, g[3][2];
    for (int32_t k = 0; k < 3; k++) {
        d[k] = box.centre[k] - c[k];
        reach += std::fabs(d[k]) + box.half[k];
    }
    for (int32_t k = 0; k < 3; k++) {
        zc += m[2][k] * d[k];
        zh += std::fabs(m[2][k]) * box.half[k];
        z0[0] += m[0][k] * d[k];
        z0[1] += m[1][k] * d[k];
        g[k][0] = m[0][k] * box.half[k];
        g[k][1] = m[1][k] * box.half[k];
    }
    double nearest, farthest;
    convolution::plane_distances(z0, g, &nearest, &farthest);
    // The matrix is a rotation to a few u, so distances in the frame are
    // the box's to a few u of its reach.
    const double margin = GEOMETRY_ROUNDING * reach + 1e-300;
    Cylinder cyl{};
    cyl.reach = reach;
    cyl.rho_lo = std::max(0.0, nearest - margin);
    cyl.rho_hi = farthest + margin;
    const double z_lo = zc - zh - margin, z_hi = zc + zh + margin;
    cyl.z_near = z_lo <= 0 && z_hi >= 0 ? 0.0 : std::min(std::fabs(z_lo), std::fabs(z_hi));
    cyl.z_far = std::max(std::fabs(z_lo), std::fabs(z_hi));
    cyl.around = true;
    if (!(cyl.rho_lo > 1e3 * margin)) return cyl;
    // The angles of a convex polygon clear of the origin reach their
    // extremes at its corners; they are measured from the centre's.
    double low = 0, high = 0;
    for (int32_t corner = 0; corner < 8; corner++) {
        double v[2] = {z0[0], z0[1]};
        for (int32_t k = 0; k < 3; k++) {
            const double sign = (corner >> k & 1) ? 1.0 : -1.0;
            v[0] += sign * g[k][0];
            v[1] += sign * g[k][1];
        }
        const double turn = std::atan2(z0[0] * v[1] - z0[1] * v[0], z0[0] * v[0] + z0[1] * v[1]);
        low = std::min(low, turn);
        high = std::max(high, turn);
    }
    const double slack = 4 * margin / cyl.rho_lo + 16 * UNIT;
    double theta = std::atan2(z0[1], z0[0]) + (low + high) / 2;
    double half = interval_rounding::step_up((high - low) / 2 + slack);
    if (!(half < 1.5)) return cyl;
    normalize_angle(&theta, &half);
    cyl.around = false;
    cyl.theta = theta;
    cyl.half = half;
    return cyl;
}

// The integral of 1 / (A - B cos phi)^2 from phi0 to phi1 (A = gap + B,
// gap >= 1, B >= 0), in doubles with a bound of their rounding. Its
// antiderivative
//   B sin phi / (P (A - B cos phi)) + 2 A / P^1.5 (phi / 2 + atan(kappa sin phi / (1 - kappa cos phi)))
// with P = A^2 - B^2 = gap (gap + 2 B) and kappa = (sqrt(A + B) - sqrt(A - B)) / (sqrt(A + B) + sqrt(A - B))
// holds on the whole line. Every quantity is taken from sums and products
// of positive numbers: A - B cos phi as gap + B (1 - cos phi), 1 - cos phi
// as sin^2 / (1 + cos) where cos > 0, and 1 - kappa cos phi as (1 - kappa)
// + kappa (1 - cos phi), 1 - kappa as 2 (gap + sqrt P) / (sqrt(A + B) +
// sqrt(gap))^2. So each carries a few u of itself however near the arc the
// point is, where A - B cos phi written out would cancel.
struct CosineKernel {
    double gap, b, p, scale, kappa, rest;  // rest = 1 - kappa
};

CosineKernel cosine_kernel(double gap, double b) {
    CosineKernel k;
    k.gap = gap;
    k.b = b;
    k.p = gap * (gap + 2 * b);
    const double root = std::sqrt(k.p);
    // An overflow leaves scale infinite, and so the integral unbounded.
    const double cube = k.p * root;
    k.scale = std::isfinite(cube) ? 2 * (gap + b) / cube : interval_rounding::INF;
    const double sum = std::sqrt(gap + 2 * b) + std::sqrt(gap), sum2 = sum * sum;
    k.kappa = 2 * b / sum2;
    k.rest = 2 * (gap + root) / sum2;
    return k;
}

// The antiderivative at phi and the magnitude of its terms, |first| +
// scale (|phi| / 2 + |atan|). Counting u of the kernel's own rounding:
// P 2 and scale 7, kappa 8 and 1 - kappa 11; sin and cos (libm's ulp
// each) 2, 1 - cos phi 9, the first term 18, the arctangent's argument
// 31, and the arctangent moves by no more than that times its own
// magnitude (x / (1 + x^2) <= atan x) plus its ulp; scale times the angles
// 44. Each term is within 45 u of its magnitude.
double antiderivative(const CosineKernel &k, double phi, double *magnitude) {
    const double s = std::sin(phi), c = std::cos(phi);
    const double versine = c > 0 ? s * s / (1 + c) : 1 - c;
    const double first = k.b * s / (k.p * (k.gap + k.b * versine));
    const double angle = std::atan(k.kappa * s / (k.rest + k.kappa * versine));
    *magnitude = std::fabs(first) + k.scale * (std::fabs(phi) / 2 + std::fabs(angle));
    return first + k.scale * (phi / 2 + angle);
}

// Bounds of the integral from phi0 to phi1 (phi0 <= phi1) with the
// kernel's gap and B as computed: 256 u of the antiderivatives' terms
// covers their 45 u and the difference. The callers' gap and B carry at
// most 16 u of the values they stand for (sums and products of positive
// doubles, but for one difference rho - R), which moves the integrand, and
// so the integral, by at most 3 * 16 u of itself: 64 u of it is taken.
// The whole line where the kernel overflows.
Interval cosine_integral(const CosineKernel &k, double phi0, double phi1) {
    if (!(phi1 > phi0)) return exact::real(0);
    double m0, m1;
    const double integral = antiderivative(k, phi1, &m1) - antiderivative(k, phi0, &m0);
    const double spread = 256 * UNIT * (m0 + m1);
    const double error = spread + 64 * UNIT * (std::fabs(integral) + spread) + 1e-300;
    if (!std::isfinite(integral) || !std::isfinite(error)) return Interval{0.0, interval_rounding::INF, false};
    return Interval{std::max(0.0, integral - error), integral + error, false};
}

double up(double a, double b) { return interval_rounding::add_up(a, b); }
double down(double a, double b) { return interval_rounding::add_down(a, b); }

// The kernel of a point at distance rho from the axis and height z from
// the arc's plane: gap = 1 + s^2 ((rho - R)^2 + z^2), B = 2 s^2 rho R.
CosineKernel kernel_at(double rho, double radius, double s, double z) {
    const double s2 = s * s, off = rho - radius;
    return cosine_kernel(1 + s2 * (off * off + z * z), 2 * s2 * (rho * radius));
}

// A range of phi in [0, pi] and its bounds.
struct Piece {
    double lo, hi;
};

// The upper integrand at phi: the box's nearest point to the arc's point
// at angular distance phi from the box's angles. Its distance squared is
// z_near^2 + R^2 sin^2 phi + (rho* - R cos phi)^2 with rho* = R cos phi
// clipped to the box's rho: rho_hi while R cos phi >= rho_hi (phi up to
// phi_high), rho_lo once R cos phi <= rho_lo (phi from phi_low), and
// between at least z_near^2 + R^2 (1 + cos phi_end)(1 - cos phi).
struct Nearest {
    double radius, s, phi_high, phi_low;
    CosineKernel outer_high, outer_low;
    double z_near;
};

// acos(ratio) moved by `toward` (-1 down, +1 up) until R cos phi is
// certainly on the side of ratio R it needs to be.
double split_angle(double ratio, double toward) {
    double phi = std::acos(std::clamp(ratio, -1.0, 1.0));
    for (int32_t tries = 0; tries < 8; tries++) {
        const Interval c = exact::cos(phi);
        if (toward < 0 ? c.lo >= ratio : c.hi <= ratio) return phi;
        phi = toward < 0 ? std::max(0.0, phi - 1e-7 * (tries + 1) * (tries + 1))
                         : std::min(PI_ABOVE, phi + 1e-7 * (tries + 1) * (tries + 1));
    }
    return toward < 0 ? 0.0 : PI_ABOVE;
}

Nearest nearest_of(const Cylinder &cyl, double radius, double s) {
    Nearest n{};
    n.radius = radius;
    n.s = s;
    n.z_near = cyl.z_near;
    // R cos phi >= rho_hi up to phi_high (none where rho_hi >= R), and
    // R cos phi <= rho_lo from phi_low (everywhere where rho_lo >= R); the
    // ratios are moved by the rounding of their quotients.
    n.phi_high = cyl.rho_hi < radius ? split_angle(cyl.rho_hi / radius * (1 + 4 * UNIT), -1) : 0.0;
    n.phi_low = cyl.rho_lo < radius ? split_angle(cyl.rho_lo / radius * (1 - 4 * UNIT), +1) : 0.0;
    auto kernel = [&](double rho) { return kernel_at(rho, radius, s, cyl.z_near); };
    n.outer_high = kernel(cyl.rho_hi);
    n.outer_low = kernel(cyl.rho_lo);
    return n;
}

double upper_integral(const Nearest &n, Piece piece) {
    piece.lo = std::max(piece.lo, 0.0);
    if (!(piece.hi > piece.lo)) return 0.0;
    double total = 0.0;
    if (piece.lo < n.phi_high)
        total = up(total, cosine_integral(n.outer_high, piece.lo, std::min(piece.hi, n.phi_high)).hi);
    const double middle_lo = std::max(piece.lo, n.phi_high), middle_hi = std::min(piece.hi, n.phi_low);
    if (middle_hi > middle_lo) {
        const double s2 = n.s * n.s, cos_end = exact::cos(middle_hi).lo;
        const double b = s2 * n.radius * n.radius * std::max(0.0, 1 + cos_end);
        const double gap = 1 + s2 * n.z_near * n.z_near;
        total = up(total, cosine_integral(cosine_kernel(gap, b), middle_lo, middle_hi).hi);
    }
    const double low_from = std::max(piece.lo, n.phi_low);
    if (piece.hi > low_from) total = up(total, cosine_integral(n.outer_low, low_from, piece.hi).hi);
    return total;
}

// The lower integrand at phi: the box's farthest point from the arc's point
// at angular distance phi from the box's farthest angle. Its distance
// squared is z_far^2 + R^2 + rho^2 - 2 rho R cos phi at rho_lo while 2 R
// cos phi >= rho_lo + rho_hi (phi up to phi_split) and at rho_hi after.
struct Farthest {
    double phi_split_low, phi_split_high;  // [low, high] is left out
    CosineKernel inner, outer;
};

Farthest farthest_of(const Cylinder &cyl, double radius, double s) {
    Farthest f{};
    const double ratio = (cyl.rho_lo + cyl.rho_hi) / (2 * radius);
    if (ratio >= 1) {
        f.phi_split_low = f.phi_split_high = 0.0;
    } else {
        f.phi_split_low = split_angle(ratio * (1 + 4 * UNIT), -1);
        f.phi_split_high = split_angle(ratio * (1 - 4 * UNIT), +1);
    }
    auto kernel = [&](double rho) { return kernel_at(rho, radius, s, cyl.z_far); };
    f.inner = kernel(cyl.rho_lo);
    f.outer = kernel(cyl.rho_hi);
    return f;
}

double lower_integral(const Farthest &f, Piece piece) {
    piece.hi = std::min(piece.hi, PI_BELOW);
    if (!(piece.hi > piece.lo)) return 0.0;
    double total = 0.0;
    if (piece.lo < f.phi_split_low)
        total = down(total, cosine_integral(f.inner, piece.lo, std::min(piece.hi, f.phi_split_low)).lo);
    const double from = std::max(piece.lo, f.phi_split_high);
    if (piece.hi > from) total = down(total, cosine_integral(f.outer, from, piece.hi).lo);
    return std::max(0.0, total);
}

// The integral over phi in [p0, p1] (within [-3 pi, pi]) of an integrand
// that depends on the circular distance d of phi from 0, as integrals over
// pieces of d in [0, pi]: d = phi above 0, -phi down to -pi, 2 pi + phi down
// to -2 pi, -2 pi - phi below. Pieces are rounded outwards for an upper
// bound (overlaps only add) and inwards for a lower one.
template <class Integral>
double distance_pieces(double p0, double p1, bool upper, Integral integral) {
    const double pi_in = upper ? PI_ABOVE : PI_BELOW, pi_out = upper ? PI_BELOW : PI_ABOVE;
    auto lo = [&](double a, double b) { return upper ? down(a, b) : up(a, b); };  // the piece's lower end
    auto hi = [&](double a, double b) { return upper ? up(a, b) : down(a, b); };  // its upper end
    double total = 0.0;
    auto add_piece = [&](double d0, double d1) {
        d0 = std::max(d0, 0.0);
        if (d1 > d0) total = upper ? up(total, integral(Piece{d0, d1})) : down(total, integral(Piece{d0, d1}));
    };
    if (p1 > 0) add_piece(std::max(p0, 0.0), p1);
    if (p0 < 0 && p1 > -pi_in) add_piece(-std::min(p1, 0.0), -std::max(p0, -pi_in));
    if (p0 < -pi_out && p1 > -2 * pi_in)
        add_piece(lo(2 * pi_out, std::max(p0, -2 * pi_in)), hi(2 * pi_in, std::min(p1, -pi_out)));
    if (p0 < -2 * pi_out) add_piece(lo(-2 * pi_in, -std::min(p1, -2 * pi_out)), hi(-2 * pi_out, -p0));
    return total;
}

// The field over the box of an arc window of length A (at most a turn) in
// its frame, before rounding: for a point at angle theta it is the
// integral over phi in [theta - A, theta] of the kernel at angular
// distance phi, which as a function of theta rises to its largest at
// theta = A / 2 and falls to its least half a turn on. So the upper bound
// is that integral at the box's angle nearest A / 2, with the kernel at the
// box's nearest distance and height, and the lower bound the smaller of
// those at the box's extreme angles (half a turn from A / 2 where the box
// is about the axis), with the kernel at the farthest.
Interval arc_window(const Cylinder &cyl, double radius, double s, double length) {
    const Nearest nearest = nearest_of(cyl, radius, s);
    const Farthest farthest = farthest_of(cyl, radius, s);
    auto upper_at = [&](double theta) {
        return distance_pieces(down(theta, -length), theta, true,
                               [&](const Piece &piece) { return upper_integral(nearest, piece); });
    };
    auto lower_at = [&](double theta) {
        return distance_pieces(up(theta, -length), theta, false,
                               [&](const Piece &piece) { return lower_integral(farthest, piece); });
    };
    // theta - A / 2 about 0: where theta lies from the window's middle.
    auto offset = [&](double theta) { return std::remainder(theta - length / 2, 2 * PI); };
    const double middle = length / 2;
    double high, low;
    if (cyl.around) {
        // A / 2 stands for itself to a few u, where the slope is 0; the
        // slope is at most the kernel's largest value, 1.
        high = up(upper_at(middle), 8 * UNIT * length);
        low = lower_at(std::remainder(middle + PI, 2 * PI));
    } else {
        const double from = offset(cyl.theta);
        const double a = from - cyl.half, b = from + cyl.half;  // the box's angles about the middle
        // The ends' angles stand for themselves to a few u of a turn.
        const double slack = 16 * UNIT * (std::fabs(cyl.theta) + length + PI);
        if (a <= 0 && b >= 0) {
            high = up(upper_at(middle), slack);
        } else {
            // The end nearer the middle around the circle.
            const bool first = std::fabs(std::remainder(a, 2 * PI)) < std::fabs(std::remainder(b, 2 * PI));
            const double end = first ? cyl.theta - cyl.half : cyl.theta + cyl.half;
            high = up(upper_at(std::remainder(end, 2 * PI)), slack);
        }
        if (a <= -PI_BELOW + slack || b >= PI_BELOW - slack) {
            // The box reaches half a turn from the middle: the least of all.
            low = lower_at(std::remainder(middle + PI, 2 * PI));
        } else {
            const double e0 = std::remainder(cyl.theta - cyl.half, 2 * PI),
                         e1 = std::remainder(cyl.theta + cyl.half, 2 * PI);
            low = std::min(lower_at(e0), lower_at(e1));
        }
        low = down(low, -slack);
    }
    return Interval{std::max(0.0, low), high, false};
}

// The handler's rounding of an arc field over the box. Its d cancels
// terms of magnitude a^2 down to at least a lambda (a = 1 + s^2 (R^2 +
// r^2), lambda = 1 + s^2 times the squared distance from the arc's
// circle), so its relative error is a few u of a / lambda; t1 is at most 2
// pi / (sqrt(a) lambda^1.5), and t2 and t3 beyond the band at most 300 /
// lambda^2 (in the band their form is at most 2). Its local coordinates
// stray by a few u of the box's reach, against a slope of at most 3.3 s.
double arc_rounding(const Cylinder &cyl, double radius, double s) {
    const double s2 = s * s;
    const double r_near2 = cyl.rho_lo * cyl.rho_lo + cyl.z_near * cyl.z_near;
    const double r_far2 = cyl.rho_hi * cyl.rho_hi + cyl.z_far * cyl.z_far;
    const double a_low = 1 + s2 * (radius * radius + r_near2), a_high = 1 + s2 * (radius * radius + r_far2);
    const double off = std::clamp(radius, cyl.rho_lo, cyl.rho_hi) - radius;
    const double lambda = 1 + s2 * (off * off + cyl.z_near * cyl.z_near);
    const double terms = 2 * PI / (std::sqrt(a_low) * lambda * std::sqrt(lambda)) + 300 / (lambda * lambda);
    return FIELD_ROUNDING * (3 * a_high / lambda * terms + s * (cyl.reach + radius + 1));
}

// The arc's data as the handler reads them, for one element.
struct ArcData {
    const Interval *centre;
    Interval radius;
    Interval *sweep;
    const Interval *axis;
    Interval *angle;
    Interval strength;
};

// The handler's turn of the local point by -HALF_TURN about the axis, for
// the part of an arc beyond its half turn.
const double C0 = std::cos(-HALF_TURN), S0 = std::sin(-HALF_TURN), KAPPA = (1.0 - C0) + C0;

// The handler's fields of one arc over the box, for single data (radius
// and strength above 0, a sweep above 0 within a turn) and the matrix m:
// one window in the arc's frame from its start through its sweep. Beyond
// the half turn the handler adds the part from the start (of 180 degrees)
// to the part turned back by HALF_TURN (from -psi, the angle of (C0, S0),
// on): together the window to -psi + alpha, but for the sliver where they
// overlap or miss each other (the integrand is at most 1 there). 0 where
// the bound is not finite.
int arc_fields(const convolution::PointBox &box, const double m[3][3], const double centre[3], double radius, double s,
               double sweep, Interval *out) {
    const Cylinder cyl = cylinder_of(box, m, centre);
    double length = sweep * DEGREES, join = 0.0;
    int32_t pieces = 1;
    if (sweep > 180.0) {
        const double turned_start = -std::atan2(S0, C0);
        length = (sweep - 180.0) * DEGREES + turned_start;
        join = std::fabs(180.0 * DEGREES - turned_start) + 16 * UNIT * PI;
        pieces = 2;
    }
    const Interval window = arc_window(cyl, radius, s, length);
    const double error = pieces * arc_rounding(cyl, radius, s) + join + 4 * UNIT * window.hi;
    if (!std::isfinite(window.hi) || !std::isfinite(error)) return 0;
    *out = interval_widen(window, error);
    return 1;
}

// One arc of kvconvarc: the handler's arc_element on intervals, writing
// the angle (grown by EPS) and the sweep (clamped) into their arrays; its
// fields by the analytic form where the arc's data are single numbers.
Interval arc_element_form(const Interval *x, const ArcData &arc) {
    *arc.angle = add(*arc.angle, num(EPS));
    const Interval phi = mul(interval_negate(*arc.angle), num(DEGREES));
    Interval nx = add(arc.axis[0], num(EPS)), ny = add(arc.axis[1], num(EPS)), nz = add(arc.axis[2], num(EPS));
    Interval length = interval_sqrt(add(add(sq(nz), sq(ny)), sq(nx)));
    // A length below EPS counts as EPS.
    if (interval_has_numbers(length) && length.lo < EPS) length = Interval{EPS, std::max(length.hi, EPS), length.nan};
    nx = div(nx, length);
    ny = div(ny, length);
    nz = div(nz, length);
    const Interval c = interval_cos(phi), sg = interval_sin(phi), t = sub(num(1), c);
    const Interval m[3][3] =
        {{add(mul(mul(t, nx), nx), c), sub(mul(mul(t, nx), ny), mul(sg, nz)), add(mul(mul(t, nx), nz), mul(sg, ny))},
         {add(mul(mul(t, nx), ny), mul(sg, nz)), add(mul(mul(t, ny), ny), c), sub(mul(mul(t, ny), nz), mul(sg, nx))},
         {sub(mul(mul(t, nx), nz), mul(sg, ny)), add(mul(mul(t, ny), nz), mul(sg, nx)), add(mul(mul(t, nz), nz), c)}};
    Interval &sweep = *arc.sweep;
    if (interval_has_numbers(sweep) && sweep.hi > 360.0) sweep = Interval{std::min(sweep.lo, 360.0), 360.0, sweep.nan};

    // Single data of moderate size over a box: the analytic form.
    bool single = forms::singles(arc.centre, 3) && interval_is_single(arc.radius) && interval_is_single(arc.strength) &&
                  interval_is_single(sweep);
    for (const auto &row : m)
        for (const Interval &entry : row) single = single && interval_is_single(entry);
    convolution::PointBox box;
    if (single && !forms::singles(x, 3) && arc.radius.lo > 1 / LARGEST && arc.radius.lo <= LARGEST &&
        arc.strength.lo > 1 / LARGEST && arc.strength.lo <= LARGEST && sweep.lo > 0 &&
        convolution::point_box(x, &box) && std::fabs(arc.centre[0].lo) <= LARGEST &&
        std::fabs(arc.centre[1].lo) <= LARGEST && std::fabs(arc.centre[2].lo) <= LARGEST) {
        double md[3][3];
        const double cd[3] = {arc.centre[0].lo, arc.centre[1].lo, arc.centre[2].lo};
        for (int32_t i = 0; i < 3; i++)
            for (int32_t j = 0; j < 3; j++) md[i][j] = m[i][j].lo;
        Interval field;
        if (arc_fields(box, md, cd, arc.radius.lo, arc.strength.lo, sweep.lo, &field)) {
            if (sweep.lo > 180.0) sweep = num(180.0);
            return field;
        }
    }

    // The natural extension: the local point on intervals, and the points
    // whose sweep is beyond the half turn apart from the others.
    const Interval dx = sub(x[0], arc.centre[0]), dy = sub(x[1], arc.centre[1]), dz = sub(x[2], arc.centre[2]);
    Interval local[3];
    for (int32_t i = 0; i < 3; i++) local[i] = add(add(mul(m[i][0], dx), mul(m[i][1], dy)), mul(m[i][2], dz));
    const bool beyond = interval_has_numbers(sweep) && sweep.hi > 180.0;
    const bool within = sweep.nan || (interval_has_numbers(sweep) && sweep.lo <= 180.0);
    Interval field = interval_empty(), written = interval_empty();
    if (beyond) {
        const Interval sweep_beyond{std::max(sweep.lo, std::nextafter(180.0, 400.0)), sweep.hi, false};
        const Interval x2 = sub(mul(num(C0), local[0]), mul(num(S0), local[1]));
        const Interval y2 = add(mul(num(S0), local[0]), mul(num(C0), local[1]));
        const Interval z2 = mul(num(KAPPA), local[2]);
        const Interval rest = mul(sub(sweep_beyond, num(180.0)), num(DEGREES));
        Interval f = add(num(0), arc_field_natural(x2, y2, z2, arc.radius, arc.strength, rest));
        f = add(f, arc_field_natural(local[0], local[1], local[2], arc.radius, arc.strength,
                                     mul(num(180.0), num(DEGREES))));
        field = interval_hull(field, f);
        written = interval_hull(written, num(180.0));
    }
    if (within) {
        const Interval sweep_within{sweep.lo, std::min(sweep.hi, 180.0), sweep.nan};
        const Interval alpha = mul(sweep_within, num(DEGREES));
        field = interval_hull(field, add(num(0), arc_field_natural(local[0], local[1], local[2], arc.radius,
                                                                   arc.strength, alpha)));
        written = interval_hull(written, sweep_within);
    }
    sweep = written;
    return field;
}

}  // namespace

// kvconvarc(X, P, R, Θ, N, Φ, S, T)
Interval convolution_arcs_form(const IntervalCall &call) {
    const IntervalArray &strengths = call.arrays[1], &angles = call.arrays[2], &axes = call.arrays[3];
    const IntervalArray &sweeps = call.arrays[4], &radii = call.arrays[5], &centres = call.arrays[6];
    const IntervalArray &point = call.arrays[7];
    if (point.count != 3) return forms::bad();
    const int32_t n = strengths.count;
    // Checked before the first arc, which leaves the arrays as they were.
    if (centres.count < 3 * int64_t{n} || radii.count < n || sweeps.count < n || axes.count < 3 * int64_t{n} ||
        angles.count < n)
        return forms::bad();
    Interval sum = num(0);
    for (int32_t i = 0; i < n; i++) {
        const ArcData arc{centres.elements + 3 * i, radii.elements[i],   sweeps.elements + i,
                          axes.elements + 3 * i,    angles.elements + i, strengths.elements[i]};
        sum = add(sum, arc_element_form(point.elements, arc));
    }
    return sub(sum, call.args[0]);
}
