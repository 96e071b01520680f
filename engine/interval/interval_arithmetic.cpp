// Interval forms of the operators, relations, logical operators,
// R-functions and powers, and of the plain IEEE operations that primitives
// use. See interval_arithmetic.h for what a form proves and how its bounds
// are rounded; the mathematical built-ins are in interval_functions.cpp.
#include "engine/interval/interval_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "engine/code/arithmetic.h"
#include "engine/code/opcodes.h"
#include "engine/interval/interval_rounding.h"

using namespace interval_rounding;

namespace {

// The R-functions' rounding error: at most 5.2 u (|L| + |R|) with u = 2^-53
// for the six roundings of L + R ± sqrt(L*L + R*R), taken as 8 u, plus what
// underflow in the squares can hide under the root (sqrt of a few
// subnormal steps, below 4e-162).
constexpr double R_RELATIVE_ERROR = 8.0 / 9007199254740992.0;
constexpr double R_ABSOLUTE_ERROR = 1e-160;
// Beyond this magnitude a square may overflow (L*L + R*R > DBL_MAX).
constexpr double R_SAFE_MAGNITUDE = 1e153;

// The values {0, 1} a relation or logical operator may give.
Interval truth_values(bool can_be_false, bool can_be_true) {
    if (!can_be_false && !can_be_true) return interval_between(0.0, 1.0);
    return interval_between(can_be_false ? 0.0 : 1.0, can_be_true ? 1.0 : 0.0);
}

// 1 * L * L * ... (n factors), in the point evaluator's order.
double repeated_product(double L, int64_t n) {
    double value = 1.0;
    for (int64_t i = 0; i < n; i++) value *= L;
    return value;
}

enum ExponentPath { PATH_INTEGER, PATH_REAL, PATH_BOTH };

// Which way the exponent's numbers take: R - floor(R) < EPS multiplies.
ExponentPath exponent_path(const Interval &R) {
    if (!interval_has_numbers(R)) return PATH_REAL;
    const double k = std::floor(R.lo);
    if (!std::isfinite(R.lo) || !std::isfinite(R.hi) || std::floor(R.hi) != k) return PATH_BOTH;
    // R - k is monotone in R within one integer's step.
    if (R.hi - k < EPS) return PATH_INTEGER;
    if (R.lo - k >= EPS) return PATH_REAL;
    return PATH_BOTH;
}

// L ^ n by multiplication for the bases of `base` (none of which counts as
// zero), then 1 / value for a negative exponent.
Interval integer_power(const Interval &base, int64_t n, bool reciprocal) {
    Interval v;
    if (base.lo > 0) {
        v = Interval{repeated_product(base.lo, n), repeated_product(base.hi, n), false};
    } else {
        // (-L)^n is exactly (-1)^n L^n: rounding is symmetric.
        const double small = repeated_product(-base.hi, n), large = repeated_product(-base.lo, n);
        v = n % 2 ? Interval{-large, -small, false} : Interval{small, large, false};
    }
    if (!reciprocal) return v;
    // 1 / v falls on each side of 0; v keeps one sign (or is a signed zero).
    return Interval{1.0 / v.hi, 1.0 / v.lo, false};
}

}  // namespace

int interval_rounded(const Interval &v, int64_t *lo, int64_t *hi, bool *fails) {
    *fails = v.nan;
    if (!interval_has_numbers(v)) return 0;
    // The rounding as a real, monotone; the valid results are the 32-bit integers.
    auto rounded = [](double x) {
        double c = std::ceil(x);
        if (c - x > 0.5) c -= 1.0;
        return c;
    };
    constexpr double LOWEST = -2147483648.0, HIGHEST = 2147483647.0;
    const double r_lo = rounded(v.lo), r_hi = rounded(v.hi);
    if (!(r_lo >= LOWEST) || !(r_hi <= HIGHEST)) *fails = true;
    const double a = std::isnan(r_lo) || r_lo < LOWEST ? LOWEST : r_lo;
    const double b = std::isnan(r_hi) || r_hi > HIGHEST ? HIGHEST : r_hi;
    if (a > b) return 0;
    *lo = static_cast<int64_t>(a);
    *hi = static_cast<int64_t>(b);
    return 1;
}

Interval interval_of(double v) {
    if (std::isnan(v)) return numberless(true);
    return Interval{v, v, false};
}
Interval interval_between(double lo, double hi) { return Interval{lo, hi, false}; }
Interval interval_whole() { return Interval{-INF, INF, true}; }
Interval interval_empty() { return numberless(false); }
bool interval_is_single(const Interval &v) { return !v.nan && v.lo == v.hi; }
bool interval_has_numbers(const Interval &v) { return v.lo <= v.hi; }
bool interval_contains(const Interval &v, double x) { return std::isnan(x) ? v.nan : v.lo <= x && x <= v.hi; }
Interval interval_hull(const Interval &a, const Interval &b) {
    return Interval{std::min(a.lo, b.lo), std::max(a.hi, b.hi), a.nan || b.nan};
}
Failing failing_join(Failing a, Failing b) {
    if (a == FAILS_NONE && b == FAILS_NONE) return FAILS_NONE;
    if (a == FAILS_ALL && b == FAILS_ALL) return FAILS_ALL;
    return FAILS_SOME;
}

Truth interval_truth(const Interval &v) {
    int bits = v.nan ? TRUTH_FALSE : 0;
    if (interval_has_numbers(v)) {
        if (v.lo < EPS && v.hi > -EPS) bits |= TRUTH_FALSE;
        if (v.hi >= EPS || v.lo <= -EPS) bits |= TRUTH_TRUE;
    }
    return bits ? static_cast<Truth>(bits) : TRUTH_FALSE;
}

Interval interval_add(const Interval &a, const Interval &b) {
    if (interval_is_single(a) && interval_is_single(b)) return interval_of(a.lo + b.lo);
    Interval r = numberless(a.nan || b.nan);
    if (!interval_has_numbers(a) || !interval_has_numbers(b)) return r;
    if ((a.hi == INF && b.lo == -INF) || (a.lo == -INF && b.hi == INF)) r.nan = true;
    r.lo = add_down(a.lo, b.lo);
    r.hi = add_up(a.hi, b.hi);
    if (std::isnan(r.lo)) r.lo = -INF;
    if (std::isnan(r.hi)) r.hi = INF;
    return r;
}

Interval interval_negate(const Interval &a) { return Interval{-a.hi, -a.lo, a.nan}; }

Interval interval_sub(const Interval &a, const Interval &b) { return interval_add(a, interval_negate(b)); }

Interval interval_mul(const Interval &a, const Interval &b) {
    if (interval_is_single(a) && interval_is_single(b)) return interval_of(a.lo * b.lo);
    Interval r = numberless(a.nan || b.nan);
    if (!interval_has_numbers(a) || !interval_has_numbers(b)) return r;
    if ((contains_zero(a) && has_infinite_bound(b)) || (contains_zero(b) && has_infinite_bound(a))) r.nan = true;
    for (double x : {a.lo, a.hi})
        for (double y : {b.lo, b.hi}) {
            r.lo = std::min(r.lo, mul_down(x, y));
            r.hi = std::max(r.hi, mul_up(x, y));
        }
    return r;
}

Interval interval_square(const Interval &a) {
    if (interval_is_single(a)) return interval_of(a.lo * a.lo);
    Interval r = numberless(a.nan);
    if (!interval_has_numbers(a)) return r;
    if (a.lo >= 0) {
        r.lo = mul_down(a.lo, a.lo);
        r.hi = mul_up(a.hi, a.hi);
    } else if (a.hi <= 0) {
        r.lo = mul_down(a.hi, a.hi);
        r.hi = mul_up(a.lo, a.lo);
    } else {
        r.lo = 0.0;
        r.hi = std::max(mul_up(a.lo, a.lo), mul_up(a.hi, a.hi));
    }
    return r;
}

Interval interval_div(const Interval &a, const Interval &b) {
    // A divisor that may be zero gives infinities of either sign (a zero
    // bound stands for both zeros), or NaN for 0 / 0.
    if (interval_has_numbers(b) && contains_zero(b)) return interval_whole();
    if (interval_is_single(a) && interval_is_single(b)) return interval_of(a.lo / b.lo);
    Interval r = numberless(a.nan || b.nan);
    if (!interval_has_numbers(a) || !interval_has_numbers(b)) return r;
    if (has_infinite_bound(a) && has_infinite_bound(b)) r.nan = true;
    // The quotient is monotone in each argument while b keeps its sign.
    for (double x : {a.lo, a.hi})
        for (double y : {b.lo, b.hi}) {
            double low = div_down(x, y), high = div_up(x, y);
            if (std::isnan(low)) {
                // inf / inf: around it a finite a over an infinite b gives
                // a zero, a large one over a large one anything of the sign.
                const bool positive = (x > 0) == (y > 0);
                low = positive ? 0.0 : -INF;
                high = positive ? INF : 0.0;
            }
            r.lo = std::min(r.lo, low);
            r.hi = std::max(r.hi, high);
        }
    return r;
}

Interval interval_sqrt(const Interval &a) {
    if (interval_is_single(a)) return interval_of(std::sqrt(a.lo));
    Interval r = numberless(a.nan);
    if (!interval_has_numbers(a)) return r;
    if (a.hi < 0) {
        r.nan = true;
        return r;
    }
    if (a.lo < 0) r.nan = true;
    r.lo = a.lo < 0 ? 0.0 : sqrt_down(a.lo);
    r.hi = sqrt_up(a.hi);
    return r;
}

Interval interval_abs(const Interval &a) {
    if (interval_is_single(a)) return interval_of(std::fabs(a.lo));
    if (!interval_has_numbers(a) || a.lo >= 0) return a;
    if (a.hi <= 0) return interval_negate(a);
    return Interval{0.0, std::max(-a.lo, a.hi), a.nan};
}

Interval interval_widen(const Interval &v, double error) {
    if (!interval_has_numbers(v)) return v;
    return Interval{step_down(v.lo - error), step_up(v.hi + error), v.nan};
}

double interval_magnitude(const Interval &v) { return magnitude(v); }

Interval interval_r_function(RFunction kind, RPoint point, const Interval &L, const Interval &R) {
    if (interval_is_single(L) && interval_is_single(R)) return interval_of(point(L.lo, R.lo));
    // The corners in the primitives' forms of ALPHA = 0; for the finite
    // arguments they are used for, every form computes the same bits (the
    // terms of ALPHA are exact zeros), and L \ R is L & -R to the bit.
    static_assert(ALPHA == 0.0, "the corner values are the formulas of ALPHA = 0");
    auto value = [kind](double l, double r) {
        switch (kind) {
            case R_INTERSECTION: return r_intersection_alpha0(l, r);
            case R_UNION: return r_union_alpha0(l, r);
            case R_DIFFERENCE: return r_intersection_alpha0(l, -r);
        }
        return 0.0;
    };
    Interval out = numberless(L.nan || R.nan);
    if (!interval_has_numbers(L) || !interval_has_numbers(R)) return out;
    if (!(magnitude(L) <= R_SAFE_MAGNITUDE) || !(magnitude(R) <= R_SAFE_MAGNITUDE)) return interval_whole();
    // The corners where the monotone function is smallest and largest.
    const bool difference = kind == R_DIFFERENCE;
    const double low_l = L.lo, low_r = difference ? R.hi : R.lo;
    const double high_l = L.hi, high_r = difference ? R.lo : R.hi;
    // Computed minus exact is within the error bound at every point, so the
    // computed value anywhere lies within the corner's error plus the
    // largest error over the box of the corner's computed value. (The
    // bound's own rounding is far inside the margin of its constant; the
    // final step covers the rounding of the subtraction.)
    const double box_error = R_RELATIVE_ERROR * (magnitude(L) + magnitude(R)) + R_ABSOLUTE_ERROR;
    const double low_error = R_RELATIVE_ERROR * (std::fabs(low_l) + std::fabs(low_r)) + box_error;
    const double high_error = R_RELATIVE_ERROR * (std::fabs(high_l) + std::fabs(high_r)) + box_error;
    out.lo = step_down(value(low_l, low_r) - low_error);
    out.hi = step_up(value(high_l, high_r) + high_error);
    return out;
}

Failing interval_power(const Interval &L, const Interval &R, int64_t max_steps, Interval *out) {
    Cases cases;
    // Bases that count as zero: 0 for an exponent above EPS, else failure
    // (a NaN exponent included).
    if (interval_has_numbers(L) && L.lo < EPS && L.hi > -EPS) {
        if (interval_has_numbers(R) && R.hi > EPS) cases.give(interval_of(0.0));
        if (R.nan || (interval_has_numbers(R) && R.lo <= EPS)) cases.fail();
    }
    // The other bases: the numbers on each side, and NaN.
    Interval bases[2];
    int32_t base_count = 0;
    if (interval_has_numbers(L) && L.lo <= -EPS) bases[base_count++] = clip(L, -INF, -EPS);
    if (interval_has_numbers(L) && L.hi >= EPS) bases[base_count++] = clip(L, EPS, INF);
    if (base_count > 0 || L.nan) {
        const ExponentPath path = exponent_path(R);
        if (path == PATH_BOTH) {
            *out = interval_whole();
            return FAILS_SOME;
        }
        if (path == PATH_INTEGER) {
            // Every exponent of the interval multiplies the same number of
            // times, with the same sign.
            int32_t n_lo = 0, n_hi = 0;
            if (!round_half_up(std::fabs(R.lo), &n_lo) || !round_half_up(std::fabs(R.hi), &n_hi) || n_lo != n_hi ||
                (R.lo < 0) != (R.hi < 0) || n_lo > max_steps) {
                *out = interval_whole();
                return FAILS_SOME;
            }
            for (int32_t k = 0; k < base_count; k++) cases.give(integer_power(bases[k], n_lo, R.lo < 0));
            if (L.nan) cases.give(n_lo == 0 ? interval_of(1.0) : numberless(true));
            // A NaN exponent takes the other way: negative bases fail there,
            // the others give NaN.
            if (R.nan) {
                for (int32_t k = 0; k < base_count; k++) {
                    if (bases[k].hi < 0)
                        cases.fail();
                    else
                        cases.give(numberless(true));
                }
                if (L.nan) cases.give(numberless(true));
            }
        } else {
            // e to the power R ln L; negative bases fail, NaN gives NaN.
            const Interval exponent{R.lo, R.hi, false};
            for (int32_t k = 0; k < base_count; k++) {
                if (bases[k].hi < 0) {
                    cases.fail();
                    continue;
                }
                const Interval logarithm = interval_log(bases[k]);
                Interval v = interval_exp(interval_mul(exponent, logarithm));
                if (R.nan) v.nan = true;
                cases.give(v);
            }
            if (L.nan) cases.give(numberless(true));
        }
    }
    return cases.finish(out);
}

Failing interval_binary(int32_t op, const Interval &L, const Interval &R, Interval *out) {
    const bool singles = interval_is_single(L) && interval_is_single(R);
    const bool numbers = interval_has_numbers(L) && interval_has_numbers(R);
    const bool nan = L.nan || R.nan;
    if (!is_binary_operator(op)) return FAILS_ALL;  // not a binary operator: bad code at every point
    switch (static_cast<BinaryIndex>(op - FIRST_BINARY_OPCODE)) {
        case BINARY_OP_AND: {
            const Truth l = interval_truth(L), r = interval_truth(R);
            *out = truth_values((l & TRUTH_FALSE) || (r & TRUTH_FALSE), (l & TRUTH_TRUE) && (r & TRUTH_TRUE));
            return FAILS_NONE;
        }
        case BINARY_OP_OR: {
            const Truth l = interval_truth(L), r = interval_truth(R);
            *out = truth_values((l & TRUTH_FALSE) && (r & TRUTH_FALSE), (l & TRUTH_TRUE) || (r & TRUTH_TRUE));
            return FAILS_NONE;
        }
        case BINARY_OP_LT:
            *out = truth_values(nan || (numbers && L.hi >= R.lo), numbers && L.lo < R.hi);
            return FAILS_NONE;
        case BINARY_OP_GT:
            *out = truth_values(nan || (numbers && L.lo <= R.hi), numbers && L.hi > R.lo);
            return FAILS_NONE;
        case BINARY_OP_LE:
            *out = truth_values(nan || (numbers && L.hi > R.lo), numbers && L.lo <= R.hi);
            return FAILS_NONE;
        case BINARY_OP_GE:
            *out = truth_values(nan || (numbers && L.lo < R.hi), numbers && L.hi >= R.lo);
            return FAILS_NONE;
        case BINARY_OP_EQ:
        case BINARY_OP_NE: {
            // |L - R| < EPS on the computed difference.
            // A NaN difference makes both relations false.
            const Interval d = interval_sub(L, R);
            const bool near = interval_has_numbers(d) && d.lo < EPS && d.hi > -EPS;
            const bool apart = interval_has_numbers(d) && (d.hi >= EPS || d.lo <= -EPS);
            *out = op == OP_EQ ? truth_values(apart || d.nan, near) : truth_values(near || d.nan, apart);
            return FAILS_NONE;
        }
        case BINARY_OP_ADD: *out = interval_add(L, R); return FAILS_NONE;
        case BINARY_OP_SUB: *out = interval_sub(L, R); return FAILS_NONE;
        case BINARY_OP_MUL: *out = interval_mul(L, R); return FAILS_NONE;
        case BINARY_OP_DIV: {
            if (singles) {
                if (std::fabs(R.lo) < EPS) return FAILS_ALL;
                *out = interval_of(L.lo / R.lo);
                return FAILS_NONE;
            }
            // The divisor's numbers at least EPS away from 0, on each side.
            Cases cases;
            if (R.nan) cases.give(numberless(true));
            if (interval_has_numbers(R)) {
                if (R.lo < EPS && R.hi > -EPS) cases.fail();
                if (R.lo <= -EPS) cases.give(interval_div(L, clip(R, -INF, -EPS)));
                if (R.hi >= EPS) cases.give(interval_div(L, clip(R, EPS, INF)));
            }
            return cases.finish(out);
        }
        case BINARY_OP_POW: return interval_power(L, R, INTERVAL_POWER_STEPS, out);
        case BINARY_OP_INTERSECT_AT:
        case BINARY_OP_INTERSECT:
        case BINARY_OP_UNION:
        case BINARY_OP_DIFFERENCE: {
            if (singles) {
                double v = 0.0;
                binary(op, L.lo, R.lo, &v);
                *out = interval_of(v);
                return FAILS_NONE;
            }
            const RFunction kind = op == OP_UNION ? R_UNION : op == OP_DIFFERENCE ? R_DIFFERENCE : R_INTERSECTION;
            const RPoint point = op == OP_UNION ? r_union : op == OP_DIFFERENCE ? r_difference : r_intersection;
            *out = interval_r_function(kind, point, L, R);
            return FAILS_NONE;
        }
    }
    return FAILS_ALL;
}

Interval interval_unary(int32_t op, const Interval &V) {
    switch (static_cast<UnaryIndex>(op - FIRST_UNARY_OPCODE)) {
        case UNARY_OP_NOT: {
            // 1 for a value that counts as zero, 0 for the others and NaN.
            const bool zero = interval_has_numbers(V) && V.lo < EPS && V.hi > -EPS;
            const bool other = V.nan || (interval_has_numbers(V) && (V.hi >= EPS || V.lo <= -EPS));
            return truth_values(other, zero);
        }
        case UNARY_OP_PLUS: return V;
        case UNARY_OP_NEGATE:
        case UNARY_OP_COMPLEMENT: return interval_negate(V);
    }
    return V;
}
