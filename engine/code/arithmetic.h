// The arithmetic of the language on values, shared by every executor and by
// the primitives so that they compute the same bits by construction: the
// truth of a value, approximate equality, the R-function set operations,
// checked division and square root, the rounding of indices, and the
// operators and mathematical built-ins as a whole (arithmetic.cpp). A
// function that can fail returns the run-time error's message, or none with
// the value in *out; nothing here knows code words or frames.
#pragma once
#include <cmath>
#include <cstdint>

#include "engine/code/messages.h"

// Truth test, zero test of divisors and bases, tolerance of "=" and "/=".
constexpr double EPS = 1e-6;

// Parameter of the R-function set operations. It never changes, so it is a
// constant; the formulas below keep it as written all the same, because
// 2 * ALPHA * L * R is not a number for an infinite L or R and dropping the
// term would change such values. The operators used to test at every use
// that it lies in 0 .. 1 ("Value of ALPHA should be in range 0.0 .. 1.0");
// with a constant that test can only fail at compile time, here.
constexpr double ALPHA = 0.0;
static_assert(ALPHA >= 0.0 && ALPHA <= 1.0, "the R-functions' parameter lies in 0 .. 1");

// A value is true when its magnitude is at least EPS and counts as zero
// when it is below EPS. A value that is not a number is neither: it is not
// true (a condition of NaN takes its false way) and not zero (a divisor of
// NaN divides, "not" of NaN is 0).
inline bool is_true(double v) { return std::fabs(v) >= EPS; }
inline bool is_zero(double v) { return std::fabs(v) < EPS; }

// The operator "not": 1 for a value that counts as zero, else 0 (so 0 for
// a value that is not a number).
inline double logical_not(double v) { return is_zero(v) ? 1.0 : 0.0; }

// The relations "=" and "/=": within EPS of each other, and not. Both are
// false when L or R is not a number.
inline bool approx_equal(double L, double R) { return std::fabs(L - R) < EPS; }
inline bool approx_unequal(double L, double R) { return std::fabs(L - R) >= EPS; }

// The R-function operators & (and @), | and \ of the language.
inline double r_intersection(double L, double R) {
    return (L + R - std::sqrt(std::fabs(L * L + R * R - 2 * ALPHA * L * R))) / (1 + ALPHA);
}
inline double r_union(double L, double R) {
    return (L + R + std::sqrt(std::fabs(L * L + R * R - 2 * ALPHA * L * R))) / (1 + ALPHA);
}
inline double r_difference(double L, double R) {
    return (L - R - std::sqrt(std::fabs(L * L + R * R + 2 * ALPHA * L * R))) / (1 + ALPHA);
}

// The forms the primitives use, which differ from the operators for
// infinite or not-a-number arguments and so are kept apart from them. The
// blends and the spline volumes take the form for ALPHA = 0 and do not
// read the parameter; kvblock keeps the parameter but, like the others,
// takes no absolute value under the root and does not divide by 1 + ALPHA.
inline double r_intersection_alpha0(double p, double q) { return p + q - std::sqrt(p * p + q * q); }
inline double r_union_alpha0(double p, double q) { return p + q + std::sqrt(p * p + q * q); }
inline double r_intersection_unscaled(double p, double q) {
    return p + q - std::sqrt(p * p + q * q - 2 * ALPHA * p * q);
}

// L / R, failing for a divisor that counts as zero.
inline const char *checked_divide(double L, double R, double *out) {
    if (is_zero(R)) return MSG_DIVISION_BY_ZERO;
    *out = L / R;
    return nullptr;
}

// The square root, failing below 0 (not for NaN, whose root is NaN).
inline const char *checked_sqrt(double V, double *out) {
    if (V < 0) return MSG_NEGATIVE_SQRT;
    *out = std::sqrt(V);
    return nullptr;
}

// Rounds v to the nearest integer, halves towards plus infinity (2.5 gives
// 3, -2.5 gives -2). Returns 1 with the result in *out, or 0 when v is not a
// number or the result does not fit a 32-bit signed integer.
inline int round_half_up(double v, int32_t *out) {
    double c = std::ceil(v);
    if (c - v > 0.5) c -= 1.0;
    // Not a number, or beyond the 32-bit range: no integer to give.
    if (!(c >= -2147483648.0 && c <= 2147483647.0)) return 0;
    *out = static_cast<int32_t>(c);
    return 1;
}

// The operators and the mathematical built-ins on values (arithmetic.cpp).
// `power` is L ^ R, which spends one unit of work per multiplication of an
// integer exponent; `binary` takes the binary operator opcodes 12 to 28,
// `unary` the unary ones 29 to 32 (which cannot fail), `mathematical` the
// mathematical built-in opcodes 33 to 51 with args[0] the last argument
// (as a built-in's handler receives them).
const char *power(double L, double R, double *out);
const char *binary(int32_t op, double L, double R, double *out);
double unary(int32_t op, double V);
const char *mathematical(int32_t op, const double *args, double *out);
