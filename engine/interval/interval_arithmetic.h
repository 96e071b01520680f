// Interval forms of the language's arithmetic, for the interval evaluator
// (interval.h): the operators, the relations, the logical operators, the
// R-functions and the 19 mathematical built-ins on sets of values, and the
// plain IEEE operations the primitives compute with.
//
// What a form proves: if every operand value of a point lies in the
// operand's interval, the value the point evaluator computes from them (its
// own double operations and libm calls, in the same order) lies in the
// result's interval, or is NaN where the result says NaN may occur, or the
// point fails where the form says it may. This is what lets a run of a whole
// body on intervals bound the point evaluator's results, step by step.
//
// How the bounds are made:
// - Operands that are single numbers give the point evaluator's own value,
//   computed by its own functions: a model's constant parts and its loop
//   counters run exactly as at a point.
// - +, -, *, / and sqrt are correctly rounded and rounding is monotone, so
//   the value at a corner bounds the values inside; a bound that was rounded
//   is moved one step outwards with nextafter (an error-free transformation
//   tells whether it was), so the interval also holds the exact result.
//   The rounding mode is never changed.
// - libm results are moved outwards by twice the function's documented
//   maximum error in ulps (glibc, x86-64, round to nearest) plus one step: a
//   computed value lies within that of the true function, and the true
//   function's range is known from its shape. A bound is never moved across
//   zero, since a result within some ulps of a value keeps its sign.
// - The R-functions are monotone (union and intersection increasing in both
//   arguments, the difference increasing in its left and decreasing in its
//   right one), so their range is their value at two corners, widened by a
//   bound of the formula's rounding error relative to |L| + |R|; where a
//   square may overflow they give the whole line.
#pragma once
#include <cstdint>

// A set of reals and perhaps NaN: every number of the set lies in [lo, hi]
// (none when lo > hi); infinities are numbers here, and a bound of zero
// stands for both signed zeros (only division and atan2 tell them apart).
struct Interval {
    double lo;
    double hi;
    bool nan;  // NaN may be in the set
};

// How many of the points that reach an operation fail there with a
// run-time error. The value an operation gives is that of the points that
// do not fail.
enum Failing : int32_t { FAILS_NONE, FAILS_SOME, FAILS_ALL };

// Whether a set of values holds true ones, false ones or both, by the
// language's truth (|v| >= EPS; NaN is not true).
enum Truth : int32_t { TRUTH_FALSE = 1, TRUTH_TRUE = 2, TRUTH_EITHER = 3 };

Interval interval_of(double v);                       // the single value v (NaN alone when v is NaN)
Interval interval_between(double lo, double hi);      // [lo, hi], no NaN
Interval interval_whole();                            // every real and NaN
Interval interval_empty();                            // nothing: the start of a hull
bool interval_is_single(const Interval &v);           // one number and no NaN
bool interval_has_numbers(const Interval &v);         // lo <= hi
bool interval_contains(const Interval &v, double x);  // x in the set (NaN when nan)
Interval interval_hull(const Interval &a, const Interval &b);
// The outcome of two ways a set of points may go (FAILS_ALL only when both do).
Failing failing_join(Failing a, Failing b);

// round_half_up of every number of v, as the range [*lo, *hi] of the
// 32-bit integers they round to: 1 when there is one, with *fails set
// where a value has none (NaN, or beyond the range) and so fails.
int interval_rounded(const Interval &v, int64_t *lo, int64_t *hi, bool *fails);

Truth interval_truth(const Interval &v);

// The language's operators and mathematical built-ins, with their run-time
// errors: `interval_binary` takes the opcodes 12 to 28, `interval_unary`
// 29 to 32, `interval_mathematical` 33 to 51 with args[0] the last source
// argument (as the evaluator's operand buffer holds them). An opcode
// outside the range fails (as the point evaluator's bad code does).
Failing interval_binary(int32_t op, const Interval &L, const Interval &R, Interval *out);
Interval interval_unary(int32_t op, const Interval &V);
Failing interval_mathematical(int32_t op, const Interval *args, Interval *out);
// L ^ R. Integer exponents beyond `max_steps` multiplications give the
// whole line; the operator's form takes INTERVAL_POWER_STEPS.
constexpr int64_t INTERVAL_POWER_STEPS = 1 << 16;
Failing interval_power(const Interval &L, const Interval &R, int64_t max_steps, Interval *out);

// Plain IEEE operations, without the language's checks, as the primitives
// compute with them: a zero divisor gives infinities or NaN, the root of a
// negative number NaN.
Interval interval_add(const Interval &a, const Interval &b);
Interval interval_sub(const Interval &a, const Interval &b);
Interval interval_mul(const Interval &a, const Interval &b);
Interval interval_div(const Interval &a, const Interval &b);
Interval interval_square(const Interval &a);  // a * a of one value
Interval interval_sqrt(const Interval &a);
Interval interval_negate(const Interval &a);
Interval interval_abs(const Interval &a);
// libm's functions on any argument (NaN where libm gives NaN).
Interval interval_exp(const Interval &a);
Interval interval_log(const Interval &a);  // of positive numbers (the caller keeps the others out)
Interval interval_sin(const Interval &a);
Interval interval_cos(const Interval &a);
Interval interval_atan(const Interval &a);
// pow(base, exponent) for bases that are not negative (absolute values).
Interval interval_pow(const Interval &base, const Interval &exponent);

// v moved outwards by error on each side (and one step more), for forms
// that bound a formula's exact range and then its computed values by the
// formula's rounding error.
Interval interval_widen(const Interval &v, double error);
// The larger magnitude of an interval's bounds.
double interval_magnitude(const Interval &v);

// The R-functions L + R - sqrt(L*L + R*R), L + R + sqrt(L*L + R*R) and
// L - R - sqrt(L*L + R*R) (ALPHA = 0), in any of the forms arithmetic.h
// writes them: `point` is the caller's own form, which gives the value of
// single numbers (the forms differ only for infinite arguments, which
// give the whole line here otherwise).
enum RFunction : int32_t { R_INTERSECTION, R_UNION, R_DIFFERENCE };
typedef double (*RPoint)(double L, double R);
Interval interval_r_function(RFunction kind, RPoint point, const Interval &L, const Interval &R);
