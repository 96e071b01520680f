// A body run once by the reference executor on a fresh frame, for the
// tests of what compiled or assembled code computes.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/code/body.h"
#include "engine/reference/evaluator.h"
#include "engine/reference/executor.h"

// The outcome of one run of a body on a fresh frame.
struct RunResult {
    int ok;
    double value;
    EvalError error;
    std::vector<double> frame;
    std::vector<int32_t> unassigned;
};

// Runs body with its x and a taken from parameters (missing ones are 0).
inline RunResult run(const Body *body, const std::vector<double> &parameters = {}) {
    RunResult r{0, 0.0, {nullptr, 0, 0}, {}, {}};
    size_t slots = static_cast<size_t>(body->frame_size + body->call_reserve);
    r.frame.assign(slots + 1, 0.0);
    r.unassigned.assign(slots + 1, 1);
    for (size_t i = 0; i < parameters.size() && i < slots; i++) r.frame[i] = parameters[i];
    r.ok = run_body(body, r.frame.data(), r.unassigned.data(), &r.value, &r.error);
    return r;
}
