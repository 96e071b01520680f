// What the fuzz targets share: splitting an input into NUL-separated texts,
// checks of compiled bodies, points drawn from the input, and running a
// linked body the way the evaluation export does but with a bounded work
// budget, so that a model's endless loop ends as a run-time error.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/code/body.h"
#include "engine/code/memory.h"
#include "engine/code/opcodes.h"
#include "engine/reference/evaluator.h"
#include "engine/reference/executor.h"

namespace fuzz {

// Loop passes and power steps one run may take at most: enough for every
// real model, small enough that a run stays well below the time-out.
constexpr int64_t RUN_WORK = 2000;

// The input cut at its NUL bytes into at most `parts` texts; the last part
// keeps whatever NULs follow (its c_str() ends at the first of them, as a
// file read by the loader does).
inline std::vector<std::string> split(const uint8_t *data, size_t size, size_t parts) {
    std::vector<std::string> out;
    const char *text = reinterpret_cast<const char *>(data);
    size_t start = 0;
    for (size_t i = 0; i < size && out.size() + 1 < parts; i++)
        if (text[i] == '\0') {
            out.emplace_back(text + start, i - start);
            start = i + 1;
        }
    out.emplace_back(text + start, size - start);
    return out;
}

// A 64-bit hash of the input, to draw deterministic choices from it.
inline uint64_t hash(const uint8_t *data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// Coordinates worth trying: ordinary, boundary, huge, tiny and not finite.
inline double coordinate(uint8_t choice) {
    static const double values[] = {0.0,
                                    1.0,
                                    -1.0,
                                    0.5,
                                    -0.25,
                                    2.0,
                                    1e-7,
                                    1e300,
                                    -1e300,
                                    1e-300,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::denorm_min(),
                                    3.0,
                                    -0.5};
    constexpr size_t n = sizeof values / sizeof values[0];
    if (choice < 2 * n) return values[choice % n];
    return (choice - 128) / 16.0;  // a grid of small values
}

// Work that one evaluation may do without a loop, in code words and array
// elements: more than this is left unevaluated.
inline constexpr double MAX_RUN_COST = 2e6;

// An upper bound of the work of one run of body without loops: every code
// word at most once; every call site the cost of a run of its callee; every
// primitive call site up to ten arrays, none larger than the frame. Words
// are not parsed into instructions here, so an operand word that happens
// to equal a call or primitive opcode only makes the bound larger.
inline double run_cost(const Body *body, std::unordered_map<const Body *, double> *known) {
    auto found = known->find(body);
    if (found != known->end()) return found->second;
    double cost = body->code.count;
    const int32_t *code = body->code.items;
    for (int32_t m = 0; m < body->code.count && cost < 1e30; m++) {
        if (code[m] == OP_CALL_BODY && m >= 1) {
            if (const Body *callee = find_callee(&body->callees, code[m - 1])) cost += run_cost(callee, known);
        } else if (code[m] >= FIRST_PRIMITIVE_OPCODE && code[m] < FIRST_CONSTANT_OPCODE) {
            cost += 10.0 * (static_cast<double>(body->frame_size) + body->call_reserve);
        }
    }
    (*known)[body] = cost;
    return cost;
}

inline double run_cost(const Body *body) {
    std::unordered_map<const Body *, double> known;
    return run_cost(body, &known);
}

// The work budget for runs of a body of that cost: loop passes and power
// steps such that passes times the cost of a pass stays near
// MAX_RUN_COST, and never more than RUN_WORK. Every call of another body
// multiplies the work of a pass, so a fixed number of passes is not enough.
inline int64_t budget_for(double cost) {
    const double passes = MAX_RUN_COST / (cost + 1.0);
    return passes < static_cast<double>(RUN_WORK) ? static_cast<int64_t>(passes) : RUN_WORK;
}

// Dies (a finding) unless the body and all it calls are well formed as
// the front end promises.
inline void check_body(const Body *body) {
    if (!body || !body->name) std::abort();
    if (body->x_size < 0 || body->a_size < 0 || body->call_reserve < 0) std::abort();
    if (static_cast<int64_t>(body->frame_size) < static_cast<int64_t>(body->x_size) + body->a_size) std::abort();
    if (body->positions.count != 2 * body->code.count) std::abort();
    for (const BodyNode *n = body->callees.head; n; n = n->next) check_body(n->body);
}

// A linked body with a frame as initialize prepares it.
struct Linked {
    Body *body = nullptr;
    std::vector<double> frame;
    std::vector<int32_t> unassigned;
    int64_t budget = 0;  // of each run, from the body's cost
    int64_t left = 0;    // of the budget after the last run

    explicit Linked(const Body *source, const double *parameters, size_t parameter_count) {
        body = body_copy(source);
        if (!body) return;
        const size_t slots = static_cast<size_t>(body->frame_size) + static_cast<size_t>(body->call_reserve);
        frame.assign(slots, 0.0);
        unassigned.assign(slots, 1);
        size_t copied = static_cast<size_t>(body->x_size) + static_cast<size_t>(body->a_size);
        if (copied > parameter_count) copied = parameter_count;
        for (size_t i = 0; i < copied; i++) frame[i] = parameters[i];
        budget = budget_for(run_cost(body));
    }
    ~Linked() { body_release(&body); }
    Linked(const Linked &) = delete;
    Linked &operator=(const Linked &) = delete;

    // One run at a point (x, y, z into the first three elements of x, or as
    // many as there are) within the work budget; 1 on success.
    int run(const double *point, double *value, EvalError *error) {
        for (int32_t i = 0; i < 3 && i < body->x_size; i++) frame[i] = point[i];
        work_budget = budget;
        const int ok = run_body(body, frame.data(), unassigned.data(), value, error);
        left = work_budget;
        work_budget = UNLIMITED_WORK;
        // A failed run names one of the fixed messages.
        if (!ok && (!error->message || !*error->message)) std::abort();
        return ok;
    }
};

}  // namespace fuzz
