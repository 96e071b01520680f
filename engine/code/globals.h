// The process-wide variables of the core, every one of them: those the
// design names, declared here and defined in globals.cpp, besides the
// allocator's test hooks (memory.h). None is guarded: the host calls the
// plug-in from one thread at a time, so parses and runs never overlap.
// Each says who writes it and who reads it.
#pragma once
#include <cstdint>

#include "engine/code/containers.h"

// The code of the body that is running and its frame. Written by the
// statement executor and the fast runner as a run starts, and put back by
// the evaluator and the fast runner after a body call returns. Read by
// resolve_array_arg (calling.h), through which a primitive's handler reaches
// the array arguments of the body that calls it.
extern const IntVector *current_code;
extern double *current_frame;

// The caller's current_code and current_frame, saved while a called body
// runs and put back when it ends, whatever the outcome: every executor's
// body call holds one for the extent of the callee's run.
struct CallerFrame {
    const IntVector *code;
    double *frame;
    CallerFrame() : code(current_code), frame(current_frame) {}
    ~CallerFrame() {
        current_code = code;
        current_frame = frame;
    }
    CallerFrame(const CallerFrame &) = delete;
    CallerFrame &operator=(const CallerFrame &) = delete;
};

// The call-site number of the primitive call in progress. Written by the
// evaluator and the fast runner just before a handler runs. No handler
// reads it today; it lets a primitive tell its calls in one file apart.
extern int32_t current_call_site;

// Work left to runs: loop passes and multiplications of integer powers.
// A run that would exceed it fails with "Work budget exhausted". Negative
// means unlimited, the default. Written by test harnesses such as the
// fuzzers, to end a model's endless loop, and by the evaluation export,
// which always runs unlimited; spent by the executors (spend_work).
extern int64_t work_budget;
constexpr int64_t UNLIMITED_WORK = -1;

// Takes `amount` of work from the budget; 0 when it would be exceeded.
inline int spend_work(int64_t amount) {
    if (work_budget < 0) return 1;
    if (amount > work_budget) return 0;
    work_budget -= amount;
    return 1;
}

// The bodies completed so far in the file being parsed, and the library's
// bodies (none without a library): where the compiler resolves body calls.
// Written by parse_file as each parse starts; read by the expression
// compiler. They keep their last values afterwards.
extern const BodyList *current_bodies;
extern const BodyList *library_bodies;
