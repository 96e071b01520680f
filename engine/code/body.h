// The compiled body: code, source positions, constants, strings, copies of
// the bodies it calls, and its frame sizes; its deep copy (the link that
// makes a body self-contained), its release and the lookup of a callee.
//
// Variable frame of a run (one real per slot, with a parallel flag array):
//   0 .. x_size-1                          the coordinate array x (x[1] is slot 0)
//   x_size .. x_size+a_size-1              the parameter array a
//   x_size+a_size .. frame_size-1          locals, each at its local offset
//   frame_size .. frame_size+call_reserve-1  frames of called bodies during a call
#pragma once
#include <cstdint>

#include "engine/code/containers.h"

struct Body {
    char *name;            // owned, lower case
    int32_t x_size;        // elements of x
    int32_t a_size;        // elements of a
    int32_t frame_size;    // x_size + a_size + the slots of the locals
    IntVector code;        // instruction words
    IntVector positions;   // line and column of word i at 2i and 2i + 1
    RealVector constants;  // the constant table
    StringList strings;    // string literals
    BodyList callees;      // owned deep copies of the called bodies, in order of first call
    int32_t call_reserve;  // slots needed beyond frame_size by nested calls
    int32_t depth;         // deepest evaluator recursion a run of this body needs, calls included
};

// A new empty body with code and constants at capacity 20 and positions at
// 40; none when memory ran out.
Body *body_create();

// A deep copy sharing nothing with its source; none when memory ran out
// (no partial copy is left behind).
Body *body_copy(const Body *source);

// Releases the body in *place with everything it owns and sets *place to
// none; nothing happens when it holds none.
void body_release(Body **place);

// Callee n (from 0) of list, or none.
Body *find_callee(const BodyList *list, int32_t n);

// The frame slot of element k of the local at offset off (k = 0 for a
// scalar), or -1 when it lies outside the body's locals.
inline int32_t local_slot(const Body *body, int32_t off, int32_t k) {
    const int64_t slot = static_cast<int64_t>(body->x_size) + body->a_size + off + k;
    if (off < 0 || k < 0 || slot >= body->frame_size) return -1;
    return static_cast<int32_t>(slot);
}

// Whether the code holds `words` words from position s on: the words a
// statement at s needs (the words column of its opcode's row).
inline bool has_words(const Body *body, int32_t s, int32_t words) {
    return static_cast<int64_t>(s) + words <= body->code.count;
}

// Whether slots first .. first + size - 1 lie within the body's own frame.
inline bool within_frame(const Body *body, int32_t first, int32_t size) {
    return first >= 0 && size >= 0 && static_cast<int64_t>(first) + size <= body->frame_size;
}

// Marks the body's parameters (x, then a) assigned and its locals not.
inline void reset_unassigned(const Body *body, int32_t *unassigned) {
    const int32_t parameters = body->x_size + body->a_size;
    for (int32_t i = 0; i < parameters; i++) unassigned[i] = 0;
    for (int32_t i = parameters; i < body->frame_size; i++) unassigned[i] = 1;
}

// A body call whose opcode is at m, after its words abase, xbase, n: the
// callee and the slots its x and a are copied from.
struct BodyCall {
    const Body *callee;
    int32_t xbase, abase;
};

// Reads the call at m; 0 where its words make no call the body can make
// (bad code): too few words, no callee n, arguments beyond the frame, or a
// callee whose frame exceeds the body's call reserve.
inline int read_body_call(const Body *body, int32_t m, BodyCall *call) {
    if (m < 3) return 0;
    const int32_t *code = body->code.items;
    const Body *callee = find_callee(&body->callees, code[m - 1]);
    call->callee = callee;
    call->xbase = code[m - 2];
    call->abase = code[m - 3];
    return callee && within_frame(body, call->xbase, callee->x_size) &&
           within_frame(body, call->abase, callee->a_size) &&
           static_cast<int64_t>(callee->frame_size) + callee->call_reserve <= body->call_reserve;
}
