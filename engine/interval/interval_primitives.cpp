// The interval forms of the primitives: the basic solids, the space
// transformations, the blends and the blobby sums as natural interval
// extensions of their handlers (primitives/*.cpp), operation for operation
// in the handlers' order, so that the handlers' computed values lie in the
// intervals; the R-functions inside blends and blocks by their corners.
// The convolution surfaces and the spline volumes bound their fields by
// their shapes, in files of their own (interval_forms.h); this file
// dispatches every primitive to its form.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "engine/code/calling.h"
#include "engine/interval/interval_forms.h"
#include "engine/interval/interval_run.h"

namespace {

using forms::Check, forms::CHECK_PASSES, forms::CHECK_FAILS, forms::CHECK_EITHER, forms::check_join, forms::checked,
    forms::num;

constexpr double INF = std::numeric_limits<double>::infinity();

enum Axis : int32_t { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2 };

Interval add(const Interval &a, const Interval &b) { return interval_add(a, b); }
Interval sub(const Interval &a, const Interval &b) { return interval_sub(a, b); }
Interval mul(const Interval &a, const Interval &b) { return interval_mul(a, b); }
Interval div(const Interval &a, const Interval &b) { return interval_div(a, b); }
Interval sq(const Interval &a) { return interval_square(a); }

const Interval BAD = forms::bad();
const Interval DONE = interval_of(1.0);

// |p| >= EPS, false for NaN: a semi-axis or exponent that may divide.
Check usable_divisor(const Interval &p) {
    const bool passes = interval_has_numbers(p) && (p.lo <= -EPS || p.hi >= EPS);
    const bool fails = p.nan || (interval_has_numbers(p) && p.lo < EPS && p.hi > -EPS);
    return passes && fails ? CHECK_EITHER : passes ? CHECK_PASSES : CHECK_FAILS;
}

// p >= 0, false for NaN.
Check not_negative(const Interval &p) {
    const bool passes = interval_has_numbers(p) && p.hi >= 0;
    const bool fails = p.nan || (interval_has_numbers(p) && p.lo < 0);
    return passes && fails ? CHECK_EITHER : passes ? CHECK_PASSES : CHECK_FAILS;
}

// ---- the basic solids ----

// The point x and the reference point c of a solid (args[n - 1], args[n -
// 2]) as offsets x - c; 0 for a point of other than three coordinates or
// a reference point of fewer than three elements.
int solid_offsets(const IntervalCall &call, int32_t arg_count, Interval d[3]) {
    const IntervalArray &c = call.arrays[arg_count - 2];
    const IntervalArray &x = call.arrays[arg_count - 1];
    if (x.count != 3 || c.count < 3) return 0;
    for (int32_t i = 0; i < 3; i++) d[i] = sub(x.elements[i], c.elements[i]);
    return 1;
}

void cross_axes(Axis axis, int32_t *u, int32_t *v) {
    *u = axis == AXIS_X ? AXIS_Y : AXIS_X;
    *v = axis == AXIS_Z ? AXIS_Y : AXIS_Z;
}

Interval sphere(const IntervalCall &call) {
    Interval d[3];
    if (!solid_offsets(call, 3, d)) return BAD;
    const Interval &r = call.args[0];
    return sub(sub(sub(sq(r), sq(d[0])), sq(d[1])), sq(d[2]));
}

Interval ellipsoid(const IntervalCall &call) {
    Interval d[3];
    if (!solid_offsets(call, 5, d)) return BAD;
    const Interval &a = call.args[2], &b = call.args[1], &e = call.args[0];
    const Check check = check_join(check_join(usable_divisor(a), usable_divisor(b)), usable_divisor(e));
    return checked(check, sub(sub(sub(num(1), sq(div(d[0], a))), sq(div(d[1], b))), sq(div(d[2], e))));
}

Interval cylinder(const IntervalCall &call, Axis axis) {
    Interval d[3];
    if (!solid_offsets(call, 3, d)) return BAD;
    int32_t u, v;
    cross_axes(axis, &u, &v);
    return sub(sub(sq(call.args[0]), sq(d[u])), sq(d[v]));
}

Interval elliptic_cylinder(const IntervalCall &call, Axis axis) {
    Interval d[3];
    if (!solid_offsets(call, 4, d)) return BAD;
    const Interval &a = call.args[1], &b = call.args[0];
    int32_t u, v;
    cross_axes(axis, &u, &v);
    return checked(check_join(usable_divisor(a), usable_divisor(b)),
                   sub(sub(num(1), sq(div(d[u], a))), sq(div(d[v], b))));
}

// The torus's formula repeats the offsets in |d|^2 and under the root,
// which the natural extension cannot see cancel: across a box of the
// tube's size it spans many times the tube's own values. The same function
// is r^2 - (rho - R)^2 - dw^2 with rho = sqrt(du^2 + dv^2), each offset once;
// its exact range, widened by a bound of the rounding of the handler's
// formula, holds the handler's values too, and the tighter of the two is
// taken.
// The handler's formula rounds at most 9 u of the sum of its terms'
// magnitudes; the exact form computed here on single values rounds a few u
// more: 32 u covers both with room.
constexpr double TORUS_RELATIVE_ERROR = 32.0 / 9007199254740992.0;
constexpr double TORUS_ABSOLUTE_ERROR = 1e-150;  // underflow in the squares under the root
constexpr double TORUS_SAFE_MAGNITUDE = 1e150;

Interval torus(const IntervalCall &call, Axis axis) {
    Interval d[3];
    if (!solid_offsets(call, 4, d)) return BAD;
    const Interval &ring = call.args[1], &tube = call.args[0];
    int32_t u, v;
    cross_axes(axis, &u, &v);
    const Interval rho = interval_sqrt(add(sq(d[u]), sq(d[v])));
    const Interval rest = sub(sub(sub(sub(sq(tube), sq(d[0])), sq(d[1])), sq(d[2])), sq(ring));
    const Interval natural = add(rest, mul(mul(num(2), ring), rho));
    double largest = std::fmax(interval_magnitude(tube), interval_magnitude(ring));
    for (const Interval &offset : d) largest = std::fmax(largest, interval_magnitude(offset));
    const bool numbers = !natural.nan && interval_has_numbers(natural) && !ring.nan && !tube.nan;
    if (!numbers || !(largest <= TORUS_SAFE_MAGNITUDE) || interval_is_single(natural)) return natural;
    const Interval exact = sub(sub(sq(tube), sq(sub(rho, ring))), sq(d[axis]));
    // The sum of the magnitudes of the handler's terms, largest over the box.
    const double R = interval_magnitude(ring), r = interval_magnitude(tube);
    const double terms = r * r + interval_magnitude(d[0]) * interval_magnitude(d[0]) +
                         interval_magnitude(d[1]) * interval_magnitude(d[1]) +
                         interval_magnitude(d[2]) * interval_magnitude(d[2]) + R * R + 2 * R * rho.hi;
    const Interval tight = interval_widen(exact, TORUS_RELATIVE_ERROR * terms + TORUS_ABSOLUTE_ERROR * (1 + R));
    return Interval{std::fmax(natural.lo, tight.lo), std::fmin(natural.hi, tight.hi), false};
}

Interval cone(const Interval d[3], Axis axis, const Interval &a, const Interval &b) {
    int32_t u, v;
    cross_axes(axis, &u, &v);
    return sub(sub(sq(d[axis]), sq(div(d[u], a))), sq(div(d[v], b)));
}

Interval circular_cone(const IntervalCall &call, Axis axis) {
    Interval d[3];
    if (!solid_offsets(call, 3, d)) return BAD;
    return cone(d, axis, call.args[0], call.args[0]);
}

Interval elliptic_cone(const IntervalCall &call, Axis axis) {
    Interval d[3];
    if (!solid_offsets(call, 4, d)) return BAD;
    return cone(d, axis, call.args[1], call.args[0]);
}

Interval superellipsoid(const IntervalCall &call) {
    Interval d[3];
    if (!solid_offsets(call, 7, d)) return BAD;
    const Interval &a = call.args[4], &b = call.args[3], &e = call.args[2], &s1 = call.args[1], &s2 = call.args[0];
    Check check = check_join(usable_divisor(a), usable_divisor(b));
    check = check_join(check, check_join(usable_divisor(e), usable_divisor(s1)));
    check = check_join(check, usable_divisor(s2));
    const Interval across_exponent = div(num(2), s2);
    const Interval across = add(interval_pow(interval_abs(div(d[0], a)), across_exponent),
                                interval_pow(interval_abs(div(d[1], b)), across_exponent));
    const Interval value = sub(sub(num(1), interval_pow(across, div(s2, s1))),
                               interval_pow(interval_abs(div(d[2], e)), div(num(2), s1)));
    return checked(check, value);
}

Interval block(const IntervalCall &call) {
    const IntervalArray &corner = call.arrays[3];
    const IntervalArray &x = call.arrays[4];
    if (x.count != 3 || corner.count < 3) return BAD;
    const Interval &lx = call.args[2], &ly = call.args[1], &lz = call.args[0];
    const Check check = check_join(check_join(not_negative(lx), not_negative(ly)), not_negative(lz));
    if (check == CHECK_FAILS) return BAD;
    // The R-functions' form is that of ALPHA = 0 (not 1, which takes a minimum).
    static_assert(ALPHA == 0.0, "kvblock's form is the intersection of ALPHA = 0");
    const Interval *p = x.elements, *c = corner.elements;
    const Interval fx = mul(sub(p[0], c[0]), sub(add(c[0], lx), p[0]));
    const Interval fy = mul(sub(p[1], c[1]), sub(add(c[1], ly), p[1]));
    const Interval fz = mul(sub(p[2], c[2]), sub(add(c[2], lz), p[2]));
    const Interval g = interval_r_function(R_INTERSECTION, r_intersection_unscaled, fx, fy);
    return checked(check, interval_r_function(R_INTERSECTION, r_intersection_unscaled, g, fz));
}

// ---- the space transformations ----

// The array to move: at least three elements, or none.
Interval *point_arg(const IntervalCall &call, int32_t k) {
    const IntervalArray &p = call.arrays[k];
    return p.count >= 3 ? p.elements : nullptr;
}

void rotate(Interval *p, Axis axis, const Interval &angle) {
    const Interval cos_a = interval_cos(angle), sin_a = interval_sin(angle);
    switch (axis) {
        case AXIS_X: {
            const Interval u = p[1], v = p[2];
            p[1] = add(mul(u, cos_a), mul(v, sin_a));
            p[2] = sub(mul(v, cos_a), mul(u, sin_a));
            return;
        }
        case AXIS_Y: {
            const Interval u = p[0], v = p[2];
            p[0] = sub(mul(u, cos_a), mul(v, sin_a));
            p[2] = add(mul(u, sin_a), mul(v, cos_a));
            return;
        }
        case AXIS_Z: {
            const Interval u = p[0], v = p[1];
            p[0] = add(mul(u, cos_a), mul(v, sin_a));
            p[1] = sub(mul(v, cos_a), mul(u, sin_a));
            return;
        }
    }
}

Interval rotation(const IntervalCall &call, Axis axis) {
    Interval *p = point_arg(call, 1);
    if (!p) return BAD;
    rotate(p, axis, call.args[0]);
    return DONE;
}

Interval twist(const IntervalCall &call, Axis axis) {
    Interval *p = point_arg(call, 4);
    if (!p) return BAD;
    const Interval &w1 = call.args[3], &w2 = call.args[2], &angle1 = call.args[1], &angle2 = call.args[0];
    const Interval t = div(sub(p[axis], w1), sub(w2, w1));
    rotate(p, axis, add(mul(sub(num(1), t), angle1), mul(t, angle2)));
    return DONE;
}

// The taper's scale: s1 below w1, s2 above w2, linear between; a scale
// below EPS in magnitude, or NaN, counts as 1. The hull over the cases the
// driving coordinate's interval allows, as the parts of the line it
// covers (each away from 0), for the division.
int taper_scales(const Interval &w, const Interval &w1, const Interval &w2, const Interval &s1, const Interval &s2,
                 Interval parts[3]) {
    const bool hw = interval_has_numbers(w), h1 = interval_has_numbers(w1), h2 = interval_has_numbers(w2);
    Interval s = interval_empty();
    // w < w1; then w > w2 (for the points not below w1, which need no w1).
    if (hw && h1 && w.lo < w1.hi) s = interval_hull(s, s1);
    if (hw && h2 && w.hi > w2.lo) s = interval_hull(s, s2);
    // Neither: the points between w1 and w2, where t is computed; with a
    // NaN among w, w1 and w2 (w1 = w2 at w included) t and the scale are NaN.
    if (w.nan || w1.nan || w2.nan || !hw || !h1 || !h2) s.nan = true;
    if (hw && h1 && h2 && w.hi >= w1.lo && w.lo <= w2.hi) {
        const Interval middle{std::max(w.lo, w1.lo), std::min(w.hi, w2.hi), false};
        const Interval t = div(sub(middle, w1), sub(w2, w1));
        s = interval_hull(s, add(mul(sub(num(1), t), s1), mul(t, s2)));
    }
    int32_t count = 0;
    const bool to_one = s.nan || (interval_has_numbers(s) && s.lo < EPS && s.hi > -EPS);
    if (interval_has_numbers(s) && s.lo <= -EPS) parts[count++] = Interval{s.lo, std::min(s.hi, -EPS), false};
    if (interval_has_numbers(s) && s.hi >= EPS) parts[count++] = Interval{std::max(s.lo, EPS), s.hi, false};
    if (to_one) parts[count++] = num(1);
    return count;
}

Interval taper(const IntervalCall &call, Axis axis) {
    Interval *p = point_arg(call, 4);
    if (!p) return BAD;
    const Interval &w1 = call.args[3], &w2 = call.args[2], &s1 = call.args[1], &s2 = call.args[0];
    Interval parts[3];
    const int32_t count = taper_scales(p[axis], w1, w2, s1, s2, parts);
    for (int32_t i : {(axis + 1) % 3, (axis + 2) % 3}) {
        Interval moved = interval_empty();
        for (int32_t k = 0; k < count; k++) moved = interval_hull(moved, div(p[i], parts[k]));
        p[i] = moved;
    }
    return DONE;
}

Interval scale(const IntervalCall &call) {
    Interval *p = point_arg(call, 3);
    if (!p) return BAD;
    p[0] = div(p[0], call.args[2]);
    p[1] = div(p[1], call.args[1]);
    p[2] = div(p[2], call.args[0]);
    return DONE;
}

Interval shift(const IntervalCall &call) {
    Interval *p = point_arg(call, 3);
    if (!p) return BAD;
    p[0] = sub(p[0], call.args[2]);
    p[1] = sub(p[1], call.args[1]);
    p[2] = sub(p[2], call.args[0]);
    return DONE;
}

Interval stretch(const IntervalCall &call) {
    Interval *p = point_arg(call, 4);
    const Interval *c = point_arg(call, 3);
    if (!p || !c) return BAD;
    for (int32_t i = 0; i < 3; i++) p[i] = add(c[i], div(sub(p[i], c[i]), call.args[2 - i]));
    return DONE;
}

// ---- blends, blobby sums, noise ----

Interval blend_bump(const IntervalCall &call) {
    const Interval &f1 = call.args[4], &f2 = call.args[3], &a0 = call.args[2], &a1 = call.args[1], &a2 = call.args[0];
    return div(a0, add(add(num(1), sq(div(f1, a1))), sq(div(f2, a2))));
}

Interval blend(const IntervalCall &call, RFunction kind) {
    const RPoint point = kind == R_UNION ? r_union_alpha0 : r_intersection_alpha0;
    return add(interval_r_function(kind, point, call.args[4], call.args[3]), blend_bump(call));
}

constexpr int32_t MAX_CENTRE_PARAMETERS = 2;

struct Centres {
    const Interval *x;
    const Interval *coordinate[3];
    const Interval *parameter[MAX_CENTRE_PARAMETERS];
    int32_t n;
};

int centre_lists(const IntervalCall &call, int32_t point, int32_t first, int32_t parameter_count, Centres *centres) {
    const int32_t list_count = 3 + parameter_count;
    const IntervalArray &x = call.arrays[point];
    centres->n = call.arrays[first].count;
    if (centres->n <= 0 || x.count < 3) return 0;
    for (int32_t j = 1; j < list_count; j++)
        if (call.arrays[first - j].count < centres->n) return 0;
    centres->x = x.elements;
    for (int32_t j = 0; j < 3; j++) centres->coordinate[j] = call.arrays[first - j].elements;
    for (int32_t j = 0; j < parameter_count; j++) centres->parameter[j] = call.arrays[first - 3 - j].elements;
    return 1;
}

Interval distance_squared(const Centres &centres, int32_t i) {
    const Interval dx = sub(centres.x[0], centres.coordinate[0][i]);
    const Interval dy = sub(centres.x[1], centres.coordinate[1][i]);
    const Interval dz = sub(centres.x[2], centres.coordinate[2][i]);
    return add(add(sq(dx), sq(dy)), sq(dz));
}

Interval blobby(const IntervalCall &call) {
    Centres centres;
    if (!centre_lists(call, 6, 5, 2, &centres)) return BAD;
    const Interval *a = centres.parameter[0], *b = centres.parameter[1];
    Interval sum = num(0);
    for (int32_t i = 0; i < centres.n; i++)
        sum = add(sum, mul(b[i], interval_exp(mul(interval_negate(a[i]), distance_squared(centres, i)))));
    return sub(sum, call.args[0]);
}

// The metaball field at distance r, by its three pieces, each on the
// distances that reach it.
Interval metaball_term(const Interval &r, const Interval &b, const Interval &d) {
    Interval term = interval_empty();
    if (d.nan || !interval_has_numbers(d) || d.lo <= 0) term = interval_hull(term, num(0));
    if (!interval_has_numbers(d) || !(d.hi > 0)) return term;
    const Interval dp{std::max(d.lo, std::numeric_limits<double>::denorm_min()), d.hi, false};
    const Interval third = mul(dp, num(0.3333333333333333));
    if (interval_has_numbers(r) && r.lo <= third.hi) {
        const Interval c = div(Interval{r.lo, std::min(r.hi, third.hi), false}, dp);
        term = interval_hull(term, mul(b, sub(num(1), mul(num(3), sq(c)))));
    }
    if (interval_has_numbers(r) && r.hi > third.lo && r.lo < dp.hi) {
        const Interval c = div(Interval{std::max(r.lo, third.lo), std::min(r.hi, dp.hi), false}, dp);
        term = interval_hull(term, mul(mul(num(1.5), b), sq(sub(num(1), c))));
    }
    if (r.nan || (interval_has_numbers(r) && r.hi >= dp.lo)) term = interval_hull(term, num(0));
    return term;
}

Interval metaball(const IntervalCall &call) {
    Centres centres;
    if (!centre_lists(call, 6, 5, 2, &centres)) return BAD;
    const Interval *b = centres.parameter[0], *d = centres.parameter[1];
    Interval sum = num(0);
    for (int32_t i = 0; i < centres.n; i++)
        sum = add(sum, metaball_term(interval_sqrt(distance_squared(centres, i)), b[i], d[i]));
    return sub(sum, call.args[0]);
}

// The soft-object field at squared distance r2: the polynomial where
// sqrt(r2) <= d, else 0.
Interval soft_term(const Interval &r2, const Interval &d) {
    const Interval r = interval_sqrt(r2);
    Interval term = interval_empty();
    const bool numbers = interval_has_numbers(r) && interval_has_numbers(d);
    if (r.nan || d.nan || !numbers || r.hi > d.lo) term = num(0);
    if (numbers && r.lo <= d.hi) {
        // sqrt(r2) <= d.hi bounds r2 by d.hi^2, give or take its rounding.
        const double cap = std::nextafter(std::nextafter(d.hi * d.hi, INF), INF);
        const Interval q = div(Interval{r2.lo, std::min(r2.hi, cap), false}, sq(d));
        const Interval qq = sq(q);
        const Interval polynomial = sub(add(sub(num(1), mul(num(22.0 / 9.0), q)), mul(num(17.0 / 9.0), qq)),
                                        mul(num(4.0 / 9.0), mul(qq, q)));
        term = interval_hull(term, polynomial);
    }
    return term;
}

Interval soft(const IntervalCall &call) {
    Centres centres;
    if (!centre_lists(call, 5, 4, 1, &centres)) return BAD;
    const Interval *d = centres.parameter[0];
    Interval sum = num(0);
    for (int32_t i = 0; i < centres.n; i++) sum = add(sum, soft_term(distance_squared(centres, i), d[i]));
    return sub(sum, call.args[0]);
}

Interval fmapblob(const IntervalCall &call) {
    Centres centres;
    if (!centre_lists(call, 6, 4, 2, &centres)) return BAD;
    const Interval *w = centres.parameter[0], *s = centres.parameter[1];
    Interval result = call.args[5];
    for (int32_t i = 0; i < centres.n; i++) {
        // Centres whose s is not above EPS are skipped.
        const bool applies = interval_has_numbers(s[i]) && s[i].hi > EPS;
        const bool skipped = s[i].nan || !interval_has_numbers(s[i]) || s[i].lo <= EPS;
        if (!applies) continue;
        const Interval less = sub(result, div(w[i], add(num(1), div(distance_squared(centres, i), sq(s[i])))));
        result = skipped ? interval_hull(result, less) : less;
    }
    return result;
}

Interval noise(const IntervalCall &call) {
    const IntervalArray &point = call.arrays[3];
    if (point.count != 3) return BAD;
    const Interval *x = point.elements;
    const Interval &a = call.args[2], &f = call.args[1], &q = call.args[0];
    const Interval sx = interval_sin(mul(f, x[0])), sy = interval_sin(mul(f, x[1])), sz = interval_sin(mul(f, x[2]));
    const Interval k = mul(a, num(0.8547008547008548));
    const Interval gf = mul(num(0.7407407407407407), f);
    const Interval t1 = add(mul(k, interval_sin(add(mul(q, sy), mul(gf, x[2])))), mul(a, sz));
    const Interval t2 = add(mul(k, interval_sin(add(mul(q, sx), mul(gf, x[1])))), mul(a, sy));
    const Interval t3 = add(mul(k, interval_sin(add(mul(q, sz), mul(gf, x[0])))), mul(a, sx));
    return mul(mul(t1, t2), t3);
}

}  // namespace

Interval interval_primitive(int32_t index, const IntervalCall &call) {
    switch (static_cast<BuiltinIndex>(index)) {
        case BI_KVSPHERE: return sphere(call);
        case BI_KVELLIPSOID: return ellipsoid(call);
        case BI_KVTORUSX: return torus(call, AXIS_X);
        case BI_KVTORUSY: return torus(call, AXIS_Y);
        case BI_KVTORUSZ: return torus(call, AXIS_Z);
        case BI_KVELLCYLX: return elliptic_cylinder(call, AXIS_X);
        case BI_KVELLCYLY: return elliptic_cylinder(call, AXIS_Y);
        case BI_KVELLCYLZ: return elliptic_cylinder(call, AXIS_Z);
        case BI_KVCYLINDERX: return cylinder(call, AXIS_X);
        case BI_KVCYLINDERY: return cylinder(call, AXIS_Y);
        case BI_KVCYLINDERZ: return cylinder(call, AXIS_Z);
        case BI_KVBLOCK: return block(call);
        case BI_KVSUPERELL: return superellipsoid(call);
        case BI_KVCONEX: return circular_cone(call, AXIS_X);
        case BI_KVCONEY: return circular_cone(call, AXIS_Y);
        case BI_KVCONEZ: return circular_cone(call, AXIS_Z);
        case BI_KVELLCONEX: return elliptic_cone(call, AXIS_X);
        case BI_KVELLCONEY: return elliptic_cone(call, AXIS_Y);
        case BI_KVELLCONEZ: return elliptic_cone(call, AXIS_Z);
        case BI_KVSCALE3D: return scale(call);
        case BI_KVSHIFT3D: return shift(call);
        case BI_KVROTATE3DX: return rotation(call, AXIS_X);
        case BI_KVROTATE3DY: return rotation(call, AXIS_Y);
        case BI_KVROTATE3DZ: return rotation(call, AXIS_Z);
        case BI_KVTWISTX: return twist(call, AXIS_X);
        case BI_KVTWISTY: return twist(call, AXIS_Y);
        case BI_KVTWISTZ: return twist(call, AXIS_Z);
        case BI_KVTAPERX: return taper(call, AXIS_X);
        case BI_KVTAPERY: return taper(call, AXIS_Y);
        case BI_KVTAPERZ: return taper(call, AXIS_Z);
        case BI_KVSTRETCH3D: return stretch(call);
        case BI_KVBLENDUNI: return blend(call, R_UNION);
        case BI_KVBLENDINT: return blend(call, R_INTERSECTION);
        case BI_KVBLOBBY: return blobby(call);
        case BI_KVMETABALL: return metaball(call);
        case BI_KVSOFT: return soft(call);
        case BI_KVFMAPBLOB: return fmapblob(call);
        case BI_KVNOISEG: return noise(call);
        case BI_KVCONVPOINT: return convolution_points_form(call);
        case BI_KVCONVLINE: return convolution_lines_form(call);
        case BI_KVCONVARC: return convolution_arcs_form(call);
        case BI_KVCONVTRIANGLE: return convolution_triangles_form(call);
        case BI_KVCONVLINER: return convolution_liner_form(call);
        case BI_KVCONVCURVE: return convolution_curve_form(call);
        case BI_KVCONVMESH: return convolution_mesh_form(call);
        case BI_KVBEZIERVOLUME: return bezier_volume_form(call);
        case BI_KVBEZIERPATCH: return bezier_patch_form(call);
        case BI_KVBSPLINEVOLUME: return bspline_volume_form(call);
        case BI_KVNURBSVOLUME: return nurbs_volume_form(call);
        // The mathematical functions are computed by the evaluator itself.
        case BI_SQRT:
        case BI_EXP:
        case BI_LOG:
        case BI_LOGD:
        case BI_SIN:
        case BI_COS:
        case BI_TAN:
        case BI_ASIN:
        case BI_ACOS:
        case BI_ATAN:
        case BI_ABS:
        case BI_SINH:
        case BI_COSH:
        case BI_TANH:
        case BI_SIGN:
        case BI_MOD:
        case BI_MAX:
        case BI_MIN:
        case BI_ATAN2:
        case BUILTIN_COUNT: return interval_whole();
    }
    return interval_whole();
}
