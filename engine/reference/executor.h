// The statement executor: runs one body forwards from its first code word
// on its part of the variable frame and delivers the value of its final
// expression. Runs nest through body calls; a run never allocates. The
// work budget it spends is process-wide (globals.h).
#pragma once
#include <cstdint>

#include "engine/code/globals.h"

struct Body;
struct EvalError;

// Runs body on frame and its flags (frame slot 0 is x[1]). Returns 1 with
// the body's value in *result, or 0 with *error filled.
int run_body(const Body *body, double *frame, int32_t *unassigned, double *result, EvalError *error);
