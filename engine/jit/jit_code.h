// The machine-code compiler: the fast executor's operations of a linked
// body (fast_code.h) compiled once more, at load, into x86-64 code, one
// function per body of the call tree. The code computes exactly what the
// fast executor computes (the same IEEE operations in the same order, the
// same primitive and library calls with the same arguments, the same
// flags, frame, errors, work budget and process-wide variables), only
// without the dispatch and with scalars kept in SSE registers where the
// language does not need them in the frame.
//
// A body whose operations the compiler does not handle runs on the fast
// executor, called from the compiled code of its caller; when the selected
// body itself is not compiled, or the machine is not x86-64, or the system
// refuses executable memory, or the build has no compiler
// (-DKORVATEL_JIT=OFF), there is no compiled code and the caller runs the
// fast executor. Compiled code is never writable and executable at once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/reference/evaluator.h"

struct FastCode;
struct JitLanes;

// What a run of compiled code returns: ok 1 with the body's value, or
// ok 0 with its error in the code's record (returned in rax and xmm0).
struct JitResult {
    int64_t ok;
    double value;
};

// How the evaluation export calls compiled code: the frame slots that take
// a point's x, y and z, the record a failing run fills (none: the code's
// own), the value a failing run gives through value_at, and whether to make
// the lane code of the batch too (1 only for a body that leaves no state
// behind between points, whose points may then be evaluated side by side).
struct JitExport {
    int32_t point_slots[3];
    EvalError *error;
    double failed;
    int32_t lanes;
};

// The compiled code of a linked body: the entries into the selected body's
// function and the executable memory that holds them. evaluate and
// value_at store the point's coordinates first; value_at returns the value
// alone, or the export's failed value.
struct JitCode {
    JitResult (*run)();
    JitResult (*evaluate)(const double *point);
    double (*value_at)(const double *point);
    EvalError error;          // the record a failing run fills, unless the export gave one
    EvalError *errors;        // the record it fills
    void *memory;             // owned: the mapping, read and execute only
    size_t size;              // its bytes
    int32_t compiled_bodies;  // bodies of the call tree compiled; the others run on the fast executor
    int32_t functions;        // functions made: the selected body's, and one per body called, not inlined
    double failed;            // the export's failed value
    JitLanes *lanes;          // owned: the lane code of the batch (jit_lanes.h), or none
    int32_t lane_width;       // its points side by side: 8, 4, or 1 without lane code
    int64_t lane_points;      // points the lane code has finished (the rest of the batches' ran alone)
    // The lane code is made by the first batch, so that a host that never
    // asks for one never pays for it; what it is made from:
    int32_t lanes_wanted;    // the lane width to make it for, 0 once made or where none is wanted
    const FastCode *fast;    // the translated code the scalar code was compiled from
    int32_t *unassigned;     // its flags
    JitExport lane_export;   // the export's slots and record
    uint64_t lane_declined;  // the operations declined when the scalar code was made
};

// Compiles the translated code, which must stay in place (with the frame
// and flags it was made for, whose flags are `unassigned`) as long as the
// compiled code; with `exported` (which may be none) the code gets the
// export's entries. None when the compiler is switched off, not built, not
// usable on this machine, or declines the selected body.
JitCode *jit_code_create(const FastCode *fast, int32_t *unassigned, const JitExport *exported);

// Releases the compiled code and its executable memory and sets *place to
// none; nothing happens for none.
void jit_code_release(JitCode **place);

// Runs the compiled code: the same result, error and frame as
// fast_code_run on the code it was compiled from. Allocates nothing.
inline int jit_code_run(JitCode *code, double *result, EvalError *error) {
    const JitResult r = code->run();
    if (!r.ok) {
        *error = *code->errors;
        return 0;
    }
    *result = r.value;
    return 1;
}

// Stores the point's three coordinates into their frame slots, then runs:
// the evaluation export's path.
inline int jit_code_evaluate(JitCode *code, const double *point, double *result, EvalError *error) {
    const JitResult r = code->evaluate(point);
    if (!r.ok) {
        *error = *code->errors;
        return 0;
    }
    *result = r.value;
    return 1;
}

// Points the lane code evaluates side by side at most (AVX-512's eight
// doubles).
constexpr int32_t MAX_LANES = 8;

// The batch: the export's path at count points (x, y, z each, one after
// another in points), their values (or the failed value) in values, with
// exactly the outcome of evaluating them one after another through
// jit_code_evaluate: each value's bits, the error record of the last point
// that fails, the work budget spent (a point the budget cannot pay for fails
// as it would alone), the frame's parameters and the process-wide variables
// as the last point leaves them. The points run side by side in the lane
// code where there is some; a point the lanes give up on (its lanes
// disagree at a branch, it fails, it reaches what the lane code leaves to
// the scalar code) is evaluated again alone, from the start, which is the
// same for a body that leaves no state behind. Needs the export's entries.
// The first call makes the lane code (count 0 only makes it: a host that
// forks its workers makes it once, before the fork). 1 when every point was
// evaluated, 0 when one failed.
int jit_code_evaluate_batch(JitCode *code, const double *points, int32_t count, double *values);

// The widest lane code this processor runs: 8 with AVX-512 (F, DQ, VL), 4
// with AVX2, 1 (none) otherwise or where the compiler is not built.
int32_t jit_lanes_available();

// The internal switch of the tests: the lane width later compilations make
// their lane code for,
// 8, 4 or 1 (no lane code), capped at what the processor runs; 0, the
// default, takes the widest. The plug-in reads no setting.
void jit_set_lane_width(int32_t width);
int32_t jit_lane_width();

// The internal switch the tests use: 1 (the default) compiles where the
// compiler is built and usable, 0 never does. The plug-in itself reads no
// setting.
void jit_set_enabled(int enabled);
int jit_enabled();

// 1 where this build has the compiler and the processor can run its code
// (x86-64 with SSE4.1).
int jit_available();

// Tests only: a mask of fast operations (bit n for FastOpcode n) that the
// compiler treats as unhandled, so that the bodies holding them run on the
// fast executor; 0, the default, handles all.
void jit_set_declined_operations(uint64_t mask);
