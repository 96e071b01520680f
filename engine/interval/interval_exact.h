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

// Exact real values as doubles with a running bound of how far each lies
// from the value it stands for: cheaper than the enclosures above where a
// formula is long and its operands are far from 0. Each operation adds the
// propagated bounds of its operands and its own rounding (u of its result,
// libm's ulps for atan, the smallest subnormal for underflow); a range of
// values is one of them with its half-width as the bound. enclose() grows
// the bound by 2^-30 of itself for the rounding of the bounds' own sums and
// products, each at most u of a bound, over far fewer than 2^20 operations.
namespace tracked {

struct Real {
    double v;  // the computed value
    double e;  // the exact value lies within e of it (infinite: anywhere)
};

constexpr double U = 0x1p-53;
inline double rounding(double v) { return U * std::fabs(v) + 0x1p-1074; }

inline Real real(double v) { return Real{v, 0.0}; }
// The values v - e .. v + e, for a range of them.
inline Real within(double v, double e) { return Real{v, e}; }
inline Real of(const Interval &a) {
    const double v = a.lo / 2 + a.hi / 2;
    return Real{v, interval_rounding::step_up(std::max(a.hi - v, v - a.lo))};
}

inline Real add(const Real &a, const Real &b) {
    const double v = a.v + b.v;
    return Real{v, a.e + b.e + rounding(v)};
}
inline Real neg(const Real &a) { return Real{-a.v, a.e}; }
inline Real sub(const Real &a, const Real &b) { return add(a, neg(b)); }
inline Real mul(const Real &a, const Real &b) {
    const double v = a.v * b.v;
    return Real{v, std::fabs(a.v) * b.e + std::fabs(b.v) * a.e + a.e * b.e + rounding(v)};
}
inline Real square(const Real &a) { return mul(a, a); }
// |A / B - a / b| <= (|A - a| + |a / b| |B - b|) / |B|, and |B| >= |b| - e_b.
inline Real div(const Real &a, const Real &b) {
    const double v = a.v / b.v, least = std::fabs(b.v) - b.e;
    const double e = least > 0 ? (a.e + std::fabs(v) * (1 + 2 * U) * b.e) / least : interval_rounding::INF;
    return Real{v, e + rounding(v)};
}
// Of a value known to be at least 0: |sqrt A - sqrt a| <= sqrt |A - a|,
// and <= |A - a| / sqrt a.
inline Real sqrt(const Real &a) {
    const double v = std::sqrt(std::max(a.v, 0.0));
    const double e = a.v > 0 ? std::min(std::sqrt(a.e), a.e / v) : std::sqrt(a.e);
    return Real{v, e + rounding(v)};
}
// atan moves by at most e / (1 + x^2) for the least |x| within e.
inline Real atan(const Real &a) {
    const double v = std::atan(a.v), least = std::max(0.0, std::fabs(a.v) - a.e);
    return Real{v, a.e / (1 + least * least) + 2 * interval_rounding::ULPS_ATAN * U * std::fabs(v) + 0x1p-1074};
}

// The values the bound allows; the whole line where it is not finite.
inline Interval enclose(const Real &a) {
    const double e = a.e + a.e * 0x1p-30;
    if (!std::isfinite(a.v) || !std::isfinite(e))
        return Interval{-interval_rounding::INF, interval_rounding::INF, false};
    return Interval{interval_rounding::add_down(a.v, -e), interval_rounding::add_up(a.v, e), false};
}

}  // namespace tracked
