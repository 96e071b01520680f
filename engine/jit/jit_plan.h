// The machine-code compiler's plan of a translated body (jit_code.h),
// independent of the instruction set: which bodies of the call tree are
// compiled, which of their calls are inlined, and where the compiled code
// keeps each scalar operand: a constant of the code's pool, a frame slot, a
// private slot, an SSE register or a stack slot of its function. Private
// to the compiler's files.
//
// The code is made of functions, one for the selected body and one for
// each body some compiled code calls without inlining it. A function is a
// stream of items, each a fast operation (fast_ops.h) of a body instance:
// the function's own body, or a body inlined in place of one of its calls
// (recursively). An inlined body runs on its own part of the frame, as
// when called; where neither it nor what it inlines hands its parameter
// arrays to a primitive or to a call that is not inlined, it reads them
// where its caller keeps the arrays it passed, and the copies that passed
// them are left out.
//
// A scalar lives outside memory only where nothing can see the difference:
// a local scalar or an intermediate value that no array access, primitive,
// copy or called function reaches. Such a value gets one register for the
// whole range of items where it is live, or, where that range holds a call
// out of the compiled code (which may change every register), a stack slot.
#pragma once
#include <cstdint>

#include "engine/code/containers.h"
#include "engine/code/opcodes.h"
#include "engine/fast/fast_ops.h"

namespace jit {

enum Place : uint8_t {
    PLACE_NONE,      // a value that nothing reads: not stored
    PLACE_CONSTANT,  // at: index into the pool
    PLACE_FRAME,     // at: byte offset from the selected body's slot 0
    PLACE_SLOT,      // at: byte offset from private slot 0
    PLACE_REGISTER,  // at: allocatable register 0 .. REGISTER_COUNT - 1
    PLACE_STACK,     // at: byte offset into the function's spill area
    PLACE_RESULT,    // the value a function returns, left by the item just before its return
};

// Registers the plan may give to values; the emitter maps them onto SSE
// registers it does not use for itself.
constexpr int32_t REGISTER_COUNT = 12;

struct Loc {
    uint8_t place;  // Place
    int32_t at;
};

// The scalar operands of one item, as fast_ops.h names them: its value,
// its left (or only) operand and its right operand. For a mathematical
// built-in of two arguments, a and b are the argument list's first and
// second slots; for the return of an inlined body, dst is the value of the
// call it replaces; for one slot of a copy, dst and a are the slots; for
// kvsphere, x and c are the point's and the centre's three elements.
struct OpLocs {
    Loc dst;
    Loc a;
    Loc b;
    Loc x[3];
    Loc c[3];
    bool a_ends;  // a's register holds nothing the code reads after this item
};

// An item's operands by number: 0 the value it writes, 1 to 8 what it
// reads (a, b, x[0..2], c[0..2]).
constexpr int32_t MAX_OPERANDS = 9;
inline Loc *operand_loc(OpLocs *l, int32_t i) {
    return i == 0 ? &l->dst : i == 1 ? &l->a : i == 2 ? &l->b : i < 6 ? &l->x[i - 3] : &l->c[i - 6];
}

// Where item n's operands are (none where it has no such operand), and the
// instance that reaches each.
struct ItemOperands {
    const double *at[MAX_OPERANDS];
    int32_t instance[MAX_OPERANDS];
    uint32_t present;  // bit i: operand i exists
};

// The scalar operands of an operation: whether it writes dst and reads a
// and b, and the addresses it reads them from.
struct Operands {
    bool dst;
    bool a;
    bool b;
    const double *a_at;
    const double *b_at;
};
Operands scalar_operands(const FastOp &o);

enum ItemKind : uint8_t {
    ITEM_OPERATION,  // the operation, run
    ITEM_COPY_SLOT,  // one slot of a short copy, as a scalar move
    ITEM_CALL_END,   // an inlined call: where its body's returns go on
    ITEM_LEFT_OUT,   // a slot of a copy of an array an inlined body reads in place
};

// Copies up to this many slots are moves of their slots, one item each.
constexpr int32_t SHORT_COPY = 16;

struct Item {
    int32_t op;        // its fast operation
    int32_t instance;  // the body instance it belongs to
    uint8_t kind;      // ItemKind
    int32_t part;      // ITEM_COPY_SLOT, ITEM_LEFT_OUT: the slot of the copy
};

struct Instance {
    int32_t program;       // its body
    int32_t parent;        // the instance whose call it replaces, -1 for a function's own body
    int32_t call_end;      // the item of that call (ITEM_CALL_END)
    bool in_place;         // its parameters are read where the caller keeps them
    const double *x_from;  // then: where the caller keeps the arrays it passes as x and as a
    const double *a_from;
    int32_t first_op_item;  // into Plan::op_items: the item of each of its body's operations
    bool writes_current;    // it (or what it inlines or calls) may change current_code and current_frame
};

struct Function {
    int32_t program;     // its body
    int32_t first_item;  // its items: first_item .. end_item - 1
    int32_t end_item;
    int32_t spill_bytes;  // stack slots of its values
    bool writes_current;  // a run may change current_code and current_frame
};

struct ProgramPlan {
    int32_t first;  // its operations: first .. end - 1
    int32_t end;
    bool compiled;     // else the fast executor runs it (and all it calls)
    int32_t function;  // the function that runs it when called, or -1
};

struct Plan {
    const FastCode *fast;
    const double *frame;  // the selected body's slot 0
    int64_t frame_slots;  // frame_size + call_reserve
    int32_t *flags;       // the frame's flags
    ProgramPlan *programs;
    Vector<Function> functions;  // the selected body's first
    Vector<Instance> instances;
    Vector<Item> items;
    IntVector op_items;  // per instance, per operation of its body: its item
    OpLocs *locs;        // per item
    RealVector pool;     // constants the code reads
};

// Plans the compilation of fast, whose frame flags are `flags`; operations
// in the mask `declined` (bit n for FastOpcode n) count as unhandled.
// 1 with the plan filled when the selected body is compiled; 0 with
// nothing held when it is not or memory ran out.
int plan_create(Plan *plan, const FastCode *fast, int32_t *flags, uint64_t declined);
void plan_release(Plan *plan);

// The index of an operation in the code, and of a program.
inline int32_t op_index(const FastCode *fast, const FastOp *o) { return static_cast<int32_t>(o - fast->ops); }
inline int32_t program_index(const FastCode *fast, const FastProgram *p) {
    return static_cast<int32_t>(p - fast->programs);
}

void item_operands(const Plan *plan, int32_t n, ItemOperands *out);

// The item of operation k of instance i (the first of a short copy's).
inline int32_t item_of(const Plan *plan, int32_t instance, int32_t k) {
    const Instance &in = plan->instances.items[instance];
    return plan->op_items.items[in.first_op_item + k - plan->programs[in.program].first];
}

// Where address p, read or written by an operation of instance i, is:
// the caller's element where the instance reads its parameters in place,
// else p itself. Sets *owner to the instance whose value it is.
const double *resolve(const Plan *plan, int32_t instance, const double *p, int32_t *owner);

// Whether the machine code computes operation o itself: the mathematical
// functions abs, sqrt, max and min, and "and" and "or" of the operators go
// inline; the others of FOP_MATH and FOP_BINARY call mathematical() and
// binary().
inline bool computed_inline(const FastOp &o) {
    if (o.op == FOP_MATH) return o.opcode == OP_ABS || o.opcode == OP_SQRT || o.opcode == OP_MAX || o.opcode == OP_MIN;
    if (o.op == FOP_BINARY) return o.opcode == OP_AND || o.opcode == OP_OR;
    return true;
}

// Whether [p, p + n) lies wholly inside [first, first + count), with p's
// index there.
inline bool within(const double *p, int64_t n, const double *first, int64_t count, int64_t *index) {
    if (p < first || n < 0) return false;
    const int64_t i = p - first;
    if (i + n > count) return false;
    *index = i;
    return true;
}

}  // namespace jit
