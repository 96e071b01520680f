// The expression evaluator: computes one compiled expression of a running
// body, backwards and recursively from its last word, with the operators,
// the R-function set operations, the 19 mathematical built-ins (all through
// arithmetic.h), element and whole-array access, body calls and the
// hand-over to primitive handlers. The statement executor is in executor.h.
#pragma once
#include <cstdint>

#include "engine/code/arithmetic.h"

struct Body;

// The run-time error of an evaluation.
struct EvalError {
    const char *message;  // a fixed message text
    int32_t line;         // source position of the failing word, 0 and 0 when unknown
    int32_t column;
};

// Evaluates the expression whose last word is at *position. On success
// returns 1 with the value in *out and *position at the expression's first
// word; on failure returns 0 with *error filled.
int evaluate(const Body *body, EvalError *error, int32_t *position, double *frame, int32_t *unassigned, double *out);

// Fills error with message and the source position of code word `word`
// (line 0 and column 0 when the body has no position for it); returns 0.
int report_error(EvalError *error, const Body *body, const char *message, int32_t word);
