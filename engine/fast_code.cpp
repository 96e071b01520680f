// The translator of the fast executor: turns every body of a linked call
// tree into operations in execution order (fast_ops.h). Expressions are
// walked exactly as the evaluator walks them, from the last word, right
// operand before left, so operations, checks and errors come in the
// evaluator's order. Code that the front end never produces is declined.
#include "engine/fast_code.h"

#include <cmath>
#include <cstring>

#include "engine/evaluator.h"
#include "engine/executor.h"
#include "engine/fast_ops.h"
#include "engine/memory.h"
#include "engine/messages.h"
#include "engine/opcodes.h"
#include "primitives/handlers.h"

namespace {

// Flow analysis is given up (every local then keeps its checks, which is
// always correct) when its bit sets would exceed this many 64-bit words, or
// when it has not settled after this many passes over the statements (each
// pass settles at least one more level of loop nesting).
constexpr int64_t MAX_ANALYSIS_WORDS = int64_t(1) << 20;
constexpr int32_t MAX_ANALYSIS_PASSES = 64;

// The primitives that write into their array arguments: the space
// transformations and kvconvarc. Every other primitive only reads them.
bool writes_arrays(int32_t op) {
    switch (op) {
        case OP_KVSCALE3D: case OP_KVSHIFT3D: case OP_KVROTATE3DZ: case OP_KVROTATE3DY: case OP_KVROTATE3DX:
        case OP_KVTWISTZ: case OP_KVTWISTY: case OP_KVTWISTX: case OP_KVSTRETCH3D: case OP_KVTAPERZ:
        case OP_KVTAPERY: case OP_KVTAPERX: case OP_KVCONVARC:
            return true;
        default:
            return false;
    }
}

// What the translation knows of one local slot's writes, for storing
// constant arrays once.
enum SlotWrites : uint8_t { WRITES_NONE, WRITES_CONSTANT, WRITES_OTHER };

// One statement found by the linear walk of a body's code.
struct Statement {
    int32_t s;       // its first word
    int32_t next;    // the statement after it in the code
    int32_t target;  // statement index it may jump to, or -1
    bool falls;      // whether it may go on to `next`
};

struct Translator {
    Vector<FastOp> ops;
    RealVector slots;            // private slots' initial values
    Vector<uint8_t> constant;    // per private slot: never written at run time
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
    int32_t *statement_at;  // code position -> statement index, -1 elsewhere
    int32_t *statement_op;  // statement index -> its first operation
    uint64_t *assigned_in;  // per statement: locals assigned on every way to it
    int32_t words;          // 64-bit words per statement in assigned_in
    int32_t current;        // statement being translated
    uint8_t *checked;       // per slot: keeps its flag and checks
    uint8_t *writes;        // per slot: SlotWrites
    double *written_value;  // per slot: the constant of WRITES_CONSTANT
    bool exclusive;         // the body's frame is shared with no other body
    int64_t primitive_calls;  // primitive calls emitted so far: each may write into the frame
};

bool decline(Translator *t) {
    t->declined = true;
    return false;
}

// ---- private slots and operations ----

FastRef slot_ref(int32_t index) { return (static_cast<FastRef>(index) << 1) | 1; }
FastRef address_ref(const double *p) { return reinterpret_cast<FastRef>(p); }

// A new private slot with initial value v; 0 when memory ran out.
FastRef new_slot(Translator *t, double v, bool is_constant) {
    if (!vector_append(&t->slots, v) || !vector_append(&t->constant, static_cast<uint8_t>(is_constant))) {
        decline(t);
        return 0;
    }
    return slot_ref(t->slots.count - 1);
}

// n consecutive private slots; the first one's ref.
FastRef new_slots(Translator *t, int32_t n) {
    FastRef first = 0;
    for (int32_t i = 0; i < n; i++) {
        FastRef r = new_slot(t, 0.0, false);
        if (!r) return 0;
        if (i == 0) first = r;
    }
    return first;
}

FastRef next_slot(FastRef r, int32_t k) { return r + (static_cast<FastRef>(k) << 1); }

FastRef destination(Translator *t, FastRef dst) { return dst ? dst : new_slot(t, 0.0, false); }

bool is_constant(const Translator *t, FastRef r) {
    if (r & 1) return t->constant.items[r >> 1];
    const double *p = reinterpret_cast<const double *>(r);
    return p >= t->body->constants.items && p < t->body->constants.items + t->body->constants.count;
}

double constant_value(const Translator *t, FastRef r) {
    if (r & 1) return t->slots.items[r >> 1];
    return *reinterpret_cast<const double *>(r);
}

FastOp *emit(Translator *t, int32_t op, int32_t word) {
    FastOp o;
    std::memset(&o, 0, sizeof(o));
    o.op = op;
    o.word = word;
    if (!vector_append(&t->ops, o)) {
        decline(t);
        return nullptr;
    }
    return &t->ops.items[t->ops.count - 1];
}

FastRef frame_ref(Translator *t, int32_t slot) { return address_ref(t->frame + slot); }

// ---- assignment knowledge ----

bool is_assigned(Translator *t, int32_t slot) {
    if (slot < t->locals) return true;  // parameters always count as assigned
    if (!t->assigned_in) return false;
    int32_t bit = slot - t->locals;
    return (t->assigned_in[static_cast<int64_t>(t->current) * t->words + bit / 64] >> (bit % 64)) & 1;
}

// Whether every slot of first .. first + n - 1 is assigned here; the slots
// of a range that is not are all checked from now on.
bool range_assigned(Translator *t, int32_t first, int32_t n) {
    bool all = true;
    for (int32_t i = 0; i < n; i++)
        if (!is_assigned(t, first + i)) all = false;
    if (!all)
        for (int32_t i = 0; i < n; i++) t->checked[first + i] = 1;
    return all;
}

bool range_checked(const Translator *t, int32_t first, int32_t n) {
    for (int32_t i = 0; i < n; i++)
        if (t->checked[first + i]) return true;
    return false;
}

void note_write(Translator *t, int32_t first, int32_t n) {
    for (int32_t i = 0; i < n; i++) t->writes[first + i] = WRITES_OTHER;
}

// An array range must lie wholly among the parameters or wholly among the
// locals of the body's own frame, as the front end lays arrays out.
bool valid_range(const Translator *t, int32_t first, int32_t n) {
    if (first < 0 || n < 0 || static_cast<int64_t>(first) + n > t->body->frame_size) return false;
    return n == 0 || first >= t->locals || static_cast<int64_t>(first) + n <= t->locals;
}

// ---- expressions ----

FastRef expression(Translator *t, int32_t m, int32_t *first, FastRef dst);

// The value at r, put into slot dst (a private slot that must hold it).
bool settle(Translator *t, FastRef r, FastRef dst) {
    if (r == dst) return true;
    if (is_constant(t, r) && (dst & 1)) {
        t->slots.items[dst >> 1] = constant_value(t, r);
        return true;
    }
    FastOp *o = emit(t, FOP_MOVE, 0);
    if (!o) return false;
    o->dst_ref = dst;
    o->a_ref = r;
    return true;
}

// OP_ARRAY_REF at m as an operand: its value is m; its slots are checked.
FastRef array_ref(Translator *t, int32_t m, int32_t *first) {
    if (m < 2) return decline(t);
    const int32_t base = t->body->code.items[m - 1];
    const int32_t size = t->body->code.items[m - 2];
    if (!valid_range(t, base, size)) return decline(t);
    *first = m - 2;
    if (!range_assigned(t, base, size)) {
        FastOp *o = emit(t, FOP_CHECK_RANGE, m - 2);
        if (!o) return 0;
        o->flags = t->flags + base;
        o->count = size;
        o->message = MSG_ARRAY_ITEMS_UNASSIGNED;
    }
    return new_slot(t, static_cast<double>(m), true);
}

// An element read at m: index expression, size, base, mark, 9.
FastRef element(Translator *t, int32_t m, int32_t *first, FastRef dst) {
    if (m < 4) return decline(t);
    const int32_t base = t->body->code.items[m - 2];
    const int32_t size = t->body->code.items[m - 3];
    if (!valid_range(t, base, size)) return decline(t);
    int32_t p = m - 4;
    FastRef index = expression(t, p, &p, 0);
    if (!index) return 0;
    *first = p;
    if (is_constant(t, index)) {
        int32_t k = 0;
        if (!round_half_up(constant_value(t, index), &k) || k < 1 || k > size) {
            FastOp *o = emit(t, FOP_FAIL, p);
            if (!o) return 0;
            o->message = MSG_INDEX_OUT_OF_RANGE;
            return new_slot(t, 0.0, true);
        }
        const int32_t slot = base + k - 1;
        if (!is_assigned(t, slot)) {
            t->checked[slot] = 1;
            FastOp *o = emit(t, FOP_CHECK, m);
            if (!o) return 0;
            o->flags = t->flags + slot;
            o->message = MSG_UNASSIGNED_IDENTIFIER;
        }
        return frame_ref(t, slot);
    }
    const bool all = range_assigned(t, base, size);
    FastOp *o = emit(t, FOP_ELEMENT, p);
    if (!o) return 0;
    o->word2 = m;
    o->dst_ref = destination(t, dst);
    o->a_ref = index;
    o->base = t->frame + base;
    o->count = size;
    o->flags = all ? nullptr : t->flags + base;
    return o->dst_ref ? o->dst_ref : decline(t);
}

// A body call at m: abase, xbase, n, 11.
FastRef call(Translator *t, int32_t m, int32_t *first, FastRef dst) {
    if (m < 3) return decline(t);
    const Body *body = t->body;
    const int32_t *code = body->code.items;
    const int32_t n = code[m - 1];
    const Body *callee = find_callee(&body->callees, n);
    const int32_t xbase = code[m - 2];
    const int32_t abase = code[m - 3];
    if (!callee || !valid_range(t, xbase, callee->x_size) || !valid_range(t, abase, callee->a_size) ||
        static_cast<int64_t>(callee->frame_size) + callee->call_reserve > body->call_reserve ||
        callee->x_size + callee->a_size > callee->frame_size)
        return decline(t);
    *first = m - 3;
    const int32_t F = body->frame_size;
    struct Pass {
        int32_t from, to, count, word;
    } passes[2] = {{xbase, F, callee->x_size, m - 2}, {abase, F + callee->x_size, callee->a_size, m - 3}};
    for (const Pass &pass : passes)
        if (!range_assigned(t, pass.from, pass.count)) {
            FastOp *o = emit(t, FOP_CHECK_RANGE, pass.word);
            if (!o) return 0;
            o->flags = t->flags + pass.from;
            o->count = pass.count;
            o->message = MSG_ARRAY_ITEMS_UNASSIGNED;
        }
    for (const Pass &pass : passes) {
        if (pass.count == 0) continue;
        FastOp *o = emit(t, FOP_COPY, 0);
        if (!o) return 0;
        o->dst_ref = frame_ref(t, pass.to);
        o->a_ref = frame_ref(t, pass.from);
        o->count = pass.count;
    }
    FastOp *o = emit(t, FOP_CALL, m);
    if (!o) return 0;
    o->index = n;
    o->dst_ref = destination(t, dst);
    return o->dst_ref ? o->dst_ref : decline(t);
}

// The resolved address and count of the OP_ARRAY_REF word at position, as
// resolve_array_arg gives them for this body's frame: no elements and count
// 0 where it would fail.
void resolved_array(const Translator *t, int32_t position, const double **elements, int32_t *count) {
    const int32_t *code = t->body->code.items;
    *elements = nullptr;
    *count = 0;
    if (position < 2 || code[position] != OP_ARRAY_REF || code[position - 2] < 1) return;
    *elements = t->frame + code[position - 1];
    *count = code[position - 2];
}

// A built-in call at m: arguments, call-site number, opcode.
FastRef builtin(Translator *t, int32_t m, int32_t *first, FastRef dst, int32_t op) {
    if (m < 1) return decline(t);
    const BuiltinEntry *entry = &BuiltinTable[op - FIRST_BUILTIN_OPCODE];
    const int32_t n = entry->arg_count;
    if (n < 1 || n > MAX_BUILTIN_ARGS) return decline(t);
    const int32_t call_site = t->body->code.items[m - 1];
    const bool sphere = op == OP_KVSPHERE && entry->handler == handle_kvsphere && !entry->arg_check;
    // Arguments land in a list of n slots, except those of the operations
    // that read their operands where they are.
    const bool listed = !sphere && !(op < FIRST_PRIMITIVE_OPCODE && n == 1);
    FastRef list = listed ? new_slots(t, n) : 0;
    if (listed && !list) return 0;
    FastRef values[MAX_BUILTIN_ARGS] = {};
    int32_t positions[MAX_BUILTIN_ARGS] = {};
    int32_t p = m - 1;
    for (int32_t k = 0; k < n; k++) {
        p -= 1;
        positions[k] = p;
        FastRef slot = listed ? next_slot(list, k) : 0;
        values[k] = expression(t, p, &p, slot);
        if (!values[k] || (listed && !settle(t, values[k], slot))) return 0;
    }
    *first = p;
    if (op >= FIRST_PRIMITIVE_OPCODE && writes_arrays(op))
        for (int32_t k = 0; k < n; k++)
            if (t->body->code.items[positions[k]] == OP_ARRAY_REF) {
                const int32_t at = positions[k];
                note_write(t, t->body->code.items[at - 1], t->body->code.items[at - 2]);
            }
    FastOp *o = nullptr;
    if (sphere) {
        o = emit(t, FOP_SPHERE, m);
        if (!o) return 0;
        o->a_ref = values[0];
        resolved_array(t, positions[2], &o->x, &o->x_count);
        resolved_array(t, positions[1], &o->c, &o->c_count);
        o->count = call_site;
    } else if (op >= FIRST_PRIMITIVE_OPCODE) {
        o = emit(t, FOP_PRIMITIVE, m);
        if (!o) return 0;
        t->primitive_calls++;
        o->a_ref = list;
        o->entry = entry;
        o->count = call_site;
    } else {
        o = emit(t, op == OP_SQRT ? FOP_SQRT : op == OP_ABS ? FOP_ABS : FOP_MATH, m);
        if (!o) return 0;
        o->a_ref = listed ? list : values[0];
        o->count = op;
    }
    o->dst_ref = destination(t, dst);
    return o->dst_ref ? o->dst_ref : decline(t);
}

// L ^ R with a constant R: the multiplications of an integer exponent are
// counted at translation.
bool integer_power(Translator *t, FastRef R, int32_t *n, double *sign, bool *above_eps) {
    if (!is_constant(t, R)) return false;
    const double r = constant_value(t, R);
    if (!(r - std::floor(r) < EPS) || !round_half_up(std::fabs(r), n)) return false;
    *sign = r < 0 ? -1.0 : 1.0;
    *above_eps = r > EPS;
    return true;
}

int32_t binary_operation(int32_t op) {
    switch (op) {
        case OP_ADD: return FOP_ADD;
        case OP_SUB: return FOP_SUB;
        case OP_MUL: return FOP_MUL;
        case OP_DIV: return FOP_DIV;
        case OP_INTERSECT_AT:
        case OP_INTERSECT: return FOP_INTERSECT;
        case OP_UNION: return FOP_UNION;
        case OP_DIFFERENCE: return FOP_DIFFERENCE;
        case OP_LT: return FOP_LT;
        case OP_GT: return FOP_GT;
        case OP_LE: return FOP_LE;
        case OP_GE: return FOP_GE;
        case OP_EQ: return FOP_EQ;
        case OP_NE: return FOP_NE;
        default: return FOP_BINARY;  // AND, OR, POW
    }
}

// The evaluator reads a right operand before it evaluates the left one. An
// operand read straight from a frame slot is read when its operation runs,
// so where the left operand calls a primitive, which may write into the
// frame, the right one is first copied aside: a move inserted before the
// left operand's operations.
FastRef right_before_left(Translator *t, FastRef R, int32_t left_ops, int64_t left_calls) {
    if (t->primitive_calls == left_calls || (R & 1) || is_constant(t, R)) return R;
    FastRef copy = new_slot(t, 0.0, false);
    FastOp move;
    std::memset(&move, 0, sizeof(move));
    move.op = FOP_MOVE;
    move.dst_ref = copy;
    move.a_ref = R;
    if (!copy || !vector_append(&t->ops, move)) return decline(t);
    std::memmove(t->ops.items + left_ops + 1, t->ops.items + left_ops,
                 sizeof(FastOp) * static_cast<size_t>(t->ops.count - 1 - left_ops));
    t->ops.items[left_ops] = move;
    return copy;
}

// The right and the left operand of the binary operator at m, in the
// evaluator's order.
bool operands(Translator *t, int32_t m, int32_t *first, FastRef *L, FastRef *R) {
    int32_t p = m - 1;
    *R = expression(t, p, &p, 0);
    if (!*R) return false;
    p -= 1;
    const int32_t left_ops = t->ops.count;
    const int64_t left_calls = t->primitive_calls;
    *L = expression(t, p, &p, 0);
    if (!*L) return false;
    *first = p;
    *R = right_before_left(t, *R, left_ops, left_calls);
    return *R != 0;
}

FastRef binary_expression(Translator *t, int32_t m, int32_t *first, FastRef dst, int32_t op) {
    FastRef L = 0, R = 0;
    if (!operands(t, m, first, &L, &R)) return 0;
    int32_t n = 0;
    double sign = 1.0;
    bool above_eps = false;
    FastOp *o = nullptr;
    if (op == OP_POW && integer_power(t, R, &n, &sign, &above_eps)) {
        // 1 * L * L is L * L: the square needs no loop.
        o = emit(t, n == 2 && sign > 0 ? FOP_SQUARE : FOP_POW_INT, m);
        if (!o) return 0;
        o->count = n;
        o->power_sign = sign;
        o->x_count = above_eps;
    } else {
        o = emit(t, binary_operation(op), m);
        if (!o) return 0;
        o->count = op;
    }
    o->a_ref = L;
    o->b_ref = R;
    o->dst_ref = destination(t, dst);
    return o->dst_ref ? o->dst_ref : decline(t);
}

FastRef unary_expression(Translator *t, int32_t m, int32_t *first, FastRef dst, int32_t op) {
    int32_t p = m - 1;
    FastRef V = expression(t, p, &p, 0);
    if (!V) return 0;
    *first = p;
    if (op == OP_PLUS) return V;
    if (op != OP_NOT && is_constant(t, V)) return new_slot(t, -constant_value(t, V), true);
    FastOp *o = emit(t, op == OP_NOT ? FOP_NOT : FOP_NEGATE, m);
    if (!o) return 0;
    o->a_ref = V;
    o->dst_ref = destination(t, dst);
    return o->dst_ref ? o->dst_ref : decline(t);
}

// Translates the expression whose last word is m, leaving its first word in
// *first. Returns where its value is: an address or a private slot, dst
// when an operation computes it and dst is given; 0 when declined.
FastRef expression(Translator *t, int32_t m, int32_t *first, FastRef dst) {
    const Body *body = t->body;
    if (m < 0 || m >= body->code.count) return decline(t);
    const int32_t op = body->code.items[m];
    *first = m;
    if (op < 0) {  // OP_VAR
        const int64_t slot = static_cast<int64_t>(t->locals) + (-(static_cast<int64_t>(op) + 1));
        if (slot >= body->frame_size) return decline(t);
        if (!is_assigned(t, static_cast<int32_t>(slot))) {
            t->checked[slot] = 1;
            FastOp *o = emit(t, FOP_CHECK, m);
            if (!o) return 0;
            o->flags = t->flags + slot;
            o->message = MSG_NOT_INITIALIZED;
        }
        return frame_ref(t, static_cast<int32_t>(slot));
    }
    if (op >= FIRST_CONSTANT_OPCODE) {
        const int32_t k = op - FIRST_CONSTANT_OPCODE;
        if (k >= body->constants.count) return decline(t);
        return address_ref(body->constants.items + k);
    }
    if (op >= FIRST_BUILTIN_OPCODE) return builtin(t, m, first, dst, op);
    switch (OPCODE_INFO[op].kind) {
        case OPK_BINARY: return binary_expression(t, m, first, dst, op);
        case OPK_UNARY: return unary_expression(t, m, first, dst, op);
        case OPK_OPERAND:
            switch (static_cast<Opcode>(op)) {
                case OP_INT_LITERAL:
                    if (m < 1) return decline(t);
                    *first = m - 1;
                    return new_slot(t, static_cast<double>(body->code.items[m - 1]), true);
                case OP_ELEMENT: return element(t, m, first, dst);
                case OP_ARRAY_REF: return array_ref(t, m, first);
                case OP_CALL_BODY: return call(t, m, first, dst);
                default: break;
            }
            break;
        case OPK_STATEMENT: break;
    }
    return decline(t);
}

// ---- statements ----

// Local slot off + k of the body, or -1 outside its locals.
int32_t local_slot(const Translator *t, int32_t off, int32_t k) {
    const int64_t slot = static_cast<int64_t>(t->locals) + off + k;
    if (off < 0 || k < 0 || slot >= t->body->frame_size) return -1;
    return static_cast<int32_t>(slot);
}

bool has_words(const Body *body, int32_t s, int32_t words) { return static_cast<int64_t>(s) + words <= body->code.count; }

// Statement index at code position c (the end of the code is the last
// statement, which fails); -1 when no statement starts there.
int32_t statement_index(const Translator *t, int32_t c) {
    if (c < 0 || c > t->body->code.count) return -1;
    return t->statement_at[c];
}

// The constant index of an element assignment whose index expression is one
// constant word, rounded; 0 when it is no such constant.
bool constant_index(const Body *body, int32_t e1, int32_t *k) {
    const int32_t w = body->code.items[e1];
    if (w < FIRST_CONSTANT_OPCODE || w - FIRST_CONSTANT_OPCODE >= body->constants.count) return false;
    return round_half_up(body->constants.items[w - FIRST_CONSTANT_OPCODE], k);
}

// Walks the statements from word 0 in code order, checking their shapes.
bool find_statements(Translator *t) {
    const Body *body = t->body;
    const int32_t *code = body->code.items;
    const int32_t count = body->code.count;
    Vector<Statement> list;
    vector_reset(&list);
    for (int32_t c = 0; c <= count; c++) t->statement_at[c] = -1;
    int32_t c = 0;
    bool ok = true;
    while (ok && c < count) {
        Statement st{c, 0, -1, true};
        const int32_t s = c;
        switch (code[s]) {
            case OP_ARRAY_INIT: {
                ok = has_words(body, s, 4);
                if (!ok) break;
                const int32_t n = code[s + 1], off = code[s + 2], k = code[s + 3];
                ok = n >= 1 && k >= 0 && static_cast<int64_t>(k) + n <= body->constants.count &&
                     local_slot(t, off, 0) >= 0 && local_slot(t, off, n - 1) >= 0;
                st.next = s + 4;
                break;
            }
            case OP_ASSIGN:
                ok = has_words(body, s, 3) && local_slot(t, code[s + 1], 0) >= 0 && code[s + 2] > s &&
                     code[s + 2] < count;
                if (ok) st.next = code[s + 2] + 1;
                break;
            case OP_ASSIGN_ELEMENT: {
                ok = has_words(body, s, 4);
                if (!ok) break;
                const int32_t off = code[s + 1], size = code[s + 2], e1 = code[s + 3];
                ok = size >= 1 && local_slot(t, off, 0) >= 0 && local_slot(t, off, size - 1) >= 0 && e1 > s &&
                     e1 + 1 < count && code[e1 + 1] > e1 + 1 && code[e1 + 1] < count;
                if (ok) st.next = code[e1 + 1] + 1;
                break;
            }
            case OP_JUMP:
                ok = has_words(body, s, 2);
                st.next = s + 2;
                st.falls = false;
                break;
            case OP_IF:
            case OP_IF_ELSE:
            case OP_WHILE:
                ok = has_words(body, s, 3) && code[s + 2] > s && code[s + 2] < count;
                if (ok) st.next = code[s + 2] + 1;
                break;
            case OP_RETURN:
                ok = has_words(body, s, 2) && code[s + 1] > s && code[s + 1] < count;
                if (ok) st.next = code[s + 1] + 1;
                st.falls = false;
                break;
            default: ok = false; break;
        }
        if (ok) {
            t->statement_at[s] = list.count;
            ok = vector_append(&list, st) != 0;
            c = st.next;
        }
    }
    if (ok) {  // the end of the code: a last statement that fails
        t->statement_at[count] = list.count;
        ok = vector_append(&list, Statement{count, count, -1, false}) != 0;
    }
    for (int32_t i = 0; ok && i < list.count; i++) {
        Statement &st = list.items[i];
        const int32_t op = st.s < count ? code[st.s] : 0;
        if (st.s < count && (op == OP_JUMP || op == OP_IF || op == OP_IF_ELSE || op == OP_WHILE)) {
            st.target = statement_index(t, code[st.s + 1]);
            ok = st.target >= 0;
        }
    }
    if (!ok) {
        vector_release(&list);
        return decline(t);
    }
    t->statements = list.items;
    t->statement_count = list.count;
    return true;
}

// The locals a statement assigns when it completes.
void statement_gen(const Translator *t, const Statement &st, uint64_t *set) {
    const Body *body = t->body;
    const int32_t *code = body->code.items;
    if (st.s >= body->code.count) return;
    auto add = [&](int32_t slot) {
        int32_t bit = slot - t->locals;
        set[bit / 64] |= uint64_t(1) << (bit % 64);
    };
    int32_t k = 0;
    switch (code[st.s]) {
        case OP_ARRAY_INIT:
            for (int32_t i = 0; i < code[st.s + 1]; i++) add(local_slot(t, code[st.s + 2], i));
            break;
        case OP_ASSIGN: add(local_slot(t, code[st.s + 1], 0)); break;
        case OP_ASSIGN_ELEMENT:
            if (constant_index(body, code[st.s + 3], &k) && k >= 1 && k <= code[st.s + 2])
                add(local_slot(t, code[st.s + 1], k - 1));
            break;
        default: break;
    }
}

// Which locals are assigned on every way from the start of a run to each
// statement: the meet over all ways, by iteration to the fixed point.
bool analyse(Translator *t) {
    const int32_t local_count = t->body->frame_size - t->locals;
    t->words = (local_count + 63) / 64;
    if (t->words == 0) t->words = 1;
    const int64_t total = static_cast<int64_t>(t->statement_count) * t->words;
    if (total > MAX_ANALYSIS_WORDS) return true;  // no analysis: every local read is checked
    uint64_t *in = static_cast<uint64_t *>(kv_malloc(sizeof(uint64_t) * static_cast<size_t>(total)));
    uint64_t *out = static_cast<uint64_t *>(kv_malloc(sizeof(uint64_t) * static_cast<size_t>(t->words)));
    if (!in || !out) {
        kv_free(in);
        kv_free(out);
        return decline(t);
    }
    std::memset(in, 0xff, sizeof(uint64_t) * static_cast<size_t>(total));
    std::memset(in, 0, sizeof(uint64_t) * static_cast<size_t>(t->words));  // nothing assigned at the start
    bool changed = true;
    for (int32_t pass = 0; changed; pass++) {
        if (pass == MAX_ANALYSIS_PASSES) {
            kv_free(in);
            kv_free(out);
            return true;  // no analysis: every local read is checked
        }
        changed = false;
        for (int32_t i = 0; i < t->statement_count; i++) {
            const Statement &st = t->statements[i];
            std::memcpy(out, in + static_cast<int64_t>(i) * t->words, sizeof(uint64_t) * static_cast<size_t>(t->words));
            statement_gen(t, st, out);
            int32_t successors[2] = {st.falls ? t->statement_at[st.next] : -1, st.target};
            for (int32_t j : successors) {
                if (j < 0) continue;
                uint64_t *to = in + static_cast<int64_t>(j) * t->words;
                for (int32_t w = 0; w < t->words; w++) {
                    uint64_t meet = to[w] & out[w];
                    if (meet != to[w]) {
                        to[w] = meet;
                        changed = true;
                    }
                }
            }
        }
    }
    kv_free(out);
    t->assigned_in = in;
    return true;
}

// A statement's jump to statement `target`, linked once all are emitted.
bool jump(FastOp *o, int32_t target) {
    if (!o) return false;
    o->index = target;
    return true;
}

// if/while at s: the condition ends at e; false goes to statement target.
bool condition(Translator *t, int32_t s, int32_t target, bool loop) {
    const int32_t *code = t->body->code.items;
    const int32_t e = code[s + 2];
    const int32_t op = code[e];
    int32_t p = e;
    FastOp *o = nullptr;
    if (op >= OP_LT && op <= OP_NE) {
        // The relation's value is 1 or 0, so it is true exactly when the
        // relation holds: one fused operation.
        FastRef L = 0, R = 0;
        if (!operands(t, e, &p, &L, &R)) return false;
        static const int32_t fused[] = {FOP_BRANCH_LT, FOP_BRANCH_GT, FOP_BRANCH_LE,
                                        FOP_BRANCH_GE, FOP_BRANCH_EQ, FOP_BRANCH_NE};
        o = emit(t, fused[op - OP_LT], s);
        if (!o) return false;
        o->a_ref = L;
        o->b_ref = R;
    } else {
        FastRef V = expression(t, p, &p, 0);
        if (!V) return false;
        o = emit(t, FOP_BRANCH, s);
        if (!o) return false;
        o->a_ref = V;
    }
    o->count = loop ? 1 : 0;
    return jump(o, target);
}

bool array_init(Translator *t, int32_t s) {
    const int32_t *code = t->body->code.items;
    const int32_t n = code[s + 1], first = local_slot(t, code[s + 2], 0), k = code[s + 3];
    const double *values = t->body->constants.items + k;
    if (t->pass == 0) {
        for (int32_t i = 0; i < n; i++) {
            uint8_t &w = t->writes[first + i];
            if (w == WRITES_NONE) {
                w = WRITES_CONSTANT;
                t->written_value[first + i] = values[i];
            } else if (w == WRITES_CONSTANT && std::memcmp(&t->written_value[first + i], &values[i], sizeof(double)))
                w = WRITES_OTHER;
        }
    }
    bool once = t->exclusive && t->pass == 1 && !range_checked(t, first, n);
    for (int32_t i = 0; once && i < n; i++) once = t->writes[first + i] == WRITES_CONSTANT;
    if (once) {  // the slots hold these values from now on, whatever runs
        for (int32_t i = 0; i < n; i++) t->frame[first + i] = values[i];
        return true;
    }
    FastOp *o = emit(t, FOP_COPY, s);
    if (!o) return false;
    o->dst_ref = frame_ref(t, first);
    o->a_ref = address_ref(values);
    o->count = n;
    if (range_checked(t, first, n)) {
        o = emit(t, FOP_MARK, s);
        if (!o) return false;
        o->flags = t->flags + first;
        o->count = n;
    }
    return true;
}

bool mark(Translator *t, int32_t slot) {
    if (!t->checked[slot]) return true;
    FastOp *o = emit(t, FOP_MARK, 0);
    if (!o) return false;
    o->flags = t->flags + slot;
    o->count = 1;
    return true;
}

// Translates the value expression ending at e into local slot `slot`.
bool assign_to(Translator *t, int32_t e, int32_t slot) {
    int32_t p = e;
    FastRef dst = frame_ref(t, slot);
    FastRef v = expression(t, p, &p, dst);
    if (!v) return false;
    if (v != dst) {
        FastOp *o = emit(t, FOP_MOVE, 0);
        if (!o) return false;
        o->dst_ref = dst;
        o->a_ref = v;
    }
    if (t->pass == 0) note_write(t, slot, 1);
    return mark(t, slot);
}

bool assign_element(Translator *t, int32_t s) {
    const int32_t *code = t->body->code.items;
    const int32_t off = code[s + 1], size = code[s + 2], e1 = code[s + 3], e2 = code[e1 + 1];
    const int32_t first = local_slot(t, off, 0);
    int32_t p = e1;
    FastRef index = expression(t, p, &p, 0);
    if (!index) return false;
    if (is_constant(t, index)) {
        int32_t k = 0;
        if (!round_half_up(constant_value(t, index), &k) || k < 1 || k > size) {
            FastOp *o = emit(t, FOP_FAIL, s + 3);
            if (!o) return false;
            o->message = MSG_INDEX_OUT_OF_RANGE;
            return true;
        }
        return assign_to(t, e2, first + k - 1);
    }
    FastOp *o = emit(t, FOP_INDEX, s + 3);
    if (!o) return false;
    o->a_ref = index;
    o->count = size;
    o->dst_ref = new_slot(t, 0.0, false);
    const FastRef k = o->dst_ref;
    if (!k) return false;
    p = e2;
    FastRef v = expression(t, p, &p, 0);
    if (!v) return false;
    if (t->pass == 0) note_write(t, first, size);
    o = emit(t, FOP_STORE_ELEMENT, s);
    if (!o) return false;
    o->a_ref = v;
    o->b_ref = k;
    o->base = t->frame + first;
    o->flags = range_checked(t, first, size) ? t->flags + first : nullptr;
    return true;
}

bool statement(Translator *t, int32_t i) {
    const Statement &st = t->statements[i];
    const int32_t s = st.s;
    t->current = i;
    if (s >= t->body->code.count) {
        FastOp *o = emit(t, FOP_FAIL, s);
        if (!o) return false;
        o->message = MSG_BAD_CODE;
        return true;
    }
    const int32_t *code = t->body->code.items;
    switch (code[s]) {
        case OP_ARRAY_INIT: return array_init(t, s);
        case OP_ASSIGN: return assign_to(t, code[s + 2], local_slot(t, code[s + 1], 0));
        case OP_ASSIGN_ELEMENT: return assign_element(t, s);
        case OP_JUMP: return jump(emit(t, FOP_JUMP, s), st.target);
        case OP_IF:
        case OP_IF_ELSE: return condition(t, s, st.target, false);
        case OP_WHILE: return condition(t, s, st.target, true);
        case OP_RETURN: {
            int32_t p = code[s + 1];
            FastRef v = expression(t, p, &p, 0);
            FastOp *o = v ? emit(t, FOP_RETURN, s) : nullptr;
            if (!o) return false;
            o->a_ref = v;
            return true;
        }
        default: return decline(t);
    }
}

// A run of the body starts by marking its checked locals unassigned.
bool unmark_checked(Translator *t) {
    for (int32_t slot = t->locals; slot < t->body->frame_size; slot++) {
        if (!t->checked[slot]) continue;
        int32_t end = slot;
        while (end < t->body->frame_size && t->checked[end]) end++;
        FastOp *o = emit(t, FOP_UNMARK, 0);
        if (!o) return false;
        o->flags = t->flags + slot;
        o->count = end - slot;
        slot = end;
    }
    return true;
}

bool translate_statements(Translator *t) {
    for (int32_t i = 0; i < t->statement_count; i++) {
        if (t->pass == 1) t->statement_op[i] = t->ops.count;
        if (!statement(t, i)) return decline(t);
    }
    return true;
}

void release_body_work(Translator *t) {
    kv_free(t->statements);
    kv_free(t->statement_at);
    kv_free(t->statement_op);
    kv_free(t->assigned_in);
    kv_free(t->checked);
    kv_free(t->writes);
    kv_free(t->written_value);
    t->statements = nullptr;
    t->statement_at = nullptr;
    t->statement_op = nullptr;
    t->assigned_in = nullptr;
    t->checked = nullptr;
    t->writes = nullptr;
    t->written_value = nullptr;
}

int32_t translate_body(Translator *t, const Body *body, int32_t offset, bool exclusive);

// The operations of one body at slot `offset` of the frame, then those of
// its callees; the index of its program, or -1.
int32_t translate_own(Translator *t, const Body *body, int32_t offset, bool exclusive) {
    t->body = body;
    t->frame = t->frame + offset;
    t->flags = t->flags + offset;
    t->locals = body->x_size + body->a_size;
    t->exclusive = exclusive;
    t->statements = nullptr;
    t->assigned_in = nullptr;
    const size_t slots = static_cast<size_t>(body->frame_size > 0 ? body->frame_size : 1);
    t->statement_at = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * (static_cast<size_t>(body->code.count) + 1)));
    t->checked = static_cast<uint8_t *>(kv_malloc(slots));
    t->writes = static_cast<uint8_t *>(kv_malloc(slots));
    t->written_value = static_cast<double *>(kv_malloc(sizeof(double) * slots));
    t->statement_op = nullptr;
    if (!t->statement_at || !t->checked || !t->writes || !t->written_value || t->locals < 0 ||
        t->locals > body->frame_size || !find_statements(t) || !analyse(t))
        return decline(t), -1;
    std::memset(t->checked, 0, slots);
    std::memset(t->writes, WRITES_NONE, slots);
    t->statement_op = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * static_cast<size_t>(t->statement_count)));
    if (!t->statement_op) return decline(t), -1;
    // Pass 0 finds the locals that keep checks and how each slot is
    // written; its operations are dropped.
    const int32_t ops_before = t->ops.count, slots_before = t->slots.count;
    t->pass = 0;
    if (!translate_statements(t)) return -1;
    t->ops.count = ops_before;
    t->slots.count = slots_before;
    t->constant.count = slots_before;
    t->pass = 1;
    const int32_t first = t->ops.count;
    if (!unmark_checked(t) || !translate_statements(t)) return -1;
    for (int32_t i = first; i < t->ops.count; i++) {
        FastOp &o = t->ops.items[i];
        if (o.op == FOP_JUMP || (o.op >= FOP_BRANCH && o.op <= FOP_BRANCH_NE))
            o.index = t->statement_op[o.index];
    }
    FastProgram program{body, t->frame, nullptr, first};
    if (!vector_append(&t->programs, program)) return decline(t), -1;
    return t->programs.count - 1;
}

// Translates body and, after it, every body of its callees, each at its
// place: the tail of its caller's frame from the caller's frame_size on.
int32_t translate_body(Translator *t, const Body *body, int32_t offset, bool exclusive) {
    double *frame = t->frame;
    int32_t *flags = t->flags;
    const int32_t index = translate_own(t, body, offset, exclusive);
    release_body_work(t);
    t->frame = frame;
    t->flags = flags;
    if (index < 0) return -1;
    const int32_t first = t->programs.items[index].first_index, end = t->ops.count;
    int32_t callee_count = 0;
    for (BodyNode *node = body->callees.head; node; node = node->next) callee_count++;
    if (callee_count == 0) return index;
    // Callee n's program, patched into the calls once all are known.
    int32_t *programs = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * static_cast<size_t>(callee_count)));
    if (!programs) return decline(t), -1;
    int32_t n = 0;
    for (BodyNode *node = body->callees.head; node; node = node->next, n++) {
        programs[n] = translate_body(t, node->body, offset + body->frame_size, exclusive && callee_count == 1);
        if (programs[n] < 0) {
            kv_free(programs);
            return -1;
        }
    }
    for (int32_t i = first; i < end; i++)
        if (t->ops.items[i].op == FOP_CALL) t->ops.items[i].index = programs[t->ops.items[i].index];
    kv_free(programs);
    return index;
}

const double *linked(const FastCode *code, FastRef r) {
    if (r & 1) return code->slots + (r >> 1);
    return reinterpret_cast<const double *>(r);
}

// Turns private slot indices, operation indices and program indices into
// addresses, once every array has its final place.
void link(FastCode *code) {
    const void *const *labels = fast_run_labels();
    for (int32_t i = 0; i < code->program_count; i++) code->programs[i].first = code->ops + code->programs[i].first_index;
    for (int32_t i = 0; i < code->op_count; i++) {
        FastOp &o = code->ops[i];
        o.label = labels[o.op];
        o.dst = const_cast<double *>(linked(code, o.dst_ref));
        o.a = linked(code, o.a_ref);
        o.b = linked(code, o.b_ref);
        if (o.op == FOP_JUMP || (o.op >= FOP_BRANCH && o.op <= FOP_BRANCH_NE)) o.target = code->ops + o.index;
        if (o.op == FOP_CALL) o.callee = code->programs + o.index;
    }
}

}  // namespace

FastCode *fast_code_create(const Body *body, double *frame, int32_t *unassigned) {
    if (!body || !frame || !unassigned) return nullptr;
    Translator t;
    std::memset(&t, 0, sizeof(t));
    vector_reset(&t.ops);
    vector_reset(&t.slots);
    vector_reset(&t.constant);
    vector_reset(&t.programs);
    t.frame = frame;
    t.flags = unassigned;
    const int32_t root = translate_body(&t, body, 0, true);
    FastCode *code = nullptr;
    if (root == 0 && !t.declined) code = static_cast<FastCode *>(kv_malloc(sizeof(FastCode)));
    if (!code) {
        vector_release(&t.ops);
        vector_release(&t.slots);
        vector_release(&t.constant);
        vector_release(&t.programs);
        return nullptr;
    }
    vector_release(&t.constant);
    code->ops = t.ops.items;
    code->op_count = t.ops.count;
    code->programs = t.programs.items;
    code->program_count = t.programs.count;
    code->slots = t.slots.items;
    code->slot_count = t.slots.count;
    link(code);
    return code;
}

void fast_code_release(FastCode **place) {
    if (!place || !*place) return;
    kv_free((*place)->ops);
    kv_free((*place)->programs);
    kv_free((*place)->slots);
    kv_free(*place);
    *place = nullptr;
}

int fast_code_run(const FastCode *code, double *result, EvalError *error) {
    return fast_run_program(&code->programs[0], result, error);
}
