// The interval forms of the convolution surfaces of triangles:
// kvconvtriangle and kvconvmesh. A triangle's field over a box is bounded
// in the triangle's own frame: it falls with the distance from the
// triangle's plane, and across the plane it moves with a gradient that is
// the strength's cube times the fields of the three edges, each along its
// outward normal (the divergence theorem on the triangle), whose ranges the
// segments' form gives.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/interval/interval_convolution.h"
#include "engine/interval/interval_exact.h"
#include "engine/interval/interval_forms.h"
#include "primitives/convolution.h"

using convolution::FIELD_ROUNDING, convolution::GEOMETRY_ROUNDING, convolution::LARGEST;
using forms::Check, forms::CHECK_PASSES, forms::CHECK_FAILS, forms::check_join, forms::checked, forms::num;

namespace {

using forms::add, forms::sub, forms::mul, forms::div, forms::sq;
Interval atan(const Interval &a) { return interval_atan(a); }

Interval squared_distance(const Interval *p, const Interval *q) {
    return add(add(sq(sub(p[0], q[0])), sq(sub(p[1], q[1]))), sq(sub(p[2], q[2])));
}

// The handler's triangle_field from its choice of corners A, B, Q on,
// operation for operation on intervals.
Interval triangle_natural(const Interval *x, const Interval *pa, const Interval *pb, const Interval *pq,
                          const Interval &s) {
    const Interval e[3] = {sub(pb[0], pa[0]), sub(pb[1], pa[1]), sub(pb[2], pa[2])};
    const Interval along = add(add(mul(sub(pq[0], pa[0]), e[0]), mul(sub(pq[1], pa[1]), e[1])),
                               mul(sub(pq[2], pa[2]), e[2]));
    const Interval lambda = div(along, add(add(sq(e[0]), sq(e[1])), sq(e[2])));
    const Interval f[3] = {add(pa[0], mul(lambda, e[0])), add(pa[1], mul(lambda, e[1])), add(pa[2], mul(lambda, e[2]))};
    const Interval h = interval_sqrt(squared_distance(pq, f));
    const Interval b2 = interval_sqrt(squared_distance(pb, f));
    const Interval b1 = interval_sqrt(squared_distance(pa, f));
    const Interval fx = sub(x[0], f[0]), fy = sub(x[1], f[1]), fz = sub(x[2], f[2]);
    const Interval u = div(add(add(mul(fx, sub(pb[0], f[0])), mul(fy, sub(pb[1], f[1]))), mul(fz, sub(pb[2], f[2]))),
                           b2);
    const Interval v = div(add(add(mul(fx, sub(pq[0], f[0])), mul(fy, sub(pq[1], f[1]))), mul(fz, sub(pq[2], f[2]))),
                           h);
    const Interval d2 = add(sub(add(add(sq(fx), sq(fy)), sq(fz)), sq(u)), div(num(1), sq(s)));
    const Interval d = interval_sqrt(d2);
    const Interval g = sub(d2, sq(v));
    const Interval m = sub(v, h);
    const Interval plus = add(mul(u, h), mul(b2, m)), minus = sub(mul(u, h), mul(b1, m));
    const Interval k2 = interval_sqrt(add(sq(plus), mul(g, add(sq(h), sq(b2)))));
    const Interval k1 = interval_sqrt(add(sq(minus), mul(g, add(sq(h), sq(b1)))));
    const Interval t1 = div(mul(v, add(atan(div(sub(b2, u), d)), atan(div(add(b1, u), d)))), d);
    const Interval t2 = div(mul(add(atan(div(sub(mul(h, m), mul(b2, u)), k2)),
                                    atan(div(interval_negate(add(mul(b2, sub(b2, u)), mul(v, h))), k2))),
                                plus),
                            k2);
    const Interval t3 = div(mul(add(atan(div(add(mul(v, h), mul(b1, add(u, b1))), k1)),
                                    atan(div(interval_negate(add(mul(h, m), mul(u, b1))), k1))),
                                minus),
                            k1);
    return div(add(add(t1, t2), t3), mul(mul(num(2), s), g));
}

// x >= y and x > y may be true, may be false (NaN makes them false).
bool may_ge(const Interval &x, const Interval &y) {
    return interval_has_numbers(x) && interval_has_numbers(y) && x.hi >= y.lo;
}
bool may_not_ge(const Interval &x, const Interval &y) {
    return x.nan || y.nan || (interval_has_numbers(x) && interval_has_numbers(y) && x.lo < y.hi);
}
bool may_gt(const Interval &x, const Interval &y) {
    return interval_has_numbers(x) && interval_has_numbers(y) && x.hi > y.lo;
}
bool may_not_gt(const Interval &x, const Interval &y) {
    return x.nan || y.nan || (interval_has_numbers(x) && interval_has_numbers(y) && x.lo <= y.hi);
}

// The handler's field on intervals, over each choice of a longest edge
// the corners' lengths allow.
Interval triangle_field_natural(const Interval *x, const Interval *p1, const Interval *p2, const Interval *p3,
                                const Interval &s) {
    const Interval l12 = interval_sqrt(squared_distance(p2, p1));
    const Interval l23 = interval_sqrt(squared_distance(p3, p2));
    const Interval l31 = interval_sqrt(squared_distance(p1, p3));
    const bool first = may_ge(l23, l31) && may_gt(l23, l12);
    const bool not_first = may_not_ge(l23, l31) || may_not_gt(l23, l12);
    const bool second = not_first && may_ge(l31, l23) && may_gt(l31, l12);
    const bool neither = not_first && (may_not_ge(l31, l23) || may_not_gt(l31, l12));
    Interval field = interval_empty();
    if (first) field = interval_hull(field, triangle_natural(x, p2, p3, p1, s));
    if (second) field = interval_hull(field, triangle_natural(x, p3, p1, p2, s));
    if (neither) field = interval_hull(field, triangle_natural(x, p1, p2, p3, s));
    return field;
}

double squared_distance(const double *p, const double *q) {
    const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return dx * dx + dy * dy + dz * dz;
}

using tracked::Real;

// The exact field of a triangle in its frame: u along the longest edge from
// the foot of the height, v along the height (to the corner at v = H), w
// from its plane; b1 and b2 the edge's parts behind and ahead of the foot.
Real triangle_exact(const Real &u, const Real &v, const Real &w, const Real &b1, const Real &b2, const Real &H,
                    double s) {
    using tracked::add, tracked::sub, tracked::mul, tracked::div, tracked::square, tracked::real, tracked::neg,
        tracked::atan;
    const Real g = add(square(w), div(real(1), square(real(s))));
    const Real d = tracked::sqrt(add(square(v), g));
    const Real m = sub(v, H);
    const Real uh = mul(u, H);
    const Real plus = add(uh, mul(b2, m)), minus = sub(uh, mul(b1, m));
    const Real k2 = tracked::sqrt(add(square(plus), mul(g, add(square(H), square(b2)))));
    const Real k1 = tracked::sqrt(add(square(minus), mul(g, add(square(H), square(b1)))));
    const Real vh = mul(v, H);
    const Real t1 = div(mul(v, add(atan(div(sub(b2, u), d)), atan(div(add(b1, u), d)))), d);
    const Real t2 =
        div(mul(add(atan(div(sub(mul(H, m), mul(b2, u)), k2)), atan(div(neg(add(mul(b2, sub(b2, u)), vh)), k2))), plus),
            k2);
    const Real t3 = div(mul(add(atan(div(add(vh, mul(b1, add(u, b1))), k1)),
                                atan(div(neg(add(mul(H, m), mul(u, b1))), k1))),
                            minus),
                        k1);
    return div(add(add(t1, t2), t3), mul(real(2), mul(real(s), g)));
}

// An edge's field over the box of local coordinates: the edge in the
// plane w = 0 from (u0, v0) along (tu, tv) for its length, its normal
// (-tv, tu); u and v are ranges.
Interval edge_field(const Real &u0, const Real &v0, const Real &tu, const Real &tv, const Real &length, const Real &u,
                    const Real &v, double w_near, double w_far, double s) {
    using tracked::mul, tracked::add, tracked::sub, tracked::neg, tracked::enclose;
    // Along the edge from its start, and across it.
    const Interval a = enclose(add(mul(sub(u, u0), tu), mul(sub(v, v0), tv)));
    const Interval across = enclose(sub(mul(sub(v, v0), tu), mul(sub(u, u0), tv)));
    const double across_near = across.lo <= 0 && across.hi >= 0 ? 0.0
                                                                : std::min(std::fabs(across.lo), std::fabs(across.hi));
    const double across_far = std::max(std::fabs(across.lo), std::fabs(across.hi));
    // Roots of sums of two squares, each rounded: 4 u covers them.
    const double rho_near = std::sqrt(across_near * across_near + w_near * w_near) * (1 - 4 * tracked::U);
    const double rho_far = std::sqrt(across_far * across_far + w_far * w_far) * (1 + 4 * tracked::U);
    return convolution::segment_range(a, Interval{rho_near, rho_far, false}, enclose(length), s);
}

// The triangle field over a box for single corners and strength: 1 with
// the bound in *out, 0 where it does not apply. The bound is the field at
// the box's centre in the plane, from the box's farthest to its nearest
// distance from the plane, plus the gradient across the plane times the
// box's reach there (the mean value theorem, in the frame). The exact
// values are tracked in doubles with a bound of their rounding.
//
// Rounding: the handler's d^2 and g cancel the offsets' squares, which
// costs a few u of s^2 (D + L)^2 relative (D the point's distance from the
// foot, L the longest edge), felt by terms of magnitude at most 1.5 pi s
// together; its frame strays by a few u of the corners' size and of D
// over the height, against a gradient of at most 10 s^2. The handler's
// value lies within FIELD_ROUNDING ((1 + s^2 (D + L)^2) 1.5 pi s + 10 s^2
// (D + L + P)(1 + (D + L + P) / H)) of the exact field (P the corners'
// magnitude, H the height).
int triangle_analytic(const convolution::PointBox &box, const double *p1, const double *p2, const double *p3, double s,
                      Interval *out) {
    using tracked::real, tracked::add, tracked::sub, tracked::mul, tracked::div, tracked::square, tracked::neg,
        tracked::enclose;
    // The handler's longest edge A B and corner Q.
    const double l12 = std::sqrt(squared_distance(p2, p1)), l23 = std::sqrt(squared_distance(p3, p2)),
                 l31 = std::sqrt(squared_distance(p1, p3));
    const double *pa = p1, *pb = p2, *pq = p3;
    if (l23 >= l31 && l23 > l12) {
        pa = p2, pb = p3, pq = p1;
    } else if (l31 >= l23 && l31 > l12) {
        pa = p3, pb = p1, pq = p2;
    }
    // The exact frame: the foot of the height at b1 along A B, the height
    // H = |(Q - A) x (B - A)| / |B - A|.
    Real e[3], q[3];
    for (int32_t k = 0; k < 3; k++) {
        e[k] = sub(real(pb[k]), real(pa[k]));
        q[k] = sub(real(pq[k]), real(pa[k]));
    }
    const Real edge = tracked::sqrt(add(add(square(e[0]), square(e[1])), square(e[2])));
    if (!(enclose(edge).lo > 0)) return 0;
    const Real cross[3] = {sub(mul(q[1], e[2]), mul(q[2], e[1])), sub(mul(q[2], e[0]), mul(q[0], e[2])),
                           sub(mul(q[0], e[1]), mul(q[1], e[0]))};
    const Real H = div(tracked::sqrt(add(add(square(cross[0]), square(cross[1])), square(cross[2]))), edge);
    const Real b1 = div(add(add(mul(q[0], e[0]), mul(q[1], e[1])), mul(q[2], e[2])), edge);
    const Real b2 = sub(edge, b1);
    const Interval h_range = enclose(H), b1_range = enclose(b1), b2_range = enclose(b2);
    if (!(h_range.lo > 0) || !(b1_range.lo >= 0) || !(b2_range.lo > 0)) return 0;
    // The frame in doubles, for the box's local coordinates.
    double eu[3], ew[3], ev[3], foot[3];
    const double edge_length = std::hypot(pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]);
    for (int32_t k = 0; k < 3; k++) eu[k] = (pb[k] - pa[k]) / edge_length;
    const double qa[3] = {pq[0] - pa[0], pq[1] - pa[1], pq[2] - pa[2]};
    ew[0] = eu[1] * qa[2] - eu[2] * qa[1];
    ew[1] = eu[2] * qa[0] - eu[0] * qa[2];
    ew[2] = eu[0] * qa[1] - eu[1] * qa[0];
    const double wn = std::hypot(ew[0], ew[1], ew[2]);
    for (double &c : ew) c /= wn;
    ev[0] = ew[1] * eu[2] - ew[2] * eu[1];
    ev[1] = ew[2] * eu[0] - ew[0] * eu[2];
    ev[2] = ew[0] * eu[1] - ew[1] * eu[0];
    const double t = b1_range.lo / edge_length;
    double size = 0, reach = 0;
    for (int32_t k = 0; k < 3; k++) {
        foot[k] = pa[k] + t * (pb[k] - pa[k]);
        size = std::max({size, std::fabs(pa[k]), std::fabs(pb[k]), std::fabs(pq[k])});
    }
    double uc = 0, vc = 0, wc = 0, uh = 0, vh = 0, wh = 0;
    for (int32_t k = 0; k < 3; k++) {
        const double d = box.centre[k] - foot[k];
        reach += std::fabs(d) + box.half[k];
        uc += d * eu[k], vc += d * ev[k], wc += d * ew[k];
        uh += std::fabs(eu[k]) * box.half[k], vh += std::fabs(ev[k]) * box.half[k],
            wh += std::fabs(ew[k]) * box.half[k];
    }
    const double longest = std::max({l12, l23, l31});
    const double span = reach + longest + size;
    const double margin = GEOMETRY_ROUNDING * span * (1 + span / h_range.lo) + 1e-300;
    // The box's ranges of u and v about the centre's.
    const Real u = tracked::within(uc, uh + margin), v = tracked::within(vc, vh + margin);
    const double w_lo = wc - wh - margin, w_hi = wc + wh + margin;
    const double w_near = w_lo <= 0 && w_hi >= 0 ? 0.0 : std::min(std::fabs(w_lo), std::fabs(w_hi));
    const double w_far = std::max(std::fabs(w_lo), std::fabs(w_hi));
    // The field at the centre's (u, v) from the farthest to the nearest w.
    const double far_value = enclose(triangle_exact(real(uc), real(vc), real(w_far), b1, b2, H, s)).lo;
    const double near_value = enclose(triangle_exact(real(uc), real(vc), real(w_near), b1, b2, H, s)).hi;
    // The edges' fields over the box's (u, v, w): A B from (-b1, 0) along
    // (1, 0); B Q from (b2, 0) to (0, H); Q A from (0, H) to (-b1, 0).
    const Real zero = real(0), one = real(1);
    const Real bq = tracked::sqrt(add(square(b2), square(H)));
    const Real qa_length = tracked::sqrt(add(square(b1), square(H)));
    const Real s_ab = tracked::of(edge_field(neg(b1), zero, one, zero, edge, u, v, w_near, w_far, s));
    const Real s_bq = tracked::of(edge_field(b2, zero, div(neg(b2), bq), div(H, bq), bq, u, v, w_near, w_far, s));
    const Real s_qa = tracked::of(
        edge_field(zero, H, div(neg(b1), qa_length), div(neg(H), qa_length), qa_length, u, v, w_near, w_far, s));
    // The gradient across the plane: -s^3 times the sum of each edge's
    // field along its outward normal, (0, -1), (H, b2) / |B Q|, (-H, b1) / |Q A|.
    const Real cube = mul(square(real(s)), real(s));
    const Real du = neg(mul(cube, sub(mul(div(H, bq), s_bq), mul(div(H, qa_length), s_qa))));
    const Real dv = neg(mul(cube, add(neg(s_ab), add(mul(div(b2, bq), s_bq), mul(div(b1, qa_length), s_qa)))));
    const Interval moved = enclose(
        add(mul(du, tracked::within(0.0, uh + margin)), mul(dv, tracked::within(0.0, vh + margin))));
    const Interval field = exact::add(Interval{far_value, near_value, false}, moved);
    const double pi = std::numbers::pi;
    const double spread = reach + longest;
    const double error = FIELD_ROUNDING *
                         ((1 + s * s * spread * spread) * 1.5 * pi * s + 10 * s * s * span * (1 + span / h_range.lo));
    if (!std::isfinite(error) || !std::isfinite(field.lo) || !std::isfinite(field.hi)) return 0;
    *out = interval_widen(field, error);
    return 1;
}

// The values triangle_field computes at the points of x.
Interval triangle_form(const Interval *x, const Interval *p1, const Interval *p2, const Interval *p3,
                       const Interval &s) {
    // A strength of 0 leaves the field no value anywhere.
    if (interval_is_single(s) && s.lo == 0) return Interval{INFINITY, -INFINITY, true};
    const bool element = forms::singles(p1, 3) && forms::singles(p2, 3) && forms::singles(p3, 3) &&
                         interval_is_single(s);
    if (element && forms::singles(x, 3)) {
        const double xs[3] = {x[0].lo, x[1].lo, x[2].lo};
        const double c1[3] = {p1[0].lo, p1[1].lo, p1[2].lo}, c2[3] = {p2[0].lo, p2[1].lo, p2[2].lo},
                     c3[3] = {p3[0].lo, p3[1].lo, p3[2].lo};
        return interval_of(triangle_field(xs, c1, c2, c3, s.lo));
    }
    convolution::PointBox box;
    if (element && s.lo > 1 / LARGEST && s.lo <= LARGEST && convolution::point_box(x, &box)) {
        double c[9];
        bool moderate = true;
        for (int32_t k = 0; k < 3; k++) {
            c[k] = p1[k].lo, c[3 + k] = p2[k].lo, c[6 + k] = p3[k].lo;
            for (int32_t j = 0; j < 3; j++) moderate = moderate && std::fabs(c[3 * j + k]) <= LARGEST;
        }
        Interval bound;
        if (moderate && triangle_analytic(box, c, c + 3, c + 6, s.lo, &bound)) return bound;
    }
    return triangle_field_natural(x, p1, p2, p3, s);
}

// A face entry of kvconvmesh names the vertex it truncates to, 1 to m.
struct VertexChoice {
    Check check;
    int32_t first, last;  // the vertex numbers the entry's numbers name
};

VertexChoice vertex_choice(const Interval &entry, int32_t vertices) {
    const double top = static_cast<double>(vertices) + 1.0;
    const bool numbers = interval_has_numbers(entry);
    const bool passes = numbers && entry.hi >= 1.0 && entry.lo < top;
    const bool fails = entry.nan || (numbers && (entry.lo < 1.0 || entry.hi >= top));
    VertexChoice c{forms::check_of(passes, fails), 0, 0};
    if (passes) {
        c.first = static_cast<int32_t>(std::max(entry.lo, 1.0));
        c.last = static_cast<int32_t>(std::min(entry.hi, std::nextafter(top, 0.0)));
    }
    return c;
}

// The corner a face entry names: the vertex, or the hull of the vertices
// it may name.
void corner_of(const VertexChoice &c, const Interval *v, Interval corner[3]) {
    for (int32_t k = 0; k < 3; k++) {
        corner[k] = interval_empty();
        for (int32_t i = c.first; i <= c.last; i++) corner[k] = interval_hull(corner[k], v[3 * (i - 1) + k]);
    }
}

}  // namespace

// kvconvtriangle(X, V, S, T)
Interval convolution_triangles_form(const IntervalCall &call) {
    const IntervalArray &strengths = call.arrays[1], &corners = call.arrays[2], &point = call.arrays[3];
    if (point.count != 3) return forms::bad();
    const int32_t n = strengths.count;
    if (corners.count < 9 * int64_t{n}) return forms::bad();
    Interval sum = num(0);
    for (int32_t i = 0; i < n; i++) {
        const Interval *p1 = corners.elements + 9 * i;
        sum = add(sum, triangle_form(point.elements, p1, p1 + 3, p1 + 6, strengths.elements[i]));
    }
    return sub(sum, call.args[0]);
}

// kvconvmesh(X, V, F, S, T)
Interval convolution_mesh_form(const IntervalCall &call) {
    const IntervalArray &strengths = call.arrays[1], &faces = call.arrays[2], &vertices = call.arrays[3];
    const IntervalArray &point = call.arrays[4];
    if (point.count != 3) return forms::bad();
    const int32_t n = strengths.count, m = vertices.count / 3;
    if (faces.count < 3 * int64_t{n}) return forms::bad();
    Check check = CHECK_PASSES;
    Interval sum = num(0);
    for (int32_t i = 0; i < n; i++) {
        Interval corner[3][3];
        for (int32_t j = 0; j < 3; j++) {
            const VertexChoice c = vertex_choice(faces.elements[3 * i + j], m);
            check = check_join(check, c.check);
            if (check == CHECK_FAILS) return forms::bad();
            corner_of(c, vertices.elements, corner[j]);
        }
        sum = add(sum, triangle_form(point.elements, corner[0], corner[1], corner[2], strengths.elements[i]));
    }
    return checked(check, sub(sum, call.args[0]));
}
