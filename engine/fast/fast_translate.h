// The translator of the fast executor, shared by its files: the state of
// one translation and the helpers that expressions (fast_expressions.cpp),
// the statement walk and flow analysis (fast_flow.cpp) and statements and
// linking (fast_code.cpp) use. Private to them.
#pragma once
#include <cstdint>

#include "engine/code/containers.h"
#include "engine/fast/fast_ops.h"

namespace fast_translation {

// What the translation knows of one local slot's writes, for storing
// constant arrays once.
enum SlotWrites : uint8_t { WRITES_NONE, WRITES_CONSTANT, WRITES_OTHER };

// One statement found by the linear walk of a body's code.
struct Statement {
    int32_t s;             // its first word
    int32_t next;          // the statement after it in the code
    int32_t target;        // statement index it may jump to, or -1
    bool falls;            // whether it may go on to `next`
    StatementWords words;  // its words (none for the end of the code)
};

struct Translator {
    Vector<FastOp> ops;
    RealVector slots;          // private slots' initial values
    Vector<uint8_t> constant;  // per private slot: never written at run time
    Vector<FastProgram> programs;
    bool declined;

    // The body being translated.
    const Body *body;
    double *frame;
    int32_t *flags;
    int32_t locals;  // x_size + a_size: the first local slot
    int32_t pass;    // 0 finds the checked slots and the writes, 1 emits
    Statement *statements;
    int32_t statement_count;
    int32_t *statement_at;    // code position -> statement index, -1 elsewhere
    int32_t *statement_op;    // statement index -> its first operation
    uint64_t *assigned_in;    // per statement: locals assigned on every way to it
    int32_t words;            // 64-bit words per statement in assigned_in
    int32_t current;          // statement being translated
    uint8_t *checked;         // per slot: keeps its flag and checks
    uint8_t *writes;          // per slot: SlotWrites
    double *written_value;    // per slot: the constant of WRITES_CONSTANT
    bool exclusive;           // the body's frame is shared with no other body
    int64_t primitive_calls;  // primitive calls emitted so far: each may write into the frame
};

// Gives up the translation: the body then runs on the reference executor.
inline bool decline(Translator *t) {
    t->declined = true;
    return false;
}

// ---- private slots, operations and assignment knowledge (fast_expressions.cpp) ----

inline FastRef slot_ref(int32_t index) { return (static_cast<FastRef>(index) << 1) | 1; }
inline FastRef address_ref(const double *p) { return reinterpret_cast<FastRef>(p); }
inline FastRef next_slot(FastRef r, int32_t k) { return r + (static_cast<FastRef>(k) << 1); }
inline FastRef frame_ref(Translator *t, int32_t slot) { return address_ref(t->frame + slot); }

// A new private slot with initial value v, or n consecutive ones (the
// first one's ref); 0 when memory ran out.
FastRef new_slot(Translator *t, double v, bool is_constant);
FastRef new_slots(Translator *t, int32_t n);
// dst, or a new private slot when none is given.
FastRef destination(Translator *t, FastRef dst);
bool is_constant(const Translator *t, FastRef r);
double constant_value(const Translator *t, FastRef r);
// Appends an operation; none when memory ran out.
FastOp *emit(Translator *t, int32_t op, int32_t word);
// Whether a slot is assigned on every way to the current statement.
bool is_assigned(Translator *t, int32_t slot);
// Whether a range is; the slots of a range that is not are checked from now on.
bool range_assigned(Translator *t, int32_t first, int32_t n);
bool range_checked(const Translator *t, int32_t first, int32_t n);
// The slots are written otherwise than by a constant initialisation.
void note_write(Translator *t, int32_t first, int32_t n);

// ---- expressions (fast_expressions.cpp) ----

// Translates the expression whose last word is m, leaving its first word in
// *first. Returns where its value is: an address or a private slot, dst
// when an operation computes it and dst is given; 0 when declined.
FastRef expression(Translator *t, int32_t m, int32_t *first, FastRef dst);
// The right and then the left operand of the binary operator at m.
bool operands(Translator *t, int32_t m, int32_t *first, FastRef *L, FastRef *R);

// ---- statements and flow (fast_flow.cpp) ----

// The rounded constant of an index expression that is one constant word.
bool constant_index(const Body *body, int32_t e1, int32_t *k);
// Walks the statements from word 0 in code order, checking their shapes.
bool find_statements(Translator *t);
// Which locals are assigned on every way to each statement.
bool analyse(Translator *t);

}  // namespace fast_translation
