// The lane code of the batch (jit_code.h) as the compiler's files and its
// driver (jit_lanes.cpp) share it: where the lane memory keeps each lane's
// copy of a value, and what the emitter (jit_x86_lanes.cpp,
// jit_x86_lane_ops.cpp) leaves for the driver. Private to them.
//
// The lane code is the plan's functions (jit_plan.h) once more, each item
// on all lanes at once: a plan register is the whole ymm or zmm register, a
// value in memory one vector of the lane memory (or of the stack) with a
// double per lane. Only what the code writes has a copy per lane: the frame
// slots and private slots some operation writes, the point's coordinates,
// the flags it marks; what nothing writes is the same for every lane and is
// read where it is (the frame, the pool), broadcast.
//
// The lanes that run an item are the active ones. Where a `while` lets some
// lanes leave its loop before the others, those wait at the loop's exit
// (parked) until the last one leaves, and every write inside the loop spares
// the lanes that are not active. Where active lanes disagree at any other
// branch, or a lane fails, or reaches what the lane code does not do, the
// lane is given up (evicted) and the driver evaluates its point again with
// the scalar code. The run ends at the selected body's return, with the
// lanes still active done, or when no lane is left active.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/code/containers.h"
#include "engine/jit/jit_code.h"

struct JitLanes {
    uint32_t (*run)(uint32_t live);  // the entry: the lanes to run in, the lanes done returned
    uint8_t *memory;                 // the lane memory, 64-byte aligned, inside `block`
    void *block;                     // owned: its allocation
    void *code;                      // owned: the mapping of the code, read and execute only
    size_t code_size;
    int32_t width;
    int32_t coordinates[3];      // byte offsets of the point's x, y, z vectors in the lane memory
    IntVector parameters;        // pairs: a parameter slot of the frame with a lane copy, its vector's offset
    double *frame;               // the selected body's slot 0
    const IntVector *root_code;  // its code, for current_code
    EvalError *errors;           // the record the scalar code fills
};

// The lane memory's header, by byte offset; each vector takes 64 bytes,
// eight lanes' worth, whatever the width.
enum LaneOffset : int32_t {
    LANE_ACTIVE = 0,    // uint32: the lanes running the current item
    LANE_LIVE = 4,      // uint32: the lanes not given up
    LANE_STACK = 8,     // the entry's stack pointer, for ending the run from any depth
    LANE_CAP = 16,      // int64: the work budget a lane may spend (when the budget is limited)
    LANE_SCRATCH = 24,  // uint32: lanes being given up
    LANE_VALUES = 64,   // the done lanes' values
    LANE_WORK = 128,    // int64 per lane: work spent (when the budget is limited)
    LANE_SITES = 192,   // int64 per lane: current_call_site as the lane left it
    LANE_TEMP_A = 256,  // scratch vectors of the per-lane calls
    LANE_TEMP_B = 320,
    LANE_RESULT = 384,
    LANE_MASK = 448,  // AVX2: the active lanes as a vector mask
    LANE_TEMP_C = 512,
    LANE_HEADER = 576,  // the loops' parked lanes follow (uint32 each), then the flags, then the vectors
};

// A body whose lane memory would pass this many bytes gets no lane code.
constexpr int64_t MAX_LANE_MEMORY = 1 << 20;
// Nor one whose copies between lanes' slots pass this many slots.
constexpr int32_t MAX_LANE_COPY = 4096;

namespace jit {

struct Plan;

// Writes the lane code of the plan for `width` lanes (8 or 4) into new
// memory, made read-and-execute, and sets code->lanes; nothing where the
// body's lane memory would be too large, the code holds what the lane code
// cannot do at all, or memory ran out (the batch then evaluates one point
// after another).
void emit_lanes(const Plan &plan, const JitExport &exported, int32_t width, JitCode *code);

// Makes the lane code code->lanes_wanted asks for (jit_code.cpp), once.
void make_lanes(JitCode *code);

// Releases the lane code and its memory.
void release_lanes(JitLanes **place);

}  // namespace jit
