// The statement executor: runs one body forwards from its first code word
// on its part of the variable frame and delivers the value of its final
// expression. Runs nest through body calls; a run never allocates.
#pragma once
#include <cstdint>

struct Body;
struct EvalError;

// Work left to runs: loop passes and multiplications of integer powers.
// A run that would exceed it fails with "Work budget exhausted". Negative
// means unlimited, the default; only test harnesses such as the fuzzers set
// it, to end a model's endless loop, and the evaluation export always runs
// unlimited. Process-wide like the rest of the evaluator's state.
extern int64_t work_budget;
constexpr int64_t UNLIMITED_WORK = -1;

// Takes `amount` of work from the budget; 0 when it would be exceeded.
inline int spend_work(int64_t amount) {
    if (work_budget < 0) return 1;
    if (amount > work_budget) return 0;
    work_budget -= amount;
    return 1;
}

// Runs body on frame and its flags (frame slot 0 is x[1]). Returns 1 with
// the body's value in *result, or 0 with *error filled.
int run_body(const Body *body, double *frame, int32_t *unassigned, double *result, EvalError *error);
