// Enclosures of exact real values, for the analytic forms of the
// convolution and spline primitives: every operation rounds both bounds
// outwards, single values included, so that a result holds the exact value
// of its formula for every real of its operands. (The forms of
// interval_arithmetic.h hold the point evaluator's rounded values instead,
// and give single operands its own result.) Operands are numbers: no NaN,
// no infinity, no divisor that may be zero and no root of a negative
// number; the forms' preconditions keep them out. Private to the interval
// room.
#pragma once
#include <algorithm>
#include <cmath>

#include "engine/interval/interval_rounding.h"

namespace exact {

inline Interval real(double v) { return Interval{v, v, false}; }
inline Interval range(double lo, double hi) { return Interval{lo, hi, false}; }

inline Interval add(const Interval &a, const Interval &b) {
    return Interval{interval_rounding::add_down(a.lo, b.lo), interval_rounding::add_up(a.hi, b.hi), false};
}
inline Interval neg(const Interval &a) { return Interval{-a.hi, -a.lo, false}; }
inline Interval sub(const Interval &a, const Interval &b) { return add(a, neg(b)); }

inline Interval mul(const Interval &a, const Interval &b) {
    using interval_rounding::mul_down, interval_rounding::mul_up;
    Interval r{mul_down(a.lo, b.lo), mul_up(a.lo, b.lo), false};
    for (double x : {a.lo, a.hi})
        for (double y : {b.lo, b.hi}) {
            r.lo = std::min(r.lo, mul_down(x, y));
            r.hi = std::max(r.hi, mul_up(x, y));
        }
    return r;
}

inline Interval square(const Interval &a) {
    using interval_rounding::mul_down, interval_rounding::mul_up;
    if (a.lo >= 0) return Interval{mul_down(a.lo, a.lo), mul_up(a.hi, a.hi), false};
    if (a.hi <= 0) return Interval{mul_down(a.hi, a.hi), mul_up(a.lo, a.lo), false};
    return Interval{0.0, std::max(mul_up(a.lo, a.lo), mul_up(a.hi, a.hi)), false};
}

// b keeps one sign.
inline Interval div(const Interval &a, const Interval &b) {
    using interval_rounding::div_down, interval_rounding::div_up;
    Interval r{div_down(a.lo, b.lo), div_up(a.lo, b.lo), false};
    for (double x : {a.lo, a.hi})
        for (double y : {b.lo, b.hi}) {
            r.lo = std::min(r.lo, div_down(x, y));
            r.hi = std::max(r.hi, div_up(x, y));
        }
    return r;
}

inline Interval sqrt(const Interval &a) {
    return Interval{a.lo > 0 ? interval_rounding::sqrt_down(a.lo) : 0.0, interval_rounding::sqrt_up(a.hi), false};
}

inline Interval atan(const Interval &a) {
    using interval_rounding::libm_down, interval_rounding::libm_up, interval_rounding::ULPS_ATAN;
    return Interval{libm_down(std::atan(a.lo), ULPS_ATAN), libm_up(std::atan(a.hi), ULPS_ATAN), false};
}

// The sine and cosine of one double.
inline Interval sin(double x) {
    using interval_rounding::libm_down, interval_rounding::libm_up, interval_rounding::ULPS_SIN;
    const double v = std::sin(x);
    return Interval{std::max(libm_down(v, ULPS_SIN), -1.0), std::min(libm_up(v, ULPS_SIN), 1.0), false};
}
inline Interval cos(double x) {
    using interval_rounding::libm_down, interval_rounding::libm_up, interval_rounding::ULPS_COS;
    const double v = std::cos(x);
    return Interval{std::max(libm_down(v, ULPS_COS), -1.0), std::min(libm_up(v, ULPS_COS), 1.0), false};
}

inline Interval hull(const Interval &a, const Interval &b) {
    return Interval{std::min(a.lo, b.lo), std::max(a.hi, b.hi), false};
}

}  // namespace exact
