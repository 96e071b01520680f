// The interval forms of the convolution surfaces of points and segments:
// kvconvpoint, kvconvline, kvconvcurve and kvconvliner, and the parts the
// triangle and arc forms share with them (interval_convolution.h). A point
// field's natural extension is already tight (each offset appears once);
// a segment's field is bounded by its shape.
#include "engine/interval/interval_convolution.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/interval/interval_exact.h"
#include "engine/interval/interval_forms.h"
#include "engine/interval/interval_rounding.h"
#include "primitives/convolution.h"

using forms::add, forms::sub, forms::mul, forms::div, forms::sq;
using forms::Check, forms::CHECK_PASSES, forms::CHECK_FAILS, forms::check_join, forms::checked, forms::num;

namespace convolution {

namespace {

// The handler's segment_field, operation for operation on intervals.
Interval segment_natural(const Interval x[3], const Interval b[3], const Interval e[3], const Interval &s) {
    const Interval ex = sub(e[0], b[0]), ey = sub(e[1], b[1]), ez = sub(e[2], b[2]);
    const Interval length = interval_sqrt(add(add(sq(ex), sq(ey)), sq(ez)));
    const Interval ux = div(ex, length), uy = div(ey, length), uz = div(ez, length);
    const Interval wx = sub(x[0], b[0]), wy = sub(x[1], b[1]), wz = sub(x[2], b[2]);
    const Interval a = add(add(mul(wx, ux), mul(wy, uy)), mul(wz, uz));
    const Interval d2 = add(add(sq(wx), sq(wy)), sq(wz));
    const Interval s2 = sq(s);
    const Interval p2 = add(num(1), mul(s2, sub(d2, sq(a))));
    const Interval p = interval_sqrt(p2);
    const Interval q2 = add(num(1), mul(s2, sub(add(d2, sq(length)), mul(mul(num(2), a), length))));
    const Interval rest = sub(length, a);
    const Interval t1 = div(a, mul(mul(num(2), p2), add(p2, mul(mul(s2, a), a))));
    const Interval t2 = div(rest, mul(mul(num(2), p2), q2));
    const Interval angles = add(interval_atan(div(mul(s, rest), p)), interval_atan(div(mul(s, a), p)));
    const Interval t3 = div(angles, mul(mul(num(2), s), mul(p2, p)));
    return add(add(t1, t2), t3);
}

// A bound of the magnitudes of the segment field's three terms where a
// and rho lie in their intervals (at least the point's, for the rounding).
double segment_terms(const Interval &a, const Interval &rho, const Interval &length, double s) {
    const double pi = std::numbers::pi;
    const double a_far = std::max(std::fabs(a.lo), std::fabs(a.hi));
    const double a_near = a.lo <= 0 && a.hi >= 0 ? 0.0 : std::min(std::fabs(a.lo), std::fabs(a.hi));
    const double b_lo = length.lo - a.hi, b_hi = length.hi - a.lo;  // L - a
    const double b_far = std::max(std::fabs(b_lo), std::fabs(b_hi));
    const double b_near = b_lo <= 0 && b_hi >= 0 ? 0.0 : std::min(std::fabs(b_lo), std::fabs(b_hi));
    const double p2 = 1 + s * s * rho.lo * rho.lo, p = std::sqrt(p2);
    const double t1 = std::min(a_far / (p2 + s * s * a_near * a_near), 1 / (2 * s * p)) / (2 * p2);
    const double t2 = std::min(b_far / (p2 + s * s * b_near * b_near), 1 / (2 * s * p)) / (2 * p2);
    const double t3 = (std::min(pi / 2, s * b_far / p) + std::min(pi / 2, s * a_far / p)) / (2 * s * p2 * p);
    return t1 + t2 + t3;
}

// The segment field over a box for single end points and strength, by
// its shape: 1 with the bound in *out, 0 where it does not apply.
//
// Rounding: the handler computes a and d^2 - a^2 from the point's offsets,
// so p^2 and q^2 carry errors of a few u of s^2 (D + L)^2 (D the point's
// distance from b), which each term feels at most a few times over, and a
// carries a few u of D, against which every term's slope in a is at most
// 3 / p^4. The handler's value lies within FIELD_ROUNDING ((1 + s^2 (D +
// L)^2) terms + (D + L) / p^4) of the exact field.
int segment_analytic(const PointBox &box, const double b[3], const double e[3], double s, Interval *out) {
    using exact::real;
    const double ex = e[0] - b[0], ey = e[1] - b[1], ez = e[2] - b[2];
    const double length = std::sqrt(ex * ex + ey * ey + ez * ez);
    if (!(length >= 1 / LARGEST)) return 0;
    const double dir[3] = {ex / length, ey / length, ez / length};
    const Interval exact_length = exact::sqrt(exact::add(exact::add(exact::square(exact::sub(real(e[0]), real(b[0]))),
                                                                    exact::square(exact::sub(real(e[1]), real(b[1])))),
                                                         exact::square(exact::sub(real(e[2]), real(b[2])))));
    // Two directions square to the segment, from the axis it is least along.
    int32_t k = 0;
    for (int32_t j = 1; j < 3; j++)
        if (std::fabs(dir[j]) < std::fabs(dir[k])) k = j;
    double e1[3] = {0, 0, 0};
    e1[(k + 1) % 3] = dir[(k + 2) % 3];
    e1[(k + 2) % 3] = -dir[(k + 1) % 3];
    const double n1 = std::hypot(e1[0], e1[1], e1[2]);
    for (double &c : e1) c /= n1;
    const double e2[3] = {dir[1] * e1[2] - dir[2] * e1[1], dir[2] * e1[0] - dir[0] * e1[2],
                          dir[0] * e1[1] - dir[1] * e1[0]};
    double w[3], reach = 0, a_centre = 0, a_half = 0, z0[2] = {0, 0}, g[3][2];
    for (int32_t j = 0; j < 3; j++) {
        w[j] = box.centre[j] - b[j];
        reach += std::fabs(w[j]) + box.half[j];
        a_centre += w[j] * dir[j];
        a_half += std::fabs(dir[j]) * box.half[j];
        z0[0] += e1[j] * w[j];
        z0[1] += e2[j] * w[j];
        g[j][0] = e1[j] * box.half[j];
        g[j][1] = e2[j] * box.half[j];
    }
    double nearest, farthest;
    plane_distances(z0, g, &nearest, &farthest);
    const double margin = GEOMETRY_ROUNDING * (reach + length) + 1e-300;
    const Interval a = exact::range(a_centre - a_half - margin, a_centre + a_half + margin);
    const Interval rho = exact::range(std::max(0.0, nearest - margin), farthest + margin);
    const Interval field = segment_range(a, rho, exact_length, s);
    const double p2 = 1 + s * s * rho.lo * rho.lo;
    const double span = reach + length;
    const double error = FIELD_ROUNDING *
                         ((1 + s * s * span * span) * segment_terms(a, rho, exact_length, s) + span / (p2 * p2));
    if (!std::isfinite(error) || !std::isfinite(field.lo) || !std::isfinite(field.hi)) return 0;
    *out = interval_widen(field, error);
    return 1;
}

}  // namespace

int point_box(const Interval *x, PointBox *box) {
    for (int32_t k = 0; k < 3; k++) {
        const Interval &c = x[k];
        if (c.nan || !(c.lo >= -LARGEST) || !(c.hi <= LARGEST) || c.lo > c.hi) return 0;
        box->centre[k] = c.lo / 2 + c.hi / 2;
        box->half[k] = interval_rounding::step_up(std::max(c.hi - box->centre[k], box->centre[k] - c.lo));
    }
    return 1;
}

void plane_distances(const double z0[2], const double g[3][2], double *nearest, double *farthest) {
    double vertices[8][2];
    double far = 0;
    for (int32_t c = 0; c < 8; c++) {
        double v[2] = {z0[0], z0[1]};
        for (int32_t k = 0; k < 3; k++) {
            const double sign = (c >> k & 1) ? 1.0 : -1.0;
            v[0] += sign * g[k][0];
            v[1] += sign * g[k][1];
        }
        vertices[c][0] = v[0];
        vertices[c][1] = v[1];
        far = std::max(far, std::sqrt(v[0] * v[0] + v[1] * v[1]));
    }
    // The nearest distance is the largest separation of the origin from the
    // points along some direction: towards the centre, a vertex, or square
    // to an edge (the edges run along the generators). Each direction's
    // separation is a lower bound.
    double near = 0;
    // (Directions too short to normalize, below 1e-100, are left out: a
    // generator that short adds nothing to the box, and a vertex that near
    // the origin has no separation. The roots of the squares, of points
    // within LARGEST, are a few u from the lengths: the callers' margins
    // take that in.)
    auto separation = [&](double tx, double ty) {
        const double n = std::sqrt(tx * tx + ty * ty);
        if (!(n > 1e-100)) return;
        tx /= n;
        ty /= n;
        double d = tx * z0[0] + ty * z0[1];
        for (int32_t k = 0; k < 3; k++) d -= std::fabs(tx * g[k][0] + ty * g[k][1]);
        near = std::max(near, d);
    };
    separation(z0[0], z0[1]);
    for (const auto &v : vertices) separation(v[0], v[1]);
    for (int32_t k = 0; k < 3; k++) {
        separation(-g[k][1], g[k][0]);
        separation(g[k][1], -g[k][0]);
    }
    *nearest = near;
    *farthest = far;
}

namespace {

// The segment field at a point a along the line and rho from it, for a
// segment of length L, in doubles, with a bound of how far that strays
// from the exact field: 1, or 0 where a product overflows.
//
// The operands are doubles, so L - a is rounded once, and every other
// operation of a term multiplies or adds positive numbers: each term
// carries at most 15 u of its magnitude, and each arctangent's argument
// 6 u (the arctangent moves by no more than that times its own magnitude,
// x / (1 + x^2) <= atan x) plus libm's ulp. With the sum, the field is
// within 30 u of |t1| + |t2| + (|atan1| + |atan2|) / (2 s p^3): 64 u is
// taken, and a little more than the smallest normal for underflow.
int segment_value(double a, double rho, double length, double s, double *value, double *error) {
    const double s2 = s * s;
    const double p2 = 1 + s2 * rho * rho, p = std::sqrt(p2);
    const double rest = length - a;
    const double q2 = p2 + s2 * rest * rest;
    const double d1 = 2 * p2 * (p2 + s2 * a * a), d2 = 2 * p2 * q2, d3 = 2 * s * p2 * p;
    if (!std::isfinite(d1) || !std::isfinite(d2) || !std::isfinite(d3)) return 0;
    const double t1 = a / d1, t2 = rest / d2;
    const double angle1 = std::atan(s * rest / p), angle2 = std::atan(s * a / p);
    const double t3 = (angle1 + angle2) / d3;
    *value = t1 + t2 + t3;
    *error = 64 * UNIT * (std::fabs(t1) + std::fabs(t2) + (std::fabs(angle1) + std::fabs(angle2)) / d3) + 1e-300;
    return std::isfinite(*value) && std::isfinite(*error);
}

}  // namespace

Interval segment_range(const Interval &a, const Interval &rho, const Interval &length, double s) {
    // The field grows with the segment's length (the integrand is
    // positive), and along the segment it grows while the point is nearer
    // its begin than its end (towards L / 2) and falls after; it falls with
    // the distance from the line. So the most is at the longest length,
    // the nearest distance and the point of a nearest the middle, and the
    // least at the shortest length, the farthest distance and an end of a.
    const Interval none{-INFINITY, INFINITY, false};
    double high, high_error, low0, low0_error, low1, low1_error;
    if (!segment_value(std::clamp(length.hi / 2, a.lo, a.hi), rho.lo, length.hi, s, &high, &high_error) ||
        !segment_value(a.lo, rho.hi, length.lo, s, &low0, &low0_error) ||
        !segment_value(a.hi, rho.hi, length.lo, s, &low1, &low1_error))
        return none;
    using interval_rounding::add_down, interval_rounding::add_up;
    return Interval{std::min(add_down(low0, -low0_error), add_down(low1, -low1_error)), add_up(high, high_error),
                    false};
}

Interval segment_form(const Interval x[3], const Interval b[3], const Interval e[3], const Interval &s) {
    // A strength of 0 or infinity leaves the field no value anywhere.
    if (interval_is_single(s) && (s.lo == 0 || std::isinf(s.lo))) return Interval{INFINITY, -INFINITY, true};
    const bool element = forms::singles(b, 3) && forms::singles(e, 3) && interval_is_single(s);
    if (element && forms::singles(x, 3)) {
        const double xs[3] = {x[0].lo, x[1].lo, x[2].lo}, bs[3] = {b[0].lo, b[1].lo, b[2].lo},
                     es[3] = {e[0].lo, e[1].lo, e[2].lo};
        return interval_of(segment_field(xs, bs, es, s.lo));
    }
    PointBox box;
    if (element && s.lo > 1 / LARGEST && s.lo <= LARGEST && point_box(x, &box)) {
        const double bs[3] = {b[0].lo, b[1].lo, b[2].lo}, es[3] = {e[0].lo, e[1].lo, e[2].lo};
        bool moderate = true;
        for (int32_t k = 0; k < 3; k++)
            moderate = moderate && std::fabs(bs[k]) <= LARGEST && std::fabs(es[k]) <= LARGEST;
        Interval bound;
        if (moderate && segment_analytic(box, bs, es, s.lo, &bound)) return bound;
    }
    return segment_natural(x, b, e, s);
}

}  // namespace convolution

namespace {

using convolution::segment_form;

// |e - b| as the handlers compute it.
Interval segment_length(const Interval *b, const Interval *e) {
    return interval_sqrt(add(add(sq(sub(e[0], b[0])), sq(sub(e[1], b[1]))), sq(sub(e[2], b[2]))));
}

// kvconvline and kvconvcurve give BAD_ARGUMENT_VALUE for a segment whose
// length is not above 0.
Check usable_length(const Interval &length) {
    const bool passes = interval_has_numbers(length) && length.hi > 0;
    const bool fails = length.nan || (interval_has_numbers(length) && length.lo <= 0);
    return forms::check_of(passes, fails);
}

// The point field of the handler's point_field, on intervals (each offset
// once: the natural extension is the exact range, up to rounding).
Interval point_field(const Interval *x, const Interval *c, const Interval &s) {
    const Interval r2 = add(add(sq(sub(c[0], x[0])), sq(sub(c[1], x[1]))), sq(sub(c[2], x[2])));
    const Interval w = add(num(1), mul(sq(s), r2));
    return div(num(1), sq(w));
}

// The liner's threshold: the field of a segment of length L at distance
// size from its begin, square to it.
Interval tube_threshold(const Interval &length, const Interval &size, const Interval &s) {
    const Interval w = add(num(1), mul(sq(s), sq(size)));
    const Interval root = interval_sqrt(w);
    const Interval t1 = div(interval_atan(div(mul(s, length), root)), mul(mul(num(2), s), mul(w, root)));
    const Interval t2 = div(length, mul(mul(num(2), w), add(num(1), mul(sq(s), add(sq(size), sq(length))))));
    return add(t1, t2);
}

// The liner's strength: 1 for a size of at least 1, else 1 / size.
Interval liner_strength(const Interval &size) {
    if (interval_is_single(size)) return interval_of(size.lo >= 1.0 ? 1.0 : 1.0 / size.lo);
    Interval s = interval_empty();
    if (interval_has_numbers(size) && size.hi >= 1) s = num(1);
    if (size.nan || (interval_has_numbers(size) && size.lo < 1)) {
        const Interval below{size.lo, std::min(size.hi, std::nextafter(1.0, 0.0)), size.nan};
        s = interval_hull(s, div(num(1), below));
    }
    return s;
}

// The liner's sum, capped at 1: a point whose sum reached 1 keeps it, the
// others add f and are cut back to 1 (NaN goes on adding).
Interval capped_add(const Interval &sum, const Interval &f) {
    Interval kept = interval_empty();
    if (interval_has_numbers(sum) && sum.hi >= 1) kept = Interval{std::max(sum.lo, 1.0), sum.hi, false};
    const Interval open{sum.lo, std::min(sum.hi, std::nextafter(1.0, 0.0)), sum.nan};
    Interval added = add(open, f);
    if (interval_has_numbers(added)) added = Interval{std::min(added.lo, 1.0), std::min(added.hi, 1.0), added.nan};
    return interval_hull(kept, added);
}

}  // namespace

// How many times a segment sum's bound is halved where the sign is open:
// three levels take the spring's unproven blocks from 1.42 to 1.23 times
// those its surface crosses, at about 10 % more cost a box.
constexpr int32_t REFINEMENTS = 3;

// Whether a bound of sum - T leaves the sign open: the surface may pass.
bool straddles(const Interval &r) { return interval_has_numbers(r) && !r.nan && r.lo <= 0 && r.hi > 0; }

// The form f over the box x, made tighter where its bound straddles 0:
// the hull of its bounds over the box's halves along its longest side,
// intersected with it (both hold the values). A half whose sign is still
// open is halved again, depth times, while the other half is decided; two
// open halves most likely hold the surface itself and are left so.
template <class Form>
Interval refined(const Interval *x, Form f, const Interval &whole, int32_t depth) {
    if (depth == 0 || !straddles(whole)) return whole;
    int32_t k = 0;
    for (int32_t j = 0; j < 3; j++) {
        if (x[j].nan || !std::isfinite(x[j].lo) || !std::isfinite(x[j].hi)) return whole;
        if (x[j].hi - x[j].lo > x[k].hi - x[k].lo) k = j;
    }
    const double middle = x[k].lo / 2 + x[k].hi / 2;
    if (!(middle > x[k].lo && middle < x[k].hi)) return whole;
    Interval low[3] = {x[0], x[1], x[2]}, high[3] = {x[0], x[1], x[2]};
    low[k].hi = middle;
    high[k].lo = middle;
    Interval first = f(low), second = f(high);
    if (straddles(first) != straddles(second)) {
        first = refined(low, f, first, depth - 1);
        second = refined(high, f, second, depth - 1);
    }
    const Interval both = interval_hull(first, second);
    if (both.nan || !interval_has_numbers(both)) return whole;
    return Interval{std::max(whole.lo, both.lo), std::min(whole.hi, both.hi), false};
}

// kvconvpoint(X, P, S, T)
Interval convolution_points_form(const IntervalCall &call) {
    const IntervalArray &strengths = call.arrays[1], &centres = call.arrays[2], &point = call.arrays[3];
    if (point.count != 3) return forms::bad();
    const int32_t n = strengths.count;
    if (centres.count < 3 * int64_t{n}) return forms::bad();
    Interval sum = num(0);
    for (int32_t i = 0; i < n; i++)
        sum = add(sum, point_field(point.elements, centres.elements + 3 * i, strengths.elements[i]));
    return sub(sum, call.args[0]);
}

// kvconvline(X, B, E, S, T)
Interval convolution_lines_form(const IntervalCall &call) {
    const IntervalArray &strengths = call.arrays[1], &ends = call.arrays[2], &begins = call.arrays[3];
    const IntervalArray &point = call.arrays[4];
    if (point.count != 3) return forms::bad();
    const int32_t n = strengths.count;
    if (begins.count < 3 * int64_t{n} || ends.count < 3 * int64_t{n}) return forms::bad();
    Check check = CHECK_PASSES;
    for (int32_t i = 0; i < n; i++) {
        check = check_join(check, usable_length(segment_length(begins.elements + 3 * i, ends.elements + 3 * i)));
        if (check == CHECK_FAILS) return forms::bad();
    }
    auto field = [&](const Interval *x) {
        Interval sum = num(0);
        for (int32_t i = 0; i < n; i++)
            sum = add(sum, segment_form(x, begins.elements + 3 * i, ends.elements + 3 * i, strengths.elements[i]));
        return sub(sum, call.args[0]);
    };
    return checked(check, refined(point.elements, field, field(point.elements), REFINEMENTS));
}

// kvconvcurve(X, V, S, T)
Interval convolution_curve_form(const IntervalCall &call) {
    const IntervalArray &strengths = call.arrays[1], &points = call.arrays[2], &point = call.arrays[3];
    if (point.count != 3) return forms::bad();
    const int32_t n = strengths.count;
    if (points.count < 3 * int64_t{n} + 3) return forms::bad();
    Check check = CHECK_PASSES;
    for (int32_t i = 0; i < n; i++) {
        const Interval *b = points.elements + 3 * i;
        check = check_join(check, usable_length(segment_length(b, b + 3)));
        if (check == CHECK_FAILS) return forms::bad();
    }
    auto field = [&](const Interval *x) {
        Interval sum = num(0);
        for (int32_t i = 0; i < n; i++) {
            const Interval *b = points.elements + 3 * i;
            sum = add(sum, segment_form(x, b, b + 3, strengths.elements[i]));
        }
        return sub(sum, call.args[0]);
    };
    return checked(check, refined(point.elements, field, field(point.elements), REFINEMENTS));
}

// kvconvliner(X, B, E, R): min(sum, 1) - the last segment's threshold.
Interval convolution_liner_form(const IntervalCall &call) {
    const Interval &size = call.args[0];
    const IntervalArray &ends = call.arrays[1], &begins = call.arrays[2], &point = call.arrays[3];
    if (point.count != 3) return forms::bad();
    const Interval s = liner_strength(size);
    const int32_t n = ends.count / 3;
    if (begins.count < 3 * int64_t{n}) return forms::bad();
    Interval sum = num(0), threshold = num(0);
    for (int32_t i = 0; i < n; i++) {
        const Interval *b = begins.elements + 3 * i, *e = ends.elements + 3 * i;
        threshold = tube_threshold(segment_length(b, e), size, s);
        sum = capped_add(sum, segment_form(point.elements, b, e, s));
    }
    return sub(sum, threshold);
}
