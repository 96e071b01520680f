// The interval forms of the Bezier and spline volumes: kvbezierpatch,
// kvbeziervolume, kvbsplinevolume and kvnurbsvolume. Over a box the
// tensor-product sum is re-expressed in the Bernstein basis of the box's
// own parameter range (de Casteljau's subdivision for Bezier directions,
// blossoms of the knot span for spline ones); the sum then lies between the
// smallest and largest of those coefficients, a convex combination of
// them, and a rational sum between the ratios of its numerator's and
// denominator's coefficients. Beyond the parameter box a Bezier sum is
// bounded by the size of its basis there, a spline sum is 0 (the rational
// one not a number), and each is intersected with its domain function as
// the handler intersects it. Elsewhere (data that are not single numbers,
// a box without extent) the natural extension of the handler's operations.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/interval/interval_forms.h"
#include "engine/interval/interval_rounding.h"
#include "primitives/spline_rules.h"

using forms::num;
using spline_rules::BINOMIAL_ROWS, spline_rules::BINOMIALS, spline_rules::MAX_SPLINE_ORDER, spline_rules::spline_order,
    spline_rules::whole_count;

namespace {

constexpr double UNIT = 0x1p-53;
// The handler's sums round each term by a few u per factor and degree and
// add up to one u per term; the forms' own subdivisions as much per level.
// Both are taken at 8 u, of the terms' magnitudes.
constexpr double SUM_ROUNDING = 8 * UNIT;
// Control values, box bounds and coordinates of at most this magnitude.
constexpr double LARGEST = 1e50;
// The coefficients over a box are worked out for at most this many control
// values at once (on the stack); larger sums take the hull of their values.
constexpr int32_t WINDOW = 1024;

using forms::add, forms::sub, forms::mul, forms::div;

Interval intersection(const Interval &a, const Interval &b) {
    return interval_r_function(R_INTERSECTION, r_intersection_alpha0, a, b);
}

// I(0, D) = D - sqrt(D * D), as the handler computes it: sqrt(fl(D^2)) is
// |D| exactly while the square neither underflows nor overflows, so it is
// 2 D below 0 and 0 above; near 0 and far out the general form, unless
// `granular` says that D is 0 or at least 1e-77 in magnitude (see
// slab_granular).
Interval zero_intersection(const Interval &d, bool granular) {
    constexpr double TINY = 1e-150, HUGE = 1e150;
    if (!interval_has_numbers(d) || d.lo < -HUGE || d.hi > HUGE) return intersection(num(0), d);
    Interval r{INFINITY, -INFINITY, d.nan};
    // (Below 1e-154 in magnitude the square underflows and the root may
    // exceed |D| by up to 2.3e-162.)
    if (d.lo < 0) r = interval_hull(r, Interval{2 * d.lo - 1e-160, 2 * std::min(d.hi, 0.0), false});
    if (d.hi >= 0) r = interval_hull(r, num(0));
    if (!granular && d.lo < TINY && d.hi > 0)
        r = interval_hull(r, intersection(num(0), Interval{std::max(d.lo, 0.0), std::min(d.hi, TINY), false}));
    return r;
}

// Coordinates that are finite numbers within LARGEST.
bool moderate_point(const Interval *x) {
    for (int32_t k = 0; k < 3; k++)
        if (x[k].nan || !(x[k].lo >= -LARGEST) || !(x[k].hi <= LARGEST)) return false;
    return true;
}

// Whether the handler's slab function of this box is 0 or at least 1e-77
// in magnitude at every double point. Each factor's two differences, (b_hi
// - 0.01) - x and (x - b_lo) + 0.01, are 0, or beyond the half of their
// constant, or (Sterbenz) exact differences of doubles near that constant:
// multiples of its ulp, at least 2^-54 of it. With |b_hi - 0.01| >= 1e-10
// a factor is 0 or at least 4e-45; an R-function of values 0 or within [m,
// 1e150] is 0 or at least 5e-17 m (its last subtraction is of doubles at
// least m / 2), so the slab is 0 or at least 1e-77.
bool slab_granular(const Interval *box) {
    for (int32_t k = 0; k < 3; k++) {
        if (!interval_is_single(box[k]) || !interval_is_single(box[3 + k])) return false;
        if (!(std::fabs(box[3 + k].lo - 0.01) >= 1e-10) || !(std::fabs(box[k].lo) <= LARGEST) ||
            !(std::fabs(box[3 + k].lo) <= LARGEST))
            return false;
    }
    return true;
}

// pow(t, e) of libm for an integer e >= 0 and every t of the interval:
// pow(-t, e) is (-1)^e pow(t, e) exactly.
Interval integer_power(const Interval &t, int32_t e) {
    if (e == 0) return num(1);
    if (interval_is_single(t)) return interval_of(std::pow(t.lo, e));
    Interval r = interval_empty();
    r.nan = t.nan;
    if (!interval_has_numbers(t)) return r;
    const Interval exponent = num(e);
    if (t.hi >= 0) r = interval_hull(r, interval_pow(Interval{std::max(t.lo, 0.0), t.hi, false}, exponent));
    if (t.lo < 0) {
        const Interval magnitude = interval_pow(Interval{std::max(-t.hi, 0.0), -t.lo, false}, exponent);
        r = interval_hull(r, e % 2 ? interval_negate(magnitude) : magnitude);
    }
    return r;
}

// The handler's Bernstein polynomial b(n, i, t) on intervals.
Interval bernstein(int32_t n, int32_t i, const Interval &t) {
    return mul(mul(num(BINOMIALS.c[n][i]), integer_power(t, i)), integer_power(sub(num(1), t), n - i));
}

// ---- Bernstein coefficients over a sub-range ----

// The coefficients of a degree-n polynomial along one fiber (count values
// `stride` apart) on [0, 1] replaced by its coefficients on a range that
// holds [t0, t1] (0 <= t0 <= t1 <= 1): de Casteljau's split at t0 keeps the
// part beyond it, a second split the part below t1.
void restrict_fiber(double *c, int32_t count, int32_t stride, double t0, double t1) {
    const int32_t n = count - 1;
    for (int32_t r = 1; r <= n; r++)
        for (int32_t i = 0; i <= n - r; i++) c[i * stride] = (1 - t0) * c[i * stride] + t0 * c[(i + 1) * stride];
    if (!(t0 < 1)) return;
    // Rounded up, so that the part kept reaches t1.
    double tau = interval_rounding::div_up(interval_rounding::add_up(t1, -t0), interval_rounding::add_down(1, -t0));
    tau = std::min(1.0, interval_rounding::step_up(tau));
    for (int32_t r = 1; r <= n; r++)
        for (int32_t i = n; i >= r; i--) c[i * stride] = (1 - tau) * c[(i - 1) * stride] + tau * c[i * stride];
}

// A tensor of control values: per axis its count and its stride.
struct Tensor {
    int32_t axes;
    int32_t count[3];
    int32_t stride[3];
    int32_t total;
};

// The coefficients along one fiber on any range [t0, t1] of the line:
// the blossoms of t0 and t1 by de Casteljau's algorithm (beyond [0, 1] its
// weights leave [0, 1], and the values grow by at most |t| + |1 - t| per
// level).
void blossom_fiber(double *c, int32_t count, int32_t stride, double t0, double t1) {
    const int32_t n = count - 1;
    double in[BINOMIAL_ROWS], out[BINOMIAL_ROWS], d[BINOMIAL_ROWS];
    for (int32_t i = 0; i <= n; i++) in[i] = c[i * stride];
    for (int32_t m = 0; m <= n; m++) {
        for (int32_t i = 0; i <= n; i++) d[i] = in[i];
        for (int32_t r = 1; r <= n; r++) {
            const double t = r <= m ? t1 : t0;
            for (int32_t i = 0; i <= n - r; i++) d[i] = (1 - t) * d[i] + t * d[i + 1];
        }
        out[m] = d[0];
    }
    for (int32_t i = 0; i <= n; i++) c[i * stride] = out[i];
}

// Each fiber along `axis` restricted to [t0, t1].
void restrict_axis(double *c, const Tensor &t, int32_t axis, double t0, double t1) {
    const bool inside = t0 >= 0 && t1 <= 1;
    for (int32_t start = 0; start < t.total; start++) {
        // The fibers start where the axis's index is 0.
        if ((start / t.stride[axis]) % t.count[axis] != 0) continue;
        if (inside)
            restrict_fiber(c + start, t.count[axis], t.stride[axis], t0, t1);
        else
            blossom_fiber(c + start, t.count[axis], t.stride[axis], t0, t1);
    }
}

// Bounds of a list of values with a rounding margin.
Interval value_range(const double *c, int32_t count, double margin) {
    if (count <= 0) return interval_empty();
    double lo = c[0], hi = c[0];
    for (int32_t i = 1; i < count; i++) lo = std::min(lo, c[i]), hi = std::max(hi, c[i]);
    return interval_widen(Interval{lo, hi, false}, margin);
}

double largest_magnitude(const Interval *v, int32_t count) {
    double m = 0;
    for (int32_t i = 0; i < count; i++) m = std::max(m, interval_magnitude(v[i]));
    return m;
}

// ---- Bezier sums ----

// One axis's parameter range in pieces: within [0, 1], and beyond it, where
// the magnitudes of its Bernstein basis sum to at most (|t| + |1 - t|)^n.
struct AxisPieces {
    bool inside;
    double lo, hi;  // the piece within [0, 1]
    bool below, above;
    double below_lo, above_hi;  // the pieces [below_lo, 0) and (1, above_hi]
};

AxisPieces pieces_of(const Interval &t) {
    AxisPieces p{};
    p.inside = t.hi >= 0 && t.lo <= 1;
    p.lo = std::max(t.lo, 0.0);
    p.hi = std::min(t.hi, 1.0);
    p.below = t.lo < 0;
    p.above = t.hi > 1;
    p.below_lo = t.lo;
    p.above_hi = t.hi;
    return p;
}

// A piece's parameter range, 0 inside, 1 below, 2 above.
Interval piece_range(const AxisPieces &p, int32_t which) {
    switch (which) {
        case 0: return Interval{p.lo, p.hi, false};
        case 1: return Interval{p.below_lo, std::min(p.hi, 0.0), false};
        default: return Interval{std::max(p.lo, 1.0), p.above_hi, false};
    }
}

bool has_piece(const AxisPieces &p, int32_t which) { return which == 0 ? p.inside : which == 1 ? p.below : p.above; }

// The sum over a box of parameter ranges given by their pieces (one per
// axis, `which`), the controls single values laid out as `tensor`. Beyond
// [0, 1] the basis's magnitudes sum to (|t| + |1 - t|)^n, which scales the
// roundings.
Interval bezier_sum(const Interval *controls, const Tensor &tensor, const AxisPieces *pieces, const int32_t *which) {
    const double largest = largest_magnitude(controls, tensor.total);
    int32_t degrees = 0;
    double basis = 1;
    Interval range[3];
    for (int32_t a = 0; a < tensor.axes; a++) {
        degrees += tensor.count[a];
        range[a] = piece_range(pieces[a], which[a]);
        if (which[a] == 0) continue;
        const Interval &t = range[a];
        const double reach = std::max(std::fabs(t.lo) + std::fabs(1 - t.lo), std::fabs(t.hi) + std::fabs(1 - t.hi));
        basis *= std::pow(reach * (1 + 4 * UNIT), tensor.count[a] - 1);
    }
    const double margin = SUM_ROUNDING * (tensor.total + 4 * degrees + 16) * largest * basis;
    if (tensor.total > WINDOW) {
        // The hull of the values inside the box, where the basis is a
        // partition of unity; the basis's magnitudes bound it beyond.
        double lo = controls[0].lo, hi = controls[0].hi;
        for (int32_t i = 1; i < tensor.total; i++) lo = std::min(lo, controls[i].lo), hi = std::max(hi, controls[i].hi);
        if (basis > 1) lo = -largest * basis, hi = largest * basis;
        return interval_widen(Interval{lo, hi, false}, margin);
    }
    double c[WINDOW];
    for (int32_t i = 0; i < tensor.total; i++) c[i] = controls[i].lo;
    for (int32_t a = 0; a < tensor.axes; a++)
        if (tensor.count[a] > 1) restrict_axis(c, tensor, a, range[a].lo, range[a].hi);
    return value_range(c, tensor.total, margin);
}

// t (1 - t) over a range of t, as the handler computes it: the parabola's
// exact range widened by its two roundings.
Interval parabola(const Interval &t) {
    auto f = [](double x) { return x * (1 - x); };
    const double at_lo = f(t.lo), at_hi = f(t.hi);
    double hi = std::max(at_lo, at_hi), lo = std::min(at_lo, at_hi);
    if (t.lo <= 0.5 && t.hi >= 0.5) hi = 0.25;
    const double margin = 4 * UNIT * std::max(std::fabs(lo), std::fabs(hi)) + 1e-300;
    return interval_widen(Interval{lo, hi, false}, margin);
}

// The volume's q(t) = t (1 - t) (1 - t (1 - t)): increasing in p = t (1 - t),
// which is at most 1/4.
Interval bezier_domain(const Interval &t) {
    const Interval p = parabola(t);
    auto q = [](double x) { return x * (1 - x); };
    const double margin = 8 * UNIT * (std::fabs(p.lo) + std::fabs(p.hi) + std::fabs(q(p.lo)) + 1e-300);
    return interval_widen(Interval{q(p.lo), q(std::min(p.hi, 0.5)), false}, margin);
}

// The Bezier form over the box of parameter ranges t[axes]: every
// combination of the axes' pieces, its sum intersected with the domain
// function of its ranges.
template <class Domain>
Interval bezier_form(const Interval *controls, const Tensor &tensor, const Interval *t, Domain domain) {
    AxisPieces pieces[3];
    for (int32_t a = 0; a < tensor.axes; a++) pieces[a] = pieces_of(t[a]);
    Interval result = interval_empty();
    const int32_t combinations = tensor.axes == 2 ? 9 : 27;
    for (int32_t k = 0; k < combinations; k++) {
        int32_t which[3] = {k % 3, k / 3 % 3, k / 9 % 3};
        bool present = true;
        Interval ranges[3];
        for (int32_t a = 0; a < tensor.axes; a++) {
            present = present && has_piece(pieces[a], which[a]);
            ranges[a] = piece_range(pieces[a], which[a]);
        }
        if (!present) continue;
        result = interval_hull(result, intersection(bezier_sum(controls, tensor, pieces, which), domain(ranges)));
    }
    return result;
}

// The parameter u = (x - low) / (high - low) of one axis, as the handler
// computes it at the points of x.
Interval parameter(const Interval &x, const Interval &low, const Interval &high) {
    return div(sub(x, low), sub(high, low));
}

// A box whose bounds are single numbers with extent, and coordinates that
// are finite: the analytic forms apply.
bool usable_box(const Interval *box, int32_t lower, int32_t upper, const Interval &x) {
    const Interval &a = box[lower], &b = box[upper];
    return interval_is_single(a) && interval_is_single(b) && std::fabs(a.lo) <= LARGEST && std::fabs(b.lo) <= LARGEST &&
           b.lo - a.lo != 0 && !x.nan && x.lo >= -LARGEST && x.hi <= LARGEST;
}

bool usable_values(const Interval *v, int32_t count) {
    for (int32_t i = 0; i < count; i++)
        if (!interval_is_single(v[i]) || !(std::fabs(v[i].lo) <= LARGEST)) return false;
    return true;
}

// ---- spline sums ----

struct SplineAxis {
    int32_t order;
    int32_t count;
};

// Clamped uniform knots, as the handler's.
double knot(const SplineAxis &axis, int32_t j) {
    if (j < axis.order) return 0.0;
    if (j <= axis.count - 1) return j - axis.order + 1;
    return axis.count - axis.order + 1;
}

// The handler's basis function of control point i on intervals of t.
Interval basis_natural(const SplineAxis &axis, int32_t i, const Interval &t) {
    Interval level[MAX_SPLINE_ORDER];
    const int32_t order = axis.order, last = axis.count - 1;
    for (int32_t q = 0; q < order; q++) {
        const int32_t j = i + q;
        const double lo = knot(axis, j), hi = knot(axis, j + 1), end = knot(axis, last + 1);
        const bool numbers = interval_has_numbers(t);
        const bool within = numbers && t.hi >= lo && t.lo < hi && lo < hi;
        const bool at_end = j == last && numbers && t.lo <= end && t.hi >= end;
        const bool outside = t.nan || (numbers && (t.lo < lo || t.hi >= hi)) || !(lo < hi);
        const bool surely_end = j == last && interval_is_single(t) && t.lo == end;
        level[q] = interval_empty();
        if (within || at_end) level[q] = interval_hull(level[q], num(1));
        if (outside && !surely_end) level[q] = interval_hull(level[q], num(0));
    }
    for (int32_t r = 2; r <= order; r++) {
        for (int32_t q = 0; q + r <= order; q++) {
            const int32_t j = i + q;
            const double rise = knot(axis, j + r - 1) - knot(axis, j);
            const double fall = knot(axis, j + r) - knot(axis, j + 1);
            const Interval left = rise != 0.0 ? div(mul(level[q], sub(t, num(knot(axis, j)))), num(rise)) : num(0);
            const Interval right = fall != 0.0 ? div(mul(level[q + 1], sub(num(knot(axis, j + r)), t)), num(fall))
                                               : num(0);
            level[q] = add(left, right);
        }
    }
    return level[0];
}

// The Bernstein coefficients, on [t0, t1] within the knot span [q, q + 1],
// of the spline of one fiber (order values `stride` apart, for control
// points q .. q + order - 1): the blossoms of t0 and t1 by de Boor's
// algorithm, in place.
void blossom_fiber(double *c, int32_t stride, const SplineAxis &axis, int32_t q, double t0, double t1) {
    const int32_t p = axis.order - 1;
    double in[MAX_SPLINE_ORDER], out[MAX_SPLINE_ORDER], d[MAX_SPLINE_ORDER];
    for (int32_t j = 0; j <= p; j++) in[j] = c[j * stride];
    for (int32_t m = 0; m <= p; m++) {
        for (int32_t j = 0; j <= p; j++) d[j] = in[j];
        for (int32_t r = 1; r <= p; r++) {
            const double t = r <= m ? t1 : t0;
            for (int32_t j = p; j >= r; j--) {
                const int32_t i = q + j;
                const double lo = knot(axis, i), hi = knot(axis, i + p + 1 - r);
                const double alpha = (t - lo) / (hi - lo);
                d[j] = (1 - alpha) * d[j - 1] + alpha * d[j];
            }
        }
        out[m] = d[p];
    }
    for (int32_t j = 0; j <= p; j++) c[j * stride] = out[j];
}

// One axis of a spline volume over the box: its parameter range within
// the knots' range [0, top], the knot spans that range meets, and whether
// some of it lies beyond (where every basis function is 0).
struct SplineRange {
    double lo, hi;
    bool inside, beyond;
    int32_t first_span, last_span;
};

SplineRange spline_range(const SplineAxis &axis, const Interval &t) {
    const double top = axis.count - axis.order + 1;
    SplineRange r{};
    r.inside = t.hi >= 0 && t.lo <= top;
    r.beyond = t.lo < 0 || t.hi > top;
    r.lo = std::max(t.lo, 0.0);
    r.hi = std::min(t.hi, top);
    if (r.inside) {
        r.first_span = std::min(static_cast<int32_t>(r.lo), axis.count - axis.order);
        r.last_span = std::min(static_cast<int32_t>(r.hi), axis.count - axis.order);
    }
    return r;
}

// The window of a spline volume's control values that one span of each
// axis reaches, in the handler's layout (z slowest, then x, then y), as
// a tensor of the window's own.
struct SplineVolume {
    SplineAxis axis[3];  // x, y, z
    int32_t nx, ny;
};

void window_values(const SplineVolume &v, const Interval *values, const int32_t span[3], double *out) {
    const int32_t kx = v.axis[0].order, ky = v.axis[1].order, kz = v.axis[2].order;
    for (int32_t i = 0; i < kz; i++)
        for (int32_t j = 0; j < kx; j++)
            for (int32_t k = 0; k < ky; k++)
                out[(i * kx + j) * ky + k] = values[((span[2] + i) * v.nx + span[0] + j) * v.ny + span[1] + k].lo;
}

// The window's coefficients over the parts of the spans the box meets.
void window_coefficients(const SplineVolume &v, const int32_t span[3], const SplineRange *range, double *c) {
    const int32_t kx = v.axis[0].order, ky = v.axis[1].order, kz = v.axis[2].order;
    const int32_t count[3] = {kx, ky, kz};
    const int32_t stride[3] = {ky, 1, kx * ky};  // of x, y, z in the window
    const int32_t total = kx * ky * kz;
    for (int32_t a = 0; a < 3; a++) {
        const double t0 = std::max(range[a].lo, static_cast<double>(span[a]));
        const double t1 = std::min(range[a].hi, static_cast<double>(span[a] + 1));
        for (int32_t start = 0; start < total; start++) {
            if ((start / stride[a]) % count[a] != 0) continue;
            if (count[a] > 1) blossom_fiber(c + start, stride[a], v.axis[a], span[a], t0, t1);
        }
    }
}

// The handler's rounding of a spline sum (its Cox-de Boor levels, the
// products and the sum of the window's terms) and of the forms' blossoms,
// relative to the window's largest value.
double spline_rounding(const SplineVolume &v) {
    const int32_t orders = v.axis[0].order + v.axis[1].order + v.axis[2].order;
    const int32_t terms = v.axis[0].order * v.axis[1].order * v.axis[2].order;
    return SUM_ROUNDING * (12 * orders + terms + 16);
}

// The ranges over the box of the spline sums of one or two lists of
// control values (the rational volume's numerator and denominator, whose
// values are given by `value(list, c)`), visiting each span of each axis
// the box meets: `visit` gets the coefficients of each list for each
// combination of spans. 0 where the combinations or windows are too many.
template <class Value, class Visit>
int spline_spans(const SplineVolume &v, const SplineRange *range, int32_t lists, Value value, Visit visit) {
    const int32_t total = v.axis[0].order * v.axis[1].order * v.axis[2].order;
    int64_t combinations = 1;
    for (int32_t a = 0; a < 3; a++) combinations *= range[a].last_span - range[a].first_span + 1;
    if (total > WINDOW || combinations > 8) return 0;
    double c[2][WINDOW];
    int32_t span[3];
    for (span[2] = range[2].first_span; span[2] <= range[2].last_span; span[2]++)
        for (span[0] = range[0].first_span; span[0] <= range[0].last_span; span[0]++)
            for (span[1] = range[1].first_span; span[1] <= range[1].last_span; span[1]++) {
                for (int32_t l = 0; l < lists; l++) {
                    value(l, span, c[l]);
                    window_coefficients(v, span, range, c[l]);
                }
                visit(c[0], c[1], total);
            }
    return 1;
}

// The control values of the window that the box's spans reach, as the
// handler lays them out: visit(index).
template <class Visit>
void window_indices(const SplineVolume &v, const SplineRange *range, Visit visit) {
    for (int32_t i = range[2].first_span; i < range[2].last_span + v.axis[2].order; i++)
        for (int32_t j = range[0].first_span; j < range[0].last_span + v.axis[0].order; j++)
            for (int32_t k = range[1].first_span; k < range[1].last_span + v.axis[1].order; k++)
                visit((i * v.nx + j) * v.ny + k);
}

// A spline volume's grid from its counts and orders (args[first] on,
// counts x, y, z then orders z, y, x): 1 where usable.
int spline_grid(const Interval *args, int32_t first, SplineVolume *v, bool *empty) {
    for (int32_t k = 0; k < 6; k++)
        if (!interval_is_single(args[first - k])) return -1;
    int32_t nx, ny, nz, kz, ky, kx;
    if (!whole_count(args[first].lo, &nx) || !whole_count(args[first - 1].lo, &ny) ||
        !whole_count(args[first - 2].lo, &nz) || !spline_order(args[first - 3].lo, &kz) ||
        !spline_order(args[first - 4].lo, &ky) || !spline_order(args[first - 5].lo, &kx))
        return 0;
    v->axis[0] = {kx, nx};
    v->axis[1] = {ky, ny};
    v->axis[2] = {kz, nz};
    v->nx = nx;
    v->ny = ny;
    *empty = nx == 0 || ny == 0 || nz == 0;
    return 1;
}

// The array covers the grid, factor by factor as the handler checks it.
bool covers_grid(const IntervalArray &array, const SplineVolume &v, bool empty) {
    if (empty) return true;
    int64_t points = v.axis[0].count;
    if (points > array.count) return false;
    points *= v.axis[1].count;
    if (points > array.count) return false;
    points *= v.axis[2].count;
    return points <= array.count;
}

// The handler's parameter of one axis on its knot range.
Interval spline_parameter(const SplineAxis &axis, const Interval &x, const Interval &low, const Interval &high) {
    return div(mul(num(axis.count - axis.order + 1), sub(x, low)), sub(high, low));
}

// The handler's slab function: positive within the box moved down by 0.01.
Interval slab_domain(const Interval *x, const Interval *box) {
    Interval d[3];
    for (int32_t k = 0; k < 3; k++)
        d[k] = mul(sub(sub(box[3 + k], num(0.01)), x[k]), add(sub(x[k], box[k]), num(0.01)));
    return intersection(d[2], intersection(d[1], d[0]));
}

// The basis functions' products of a spline volume at the points of the
// box, by the handler's order of its loops, for the natural extension:
// visit(basis, control index).
template <class Visit>
void spline_terms(const SplineVolume &v, const Interval *t, Visit visit) {
    const int32_t nx = v.axis[0].count, ny = v.axis[1].count, nz = v.axis[2].count;
    for (int32_t i = 0; i < nz; i++) {
        const Interval bz = basis_natural(v.axis[2], i, t[2]);
        for (int32_t j = 0; j < nx; j++) {
            const Interval bx = basis_natural(v.axis[0], j, t[0]);
            for (int32_t k = 0; k < ny; k++)
                visit(mul(mul(bx, basis_natural(v.axis[1], k, t[1])), bz), (i * nx + j) * ny + k);
        }
    }
}

// Whether the analytic spline forms apply: every order at most the axis's
// count (knots of a real range), single data of moderate size.
bool analytic_spline(const SplineVolume &v, const Interval *box, const Interval *x) {
    for (int32_t a = 0; a < 3; a++)
        if (v.axis[a].order > v.axis[a].count || !usable_box(box, a, a + 3, x[a])) return false;
    return !forms::singles(x, 3);
}

}  // namespace

// kvbezierpatch(x, N, M, B, P)
Interval bezier_patch_form(const IntervalCall &call) {
    const IntervalArray &controls = call.arrays[0], &box = call.arrays[1], &point = call.arrays[4];
    if (point.count != 3) return forms::bad();
    if (!interval_is_single(call.args[3]) || !interval_is_single(call.args[2])) return interval_whole();
    int32_t n, m;
    if (!whole_count(call.args[3].lo, &n) || !whole_count(call.args[2].lo, &m) || n > BINOMIAL_ROWS ||
        m > BINOMIAL_ROWS)
        return forms::bad();
    if (box.count < 4 || controls.count < int64_t{n} * m) return forms::bad();
    const Interval *x = point.elements, *b = box.elements, *p = controls.elements;
    const Interval u = parameter(x[0], b[0], b[2]), v = parameter(x[1], b[1], b[3]);
    if (n > 0 && m > 0 && usable_box(b, 0, 2, x[0]) && usable_box(b, 1, 3, x[1]) && usable_values(p, n * m) &&
        !(interval_is_single(x[0]) && interval_is_single(x[1]))) {
        const Tensor tensor{2, {n, m, 0}, {m, 1, 0}, n * m};
        const Interval t[2] = {u, v};
        return bezier_form(p, tensor, t,
                           [](const Interval *r) { return intersection(parabola(r[0]), parabola(r[1])); });
    }
    Interval sum = num(0);
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j < m; j++)
            sum = add(sum, mul(mul(bernstein(n - 1, i, u), bernstein(m - 1, j, v)), p[i * m + j]));
    const Interval g = intersection(mul(u, sub(num(1), u)), mul(v, sub(num(1), v)));
    return intersection(sum, g);
}

// kvbeziervolume(x, N1, N2, N3, B, P)
Interval bezier_volume_form(const IntervalCall &call) {
    const IntervalArray &controls = call.arrays[0], &box = call.arrays[1], &point = call.arrays[5];
    if (point.count != 3) return forms::bad();
    for (int32_t k = 2; k <= 4; k++)
        if (!interval_is_single(call.args[k])) return interval_whole();
    int32_t n1, n2, n3;  // along x, z and y
    if (!whole_count(call.args[4].lo, &n1) || !whole_count(call.args[3].lo, &n2) ||
        !whole_count(call.args[2].lo, &n3) || n1 > BINOMIAL_ROWS || n2 > BINOMIAL_ROWS || n3 > BINOMIAL_ROWS)
        return forms::bad();
    if (box.count < 6 || controls.count < int64_t{n1} * n2 * n3) return forms::bad();
    const Interval *x = point.elements, *b = box.elements, *p = controls.elements;
    const Interval u = parameter(x[0], b[0], b[3]), v = parameter(x[1], b[1], b[4]), w = parameter(x[2], b[2], b[5]);
    const int32_t total = n1 * n2 * n3;
    if (total > 0 && usable_box(b, 0, 3, x[0]) && usable_box(b, 1, 4, x[1]) && usable_box(b, 2, 5, x[2]) &&
        usable_values(p, total) && !forms::singles(x, 3)) {
        // The layout's axes in order: u (x) slowest, then w (z), v (y) fastest.
        const Tensor tensor{3, {n1, n2, n3}, {n2 * n3, n3, 1}, total};
        const Interval t[3] = {u, w, v};
        return bezier_form(p, tensor, t, [](const Interval *r) {
            return intersection(intersection(bezier_domain(r[0]), bezier_domain(r[2])), bezier_domain(r[1]));
        });
    }
    Interval sum = num(0);
    for (int32_t i = 0; i < n1; i++)
        for (int32_t j = 0; j < n2; j++)
            for (int32_t k = 0; k < n3; k++) {
                const Interval term = mul(mul(mul(bernstein(n1 - 1, i, u), bernstein(n2 - 1, j, w)),
                                              bernstein(n3 - 1, k, v)),
                                          p[(i * n2 + j) * n3 + k]);
                sum = add(sum, term);
            }
    auto q = [](const Interval &t) {
        const Interval p = mul(t, sub(num(1), t));
        return mul(p, sub(num(1), p));
    };
    return intersection(sum, intersection(intersection(q(u), q(v)), q(w)));
}

// kvbsplinevolume(x, nx, ny, nz, kz, ky, kx, B, P)
Interval bspline_volume_form(const IntervalCall &call) {
    const IntervalArray &controls = call.arrays[0], &box = call.arrays[1], &point = call.arrays[8];
    if (point.count != 3) return forms::bad();
    SplineVolume v{};
    bool empty = false;
    const int grid = spline_grid(call.args, 7, &v, &empty);
    if (grid < 0) return interval_whole();
    if (grid == 0 || box.count < 6 || !covers_grid(controls, v, empty)) return forms::bad();
    const Interval *x = point.elements, *b = box.elements, *p = controls.elements;
    const Interval domain = slab_domain(x, b);
    if (empty) return zero_intersection(domain, slab_granular(b) && moderate_point(x));
    Interval t[3];
    for (int32_t a = 0; a < 3; a++) t[a] = spline_parameter(v.axis[a], x[a], b[a], b[a + 3]);
    const int32_t total = v.axis[0].count * v.axis[1].count * v.axis[2].count;
    if (analytic_spline(v, b, x) && usable_values(p, total)) {
        SplineRange range[3];
        bool inside = true, beyond = false;
        for (int32_t a = 0; a < 3; a++) {
            range[a] = spline_range(v.axis[a], t[a]);
            inside = inside && range[a].inside;
            beyond = beyond || range[a].beyond;
        }
        // Beyond the knots' range the sum is 0.
        const Interval result = beyond ? zero_intersection(domain, slab_granular(b)) : interval_empty();
        if (!inside) return result;
        const double margin = spline_rounding(v) * largest_magnitude(p, total);
        Interval sum = interval_empty();
        auto values = [&](int32_t, const int32_t *span, double *c) { window_values(v, p, span, c); };
        auto visit = [&](const double *c, const double *, int32_t count) {
            sum = interval_hull(sum, value_range(c, count, margin));
        };
        if (!spline_spans(v, range, 1, values, visit)) {
            // Too many spans: the hull of the values whose basis is not 0.
            Interval hull = interval_empty();
            window_indices(v, range, [&](int32_t c) { hull = interval_hull(hull, p[c]); });
            sum = interval_widen(hull, margin);
        }
        return interval_hull(result, intersection(sum, domain));
    }
    Interval sum = num(0);
    spline_terms(v, t, [&](const Interval &basis, int32_t c) { sum = add(sum, mul(basis, p[c])); });
    return intersection(sum, domain);
}

// kvnurbsvolume(x, nx, ny, nz, kz, ky, kx, B, A, W)
Interval nurbs_volume_form(const IntervalCall &call) {
    const IntervalArray &weights = call.arrays[0], &values = call.arrays[1], &box = call.arrays[2];
    const IntervalArray &point = call.arrays[9];
    if (point.count != 3) return forms::bad();
    SplineVolume v{};
    bool empty = false;
    const int grid = spline_grid(call.args, 8, &v, &empty);
    if (grid < 0) return interval_whole();
    if (grid == 0 || box.count < 6 || !covers_grid(values, v, empty) || !covers_grid(weights, v, empty))
        return forms::bad();
    const Interval *x = point.elements, *b = box.elements, *a = values.elements, *wt = weights.elements;
    const Interval domain = slab_domain(x, b);
    // Without control points both sums are 0: not a number.
    const Interval not_a_number{INFINITY, -INFINITY, true};
    if (empty) return intersection(not_a_number, domain);
    Interval t[3];
    for (int32_t k = 0; k < 3; k++) t[k] = spline_parameter(v.axis[k], x[k], b[k], b[k + 3]);
    const int32_t total = v.axis[0].count * v.axis[1].count * v.axis[2].count;
    if (analytic_spline(v, b, x) && usable_values(a, total) && usable_values(wt, total)) {
        SplineRange range[3];
        bool inside = true, beyond = false;
        for (int32_t k = 0; k < 3; k++) {
            range[k] = spline_range(v.axis[k], t[k]);
            inside = inside && range[k].inside;
            beyond = beyond || range[k].beyond;
        }
        // Beyond the knots' range every basis product is 0: 0 / 0.
        const Interval result = beyond ? not_a_number : interval_empty();
        if (!inside) return result;
        const double rounding = spline_rounding(v);
        double top_largest = 0, bottom_largest = 0;
        for (int32_t i = 0; i < total; i++) {
            top_largest = std::max(top_largest, std::fabs(a[i].lo * a[i].lo * wt[i].lo));
            bottom_largest = std::max(bottom_largest, std::fabs(a[i].lo * wt[i].lo));
        }
        // The coefficients stray by the rounding of their products and of
        // the blossoms, the handler's sums by theirs: each by `rounding` of
        // its list's largest magnitude.
        const double e_top = 2 * rounding * top_largest, e_bottom = 2 * rounding * bottom_largest;
        Interval ratio = interval_empty();
        bool bounded = true;
        // With every denominator coefficient above 0 the ratio is a convex
        // combination of the coefficients' ratios (each of the handler's
        // sums within e of its exact value).
        auto ratios = [&](const double *top, const double *bottom, int32_t count) {
            double least = INFINITY;
            Interval r = interval_empty();
            for (int32_t i = 0; i < count; i++) {
                least = std::min(least, bottom[i]);
                r = interval_hull(r, div(interval_widen(num(top[i]), e_top), interval_widen(num(bottom[i]), e_bottom)));
            }
            if (!(least > 2 * e_bottom) || !interval_has_numbers(r)) {
                bounded = false;
                return;
            }
            const double largest = interval_magnitude(r);
            const double error = (e_top + largest * e_bottom) / (least - 2 * e_bottom) + 4 * UNIT * largest + 1e-300;
            ratio = interval_hull(ratio, interval_widen(r, error));
        };
        auto numbers = [&](int32_t list, const int32_t *span, double *c) {
            double av[WINDOW], wv[WINDOW];
            window_values(v, a, span, av);
            window_values(v, wt, span, wv);
            const int32_t count = v.axis[0].order * v.axis[1].order * v.axis[2].order;
            for (int32_t i = 0; i < count; i++) c[i] = list == 0 ? av[i] * av[i] * wv[i] : av[i] * wv[i];
        };
        if (!spline_spans(v, range, 2, numbers, ratios)) {
            // Too many spans: the ratio of each control point's own values
            // is A, where every weight A W of the window is above 0.
            double top[1], bottom[1];
            window_indices(v, range, [&](int32_t c) {
                top[0] = a[c].lo * a[c].lo * wt[c].lo;
                bottom[0] = a[c].lo * wt[c].lo;
                ratios(top, bottom, 1);
            });
        }
        if (bounded) return interval_hull(result, intersection(ratio, domain));
    }
    Interval s1 = num(0), s2 = num(0);
    spline_terms(v, t, [&](const Interval &basis, int32_t c) {
        const Interval ba = mul(basis, a[c]);
        s1 = add(s1, mul(mul(ba, a[c]), wt[c]));
        s2 = add(s2, mul(ba, wt[c]));
    });
    return intersection(div(s1, s2), domain);
}
