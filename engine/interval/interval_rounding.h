// The rounding of the interval forms, shared by the files of the interval
// arithmetic (interval_arithmetic.cpp, interval_functions.cpp) and the
// enclosures of the primitives' analytic forms (interval_exact.h): outward
// steps, correctly rounded operations rounded outwards, libm's errors and
// its results moved past them, and the sorting of an operation's points
// into those that pass and those that fail. Private to the interval room.
#pragma once
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/interval/interval_arithmetic.h"

namespace interval_rounding {

constexpr double INF = std::numeric_limits<double>::infinity();

// glibc's documented maximum errors of its double functions on x86-64 in
// round-to-nearest (the manual's table of known maximum errors), in ulps;
// functions the table gives 0 for are not correctly rounded and count as 1.
constexpr int ULPS_EXP = 1;
constexpr int ULPS_LOG = 1;
constexpr int ULPS_LOG10 = 2;
constexpr int ULPS_SIN = 1;
constexpr int ULPS_COS = 1;
constexpr int ULPS_TAN = 1;
constexpr int ULPS_ASIN = 1;
constexpr int ULPS_ACOS = 1;
constexpr int ULPS_ATAN = 1;
constexpr int ULPS_SINH = 2;
constexpr int ULPS_COSH = 2;
constexpr int ULPS_TANH = 2;
constexpr int ULPS_ATAN2 = 1;
constexpr int ULPS_POW = 1;

// The next double above x (nextafter towards +inf, by its bits: this is on
// the path of every operation). NaN stays NaN.
inline double step_up(double x) {
    if (!(x < INF)) return x;
    if (x == 0) return std::numeric_limits<double>::denorm_min();
    uint64_t bits = std::bit_cast<uint64_t>(x);
    bits = x > 0 ? bits + 1 : bits - 1;
    return std::bit_cast<double>(bits);
}
inline double step_down(double x) { return -step_up(-x); }

// a + b rounded towards -inf or +inf: the computed sum, one step out when
// TwoSum finds it inexact. Non-finite sums are kept: they bound the
// computed values, which is what the forms promise.
inline double add_down(double a, double b) {
    const double s = a + b;
    if (!std::isfinite(s)) return s;
    const double bb = s - a;
    const double error = (a - (s - bb)) + (b - bb);
    return error < 0 ? step_down(s) : s;
}
inline double add_up(double a, double b) {
    const double s = a + b;
    if (!std::isfinite(s)) return s;
    const double bb = s - a;
    const double error = (a - (s - bb)) + (b - bb);
    return error > 0 ? step_up(s) : s;
}

// a * b rounded outwards; 0 for 0 * inf, a limit of the products around it
// (the NaN itself is recorded by the caller).
inline double mul_down(double a, double b) {
    const double p = a * b;
    if (std::isnan(p)) return 0.0;
    if (!std::isfinite(p)) return p;
    return std::fma(a, b, -p) < 0 ? step_down(p) : p;
}
inline double mul_up(double a, double b) {
    const double p = a * b;
    if (std::isnan(p)) return 0.0;
    if (!std::isfinite(p)) return p;
    return std::fma(a, b, -p) > 0 ? step_up(p) : p;
}

// a / b rounded outwards; NaN for inf / inf, which the caller skips. The
// remainder a - q b is exact, and its sign over b's tells which side of q
// the quotient lies.
inline double div_down(double a, double b) {
    const double q = a / b;
    if (!std::isfinite(q)) return q;
    const double r = std::fma(-q, b, a);
    const bool below = r != 0 && ((r > 0) != (b > 0));
    return below ? step_down(q) : q;
}
inline double div_up(double a, double b) {
    const double q = a / b;
    if (!std::isfinite(q)) return q;
    const double r = std::fma(-q, b, a);
    const bool above = r != 0 && ((r > 0) == (b > 0));
    return above ? step_up(q) : q;
}

inline double sqrt_down(double a) {
    const double s = std::sqrt(a);
    if (!std::isfinite(s) || s == 0) return s;
    return std::fma(-s, s, a) < 0 ? step_down(s) : s;
}
inline double sqrt_up(double a) {
    const double s = std::sqrt(a);
    if (!std::isfinite(s)) return s;
    return std::fma(-s, s, a) > 0 ? step_up(s) : s;
}

// A libm result v moved outwards past every value the function can return
// where the true function lies within its error of v: twice the error, and
// one step for a binade boundary. A nonzero v keeps its sign.
inline double libm_down(double v, int ulps) {
    double w = v;
    for (int i = 0; i < 2 * ulps + 1; i++) w = step_down(w);
    return v > 0 && w < 0 ? 0.0 : w;
}
inline double libm_up(double v, int ulps) {
    double w = v;
    for (int i = 0; i < 2 * ulps + 1; i++) w = step_up(w);
    return v < 0 && w > 0 ? -0.0 : w;
}

inline bool contains_zero(const Interval &v) { return v.lo <= 0 && v.hi >= 0; }
inline bool has_infinite_bound(const Interval &v) { return std::isinf(v.lo) || std::isinf(v.hi); }
inline double magnitude(const Interval &v) { return std::max(std::fabs(v.lo), std::fabs(v.hi)); }

// Only NaN, or nothing, when the operands have no numbers.
inline Interval numberless(bool nan) { return Interval{INF, -INF, nan}; }

// The points of an operation, sorted by what they give: values of the
// points that do not fail, and whether some fail.
struct Cases {
    Interval value = interval_empty();
    bool some_pass = false;
    bool some_fail = false;

    void give(const Interval &v) {
        value = interval_hull(value, v);
        some_pass = true;
    }
    void fail() { some_fail = true; }
    Failing finish(Interval *out) const {
        *out = value;
        if (!some_fail) return FAILS_NONE;
        return some_pass ? FAILS_SOME : FAILS_ALL;
    }
};

// A function that is monotone on the part of the line it is given, from
// its values at the ends, moved out by its error.
inline Interval monotone(double (*f)(double), const Interval &a, int ulps, bool increasing) {
    if (interval_is_single(a)) return interval_of(f(a.lo));
    Interval r = numberless(a.nan);
    if (!interval_has_numbers(a)) return r;
    const double at_lo = f(a.lo), at_hi = f(a.hi);
    const double low = increasing ? at_lo : at_hi, high = increasing ? at_hi : at_lo;
    r.lo = libm_down(low, ulps);
    r.hi = libm_up(high, ulps);
    return r;
}

// The argument's numbers within [lo, hi]; nothing when they miss it.
inline Interval clip(const Interval &a, double lo, double hi) {
    return Interval{std::max(a.lo, lo), std::min(a.hi, hi), false};
}

}  // namespace interval_rounding
