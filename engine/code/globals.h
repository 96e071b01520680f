// The process-wide variables of the core, every one of them, with the room
// that defines each and who writes and reads it. The ones every room may
// reach are declared here and defined in globals.cpp: the machine code
// addresses current_code, current_frame, current_call_site and work_budget
// from one base register, so they stay together in that one translation
// unit. The others are private to the file of their room that defines
// them, listed at the end. None is guarded: the host calls the plug-in
// from one thread at a time, so parses and runs never overlap.
#pragma once
#include <cstdint>

#include "engine/code/containers.h"

// The code of the body that is running and its frame. Written by the
// statement executor, the fast runner and the machine code as a run
// starts, and put back after a body call returns (CallerFrame). Read by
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
// evaluator, the fast runner and the machine code just before a handler
// runs. No handler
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

// Declared in their own room's header:
//   primitives/builtins.h (primitives): BuiltinHandlers, the handler of
//       each built-in. Written by nothing but tests that take a handler
//       away; read by the evaluators as a primitive is called.
//
// Private to the file that defines them:
//   engine/code/memory.cpp (code): allocations, the allocations made so
//       far, and fail_at, the allocation that is to fail. Written by
//       kv_malloc and kv_realloc and by the tests' kv_alloc_fail_at; read
//       by kv_alloc_count (memory.h).
//   engine/fast/fast_run.cpp (fast): published_labels, the runner's table
//       of labels. Written by the runner's first call with no program;
//       read by the translation as it links operations to their labels.
//   engine/jit/jit_code.cpp (jit): enabled, whether machine code is made
//       (1), and declined_operations, the fast operations it is to leave
//       to the fast executor (none). Written by tests through
//       jit_set_enabled and jit_set_declined_operations; read by
//       jit_code_create.
