// Interval forms of the 19 mathematical built-ins with their run-time
// errors, and of the libm functions that primitives use: monotone pieces
// from their values at the ends, moved out by twice libm's documented error
// (see interval_arithmetic.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "engine/code/arithmetic.h"
#include "engine/code/opcodes.h"
#include "engine/interval/interval_arithmetic.h"
#include "engine/interval/interval_rounding.h"

using namespace interval_rounding;

namespace {

// Beyond this magnitude the quadrant of a sine or cosine is not worth
// computing; the slack covers the rounding of x * 2/pi below it.
constexpr double TRIG_QUADRANT_LIMIT = 1e9;
constexpr double TRIG_QUADRANT_SLACK = 1e-5;
constexpr double TWO_OVER_PI = 0.63661977236758134308;
constexpr double PI = 3.141592653589793;
constexpr double TWO_PI_ABOVE = 6.2832;
constexpr double PI_ABOVE = 3.1416;
// Where tan does not fail, |cos v| >= EPS, so |tan v| <= 1 / EPS, with
// room for the roundings of cos and tan.
constexpr double TAN_MAGNITUDE = 1.0000001e6;

double plain_exp(double v) { return std::exp(v); }
double plain_log(double v) { return std::log(v); }
double plain_log10(double v) { return std::log10(v); }
double plain_tan(double v) { return std::tan(v); }
double plain_asin(double v) { return std::asin(v); }
double plain_acos(double v) { return std::acos(v); }
double plain_atan(double v) { return std::atan(v); }
double plain_sinh(double v) { return std::sinh(v); }
double plain_cosh(double v) { return std::cosh(v); }
double plain_tanh(double v) { return std::tanh(v); }
double plain_sin(double v) { return std::sin(v); }
double plain_cos(double v) { return std::cos(v); }

// Whether a point t = offset + 4k (k an integer) may lie in [t_lo, t_hi],
// t in quarter turns.
bool meets_quarter(double t_lo, double t_hi, double offset, double period) {
    const double k = std::ceil((t_lo - TRIG_QUADRANT_SLACK - offset) / period);
    return offset + period * k <= t_hi + TRIG_QUADRANT_SLACK;
}

// sin or cos: extremes where the argument in quarter turns meets
// max_offset (value 1) or max_offset + 2 (value -1), modulo 4.
Interval periodic(double (*f)(double), const Interval &a, int ulps, double max_offset) {
    if (interval_is_single(a)) return interval_of(f(a.lo));
    Interval r = numberless(a.nan || has_infinite_bound(a));
    if (!interval_has_numbers(a)) return r;
    const Interval full{libm_down(-1.0, ulps), libm_up(1.0, ulps), r.nan};
    if (!(magnitude(a) <= TRIG_QUADRANT_LIMIT) || a.hi - a.lo >= TWO_PI_ABOVE) return full;
    const double at_lo = f(a.lo), at_hi = f(a.hi);
    r.lo = libm_down(std::min(at_lo, at_hi), ulps);
    r.hi = libm_up(std::max(at_lo, at_hi), ulps);
    const double t_lo = a.lo * TWO_OVER_PI, t_hi = a.hi * TWO_OVER_PI;
    if (meets_quarter(t_lo, t_hi, max_offset, 4.0)) r.hi = full.hi;
    if (meets_quarter(t_lo, t_hi, max_offset + 2.0, 4.0)) r.lo = full.lo;
    return r;
}

// sqrt with its error: negative values fail, NaN passes.
Failing checked_sqrt(const Interval &v, Interval *out) {
    if (interval_is_single(v)) {
        if (v.lo < 0) return FAILS_ALL;
        *out = interval_of(std::sqrt(v.lo));
        return FAILS_NONE;
    }
    Cases cases;
    if (v.nan) cases.give(numberless(true));
    if (interval_has_numbers(v)) {
        if (v.lo < 0) cases.fail();
        if (v.hi >= 0) cases.give(interval_sqrt(clip(v, 0.0, INF)));
    }
    return cases.finish(out);
}

// log or log10: values not above 0 fail.
Failing checked_log(double (*f)(double), int ulps, const Interval &v, Interval *out) {
    if (interval_is_single(v)) {
        if (v.lo <= 0) return FAILS_ALL;
        *out = interval_of(f(v.lo));
        return FAILS_NONE;
    }
    Cases cases;
    if (v.nan) cases.give(numberless(true));
    if (interval_has_numbers(v)) {
        if (v.lo <= 0) cases.fail();
        if (v.hi > 0) cases.give(monotone(f, clip(v, std::numeric_limits<double>::denorm_min(), INF), ulps, true));
    }
    return cases.finish(out);
}

// asin or acos: values beyond -1 .. 1 fail.
Failing checked_arc(double (*f)(double), int ulps, bool increasing, const Interval &v, Interval *out) {
    if (interval_is_single(v)) {
        if (std::fabs(v.lo) > 1) return FAILS_ALL;
        *out = interval_of(f(v.lo));
        return FAILS_NONE;
    }
    Cases cases;
    if (v.nan) cases.give(numberless(true));
    if (interval_has_numbers(v)) {
        if (v.lo < -1 || v.hi > 1) cases.fail();
        if (v.lo <= 1 && v.hi >= -1) cases.give(monotone(f, clip(v, -1.0, 1.0), ulps, increasing));
    }
    return cases.finish(out);
}

// tan: fails where |cos v| < EPS; monotone between the poles.
Failing checked_tan(const Interval &v, Interval *out) {
    const Interval c = interval_cos(v);
    if (interval_is_single(v)) {
        if (std::fabs(c.lo) < EPS) return FAILS_ALL;
        *out = interval_of(std::tan(v.lo));
        return FAILS_NONE;
    }
    Cases cases;
    const bool band = interval_has_numbers(c) && c.lo < EPS && c.hi > -EPS;
    if (band) cases.fail();
    const bool passing = c.nan || !interval_has_numbers(c) || c.lo <= -EPS || c.hi >= EPS;
    if (passing) {
        Interval r = numberless(v.nan || has_infinite_bound(v));
        if (interval_has_numbers(v)) {
            const double t_lo = v.lo * TWO_OVER_PI, t_hi = v.hi * TWO_OVER_PI;
            const bool near_pole = !(magnitude(v) <= TRIG_QUADRANT_LIMIT) || v.hi - v.lo >= PI_ABOVE ||
                                   meets_quarter(t_lo, t_hi, 1.0, 2.0);
            if (near_pole) {
                r.lo = -TAN_MAGNITUDE;
                r.hi = TAN_MAGNITUDE;
            } else {
                const Interval m = monotone(plain_tan, v, ULPS_TAN, true);
                r.lo = m.lo;
                r.hi = m.hi;
            }
        }
        cases.give(r);
    }
    return cases.finish(out);
}

// cosh: smallest at 0.
Interval interval_cosh(const Interval &v) {
    if (interval_is_single(v) || !interval_has_numbers(v)) return monotone(plain_cosh, v, ULPS_COSH, true);
    if (v.lo >= 0) return monotone(plain_cosh, v, ULPS_COSH, true);
    if (v.hi <= 0) return monotone(plain_cosh, v, ULPS_COSH, false);
    return Interval{libm_down(1.0, ULPS_COSH), libm_up(std::max(std::cosh(v.lo), std::cosh(v.hi)), ULPS_COSH), v.nan};
}

// sign: -1 below 0, else 1 (NaN and 0 included).
Interval interval_sign(const Interval &v) {
    const bool minus = interval_has_numbers(v) && v.lo < 0;
    const bool plus = v.nan || (interval_has_numbers(v) && v.hi >= 0);
    return interval_between(minus ? -1.0 : 1.0, plus ? 1.0 : -1.0);
}

// max and min: first > second (first < second) ? first : second, so a
// NaN first gives second and a NaN second gives NaN.
Interval interval_extreme(const Interval &first, const Interval &second, bool largest) {
    if (interval_is_single(first) && interval_is_single(second)) {
        const double f = first.lo, s = second.lo;
        return interval_of(largest ? (f > s ? f : s) : (f < s ? f : s));
    }
    Interval r = numberless(second.nan);
    if (interval_has_numbers(first) && interval_has_numbers(second)) {
        r.lo = largest ? std::max(first.lo, second.lo) : std::min(first.lo, second.lo);
        r.hi = largest ? std::max(first.hi, second.hi) : std::min(first.hi, second.hi);
    }
    if (first.nan && interval_has_numbers(second)) r = interval_hull(r, Interval{second.lo, second.hi, false});
    return r;
}

// atan2(y, x): monotone in each argument away from the origin and from
// the branch cut along the negative x axis, so its range is at the
// corners; anywhere else it may be anything in -pi .. pi.
Interval interval_atan2(const Interval &y, const Interval &x) {
    // A zero bound stands for both zeros, and atan2(+-0, x) is +-pi for x
    // < 0, so exact values need numbers other than zero.
    if (interval_is_single(y) && interval_is_single(x) && y.lo != 0 && x.lo != 0)
        return interval_of(std::atan2(y.lo, x.lo));
    Interval r = numberless(y.nan || x.nan);
    if (!interval_has_numbers(y) || !interval_has_numbers(x)) return r;
    if (x.lo > 0 || y.lo > 0 || y.hi < 0) {
        double low = INF, high = -INF;
        for (double yy : {y.lo, y.hi})
            for (double xx : {x.lo, x.hi}) {
                const double v = std::atan2(yy, xx);
                low = std::min(low, v);
                high = std::max(high, v);
            }
        r.lo = libm_down(low, ULPS_ATAN2);
        r.hi = libm_up(high, ULPS_ATAN2);
        return r;
    }
    r.lo = libm_down(-PI, ULPS_ATAN2);
    r.hi = libm_up(PI, ULPS_ATAN2);
    return r;
}

}  // namespace

namespace {

// mod(first, second): the integer quotient of the rounded arguments,
// truncated; a divisor that rounds to 0 or cannot be rounded fails, as
// does a dividend that cannot.
Failing interval_mod(const Interval &first, const Interval &second, Interval *out) {
    int64_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    bool first_fails = false, second_fails = false;
    const int dividends = interval_rounded(first, &a1, &a2, &first_fails);
    const int divisors = interval_rounded(second, &b1, &b2, &second_fails);
    Cases cases;
    if (first_fails || second_fails || (divisors && b1 <= 0 && b2 >= 0)) cases.fail();
    if (dividends && divisors) {
        // The two signs of the divisor, 0 left out: the quotient is
        // monotone in each argument there, so its range is at the corners.
        const int64_t parts[2][2] = {{b1, std::min<int64_t>(b2, -1)}, {std::max<int64_t>(b1, 1), b2}};
        for (const auto &part : parts) {
            if (part[0] > part[1]) continue;
            int64_t low = INT64_MAX, high = INT64_MIN;
            for (int64_t a : {a1, a2})
                for (int64_t b : {part[0], part[1]}) {
                    low = std::min(low, a / b);
                    high = std::max(high, a / b);
                }
            cases.give(interval_between(static_cast<double>(low), static_cast<double>(high)));
        }
    }
    return cases.finish(out);
}

}  // namespace

Interval interval_exp(const Interval &a) {
    Interval r = monotone(plain_exp, a, ULPS_EXP, true);
    if (!interval_is_single(r) && interval_has_numbers(r)) r.lo = std::max(r.lo, 0.0);
    return r;
}
Interval interval_log(const Interval &a) { return monotone(plain_log, a, ULPS_LOG, true); }
Interval interval_sin(const Interval &a) { return periodic(plain_sin, a, ULPS_SIN, 1.0); }
Interval interval_cos(const Interval &a) { return periodic(plain_cos, a, ULPS_COS, 0.0); }
Interval interval_atan(const Interval &a) { return monotone(plain_atan, a, ULPS_ATAN, true); }

Interval interval_pow(const Interval &base, const Interval &exponent) {
    if (interval_is_single(base) && interval_is_single(exponent)) return interval_of(std::pow(base.lo, exponent.lo));
    // pow(1, anything) is 1, pow(b, NaN) NaN otherwise, pow(NaN, 0) is 1.
    Interval r = numberless(base.nan || exponent.nan);
    if (base.nan) r = interval_hull(r, interval_of(1.0));
    if (exponent.nan && interval_contains(base, 1.0)) r = interval_hull(r, interval_of(1.0));
    if (!interval_has_numbers(base) || !interval_has_numbers(exponent)) return r;
    // For bases >= 0 pow is monotone in each argument (with its limits at
    // 0 and infinity), so its range is at the corners.
    double low = INF, high = -INF;
    for (double b : {base.lo > 0 ? base.lo : 0.0, base.hi})
        for (double e : {exponent.lo, exponent.hi}) {
            const double v = std::pow(b, e);
            low = std::min(low, v);
            high = std::max(high, v);
        }
    r.lo = std::min(r.lo, std::max(libm_down(low, ULPS_POW), 0.0));
    r.hi = std::max(r.hi, libm_up(high, ULPS_POW));
    return r;
}

Failing interval_mathematical(int32_t op, const Interval *args, Interval *out) {
    const int32_t index = op - FIRST_BUILTIN_OPCODE;
    if (index < 0 || index >= MATH_BUILTIN_COUNT) return FAILS_ALL;  // not a mathematical built-in
    const Interval &V = args[0];
    switch (static_cast<MathIndex>(index)) {
        case MATH_SQRT: return checked_sqrt(V, out);
        case MATH_EXP: *out = interval_exp(V); return FAILS_NONE;
        case MATH_LOG: return checked_log(plain_log, ULPS_LOG, V, out);
        case MATH_LOGD: return checked_log(plain_log10, ULPS_LOG10, V, out);
        case MATH_SIN: *out = interval_sin(V); return FAILS_NONE;
        case MATH_COS: *out = interval_cos(V); return FAILS_NONE;
        case MATH_TAN: return checked_tan(V, out);
        case MATH_ASIN: return checked_arc(plain_asin, ULPS_ASIN, true, V, out);
        case MATH_ACOS: return checked_arc(plain_acos, ULPS_ACOS, false, V, out);
        case MATH_ATAN: *out = interval_atan(V); return FAILS_NONE;
        case MATH_ABS: *out = interval_abs(V); return FAILS_NONE;
        case MATH_SINH: *out = monotone(plain_sinh, V, ULPS_SINH, true); return FAILS_NONE;
        case MATH_COSH: *out = interval_cosh(V); return FAILS_NONE;
        case MATH_TANH: *out = monotone(plain_tanh, V, ULPS_TANH, true); return FAILS_NONE;
        case MATH_SIGN: *out = interval_sign(V); return FAILS_NONE;
        case MATH_MOD: return interval_mod(args[1], args[0], out);
        case MATH_MAX: *out = interval_extreme(args[1], args[0], true); return FAILS_NONE;
        case MATH_MIN: *out = interval_extreme(args[1], args[0], false); return FAILS_NONE;
        case MATH_ATAN2: *out = interval_atan2(args[1], args[0]); return FAILS_NONE;
    }
    return FAILS_ALL;
}
