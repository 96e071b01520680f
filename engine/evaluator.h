// The expression evaluator: computes one compiled expression of a running
// body, backwards and recursively from its last word, with the operators,
// the R-function set operations, the 19 mathematical built-ins, element and
// whole-array access, body calls and the hand-over to primitive handlers.
// The statement executor is in executor.h.
#pragma once
#include <cstdint>

struct Body;

// The run-time error of an evaluation.
struct EvalError {
    const char *message;  // a fixed message text
    int32_t line;         // source position of the failing word, 0 and 0 when unknown
    int32_t column;
};

// Truth test, zero test of divisors and bases, tolerance of "=" and "/=".
constexpr double EPS = 1e-6;

// Parameter of the R-function set operations; 0.0 and never changed.
extern double ALPHA;

// Rounds v to the nearest integer, halves towards plus infinity (2.5 gives
// 3, -2.5 gives -2). Returns 1 with the result in *out, or 0 when v is not a
// number or the result does not fit a 32-bit signed integer.
int round_half_up(double v, int32_t *out);

// Evaluates the expression whose last word is at *position. On success
// returns 1 with the value in *out and *position at the expression's first
// word; on failure returns 0 with *error filled.
int evaluate(const Body *body, EvalError *error, int32_t *position, double *frame, int32_t *unassigned,
             double *out);

// The operators and mathematical built-ins on values, shared by the
// reference evaluator and the fast executor so that both compute the same
// bits. Each returns the run-time error message, or none with the value in
// *out. `binary` takes the opcodes 12 to 28 (L ^ R is `power`),
// `mathematical` 33 to 51 with args[0] the last argument.
const char *power(double L, double R, double *out);
const char *binary(int32_t op, double L, double R, double *out);
const char *mathematical(int32_t op, const double *args, double *out);

// Fills error with message and the source position of code word `word`
// (line 0 and column 0 when the body has no position for it); returns 0.
int report_error(EvalError *error, const Body *body, const char *message, int32_t word);
