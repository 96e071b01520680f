// The fast executor's translation of expressions: each is walked exactly
// as the evaluator walks it, from its last word, right operand before left,
// so its operations, checks and errors come in the evaluator's order; and
// the private slots, operations and assignment knowledge they are made of.
#include <cmath>
#include <cstring>

#include "engine/code/arithmetic.h"
#include "engine/code/calling.h"
#include "engine/code/memory.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "engine/fast/fast_translate.h"
#include "primitives/resolved.h"

namespace fast_translation {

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

namespace {

// The operation of each fixed opcode and of each built-in's call, from the
// fast column of its row.
constexpr FastOpcode FAST_OPERATIONS[FIXED_OPCODE_COUNT] = {
#define KV_FAST_OPERATION(id, number, kind, text, layout, fast, ...) fast,
    KV_OPCODES(KV_FAST_OPERATION)
#undef KV_FAST_OPERATION
};
constexpr FastOpcode BUILTIN_FAST_OPERATIONS[BUILTIN_COUNT] = {
#define KV_MATH_FAST(id, name, kinds, fast, raises) fast,
#define KV_PRIMITIVE_FAST(id, name, kinds, handler, state, fast) fast,
    KV_BUILTINS(KV_MATH_FAST, KV_PRIMITIVE_FAST)
#undef KV_MATH_FAST
#undef KV_PRIMITIVE_FAST
};

// Every binary operator has an operation, and only operators have one; a
// mathematical function computed inline reads its one argument where it
// is; a primitive's operation calls its handler or is kvsphere's.
#define KV_FAST_OPERATION_CHECK(id, number, kind, text, layout, fast, ...)                       \
    static_assert(kind == OPK_BINARY ? fast != FOP_NONE : kind == OPK_UNARY || fast == FOP_NONE, \
                  #id ": the fast operation of an operator");
#define KV_MATH_FAST_CHECK(id, name, kinds, fast, raises)                                                      \
    static_assert(fast == FOP_MATH || ((fast == FOP_SQRT || fast == FOP_ABS) && kinds[0] == 's' && !kinds[1]), \
                  name ": a mathematical function's fast operation");
#define KV_PRIMITIVE_FAST_CHECK(id, name, kinds, handler, state, fast) \
    static_assert(fast == FOP_PRIMITIVE || fast == FOP_SPHERE, name ": a primitive's fast operation");
KV_OPCODES(KV_FAST_OPERATION_CHECK)
KV_BUILTINS(KV_MATH_FAST_CHECK, KV_PRIMITIVE_FAST_CHECK)
#undef KV_FAST_OPERATION_CHECK
#undef KV_MATH_FAST_CHECK
#undef KV_PRIMITIVE_FAST_CHECK

// An array range must lie wholly among the parameters or wholly among the
// locals of the body's own frame, as the front end lays arrays out.
bool valid_range(const Translator *t, int32_t first, int32_t n) {
    if (first < 0 || n < 0 || static_cast<int64_t>(first) + n > t->body->frame_size) return false;
    return n == 0 || first >= t->locals || static_cast<int64_t>(first) + n <= t->locals;
}

// Makes the private slot dst hold the value at r: at translation when r is
// a constant, else by a move when the operations run.
bool copy_into_slot(Translator *t, FastRef r, FastRef dst) {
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
    ArrayRefWords w;
    if (!read_array_ref(&t->body->code, m, &w)) return decline(t);
    const int32_t base = w.base, size = w.size;
    if (!valid_range(t, base, size)) return decline(t);
    *first = w.first;
    if (!range_assigned(t, base, size)) {
        FastOp *o = emit(t, FOP_CHECK_RANGE, w.first);
        if (!o) return 0;
        o->flags = t->flags + base;
        o->count = size;
        o->message = MSG_ARRAY_ITEMS_UNASSIGNED;
    }
    return new_slot(t, static_cast<double>(m), true);
}

// An element read at m: element round(index) of the array at base.
FastRef element(Translator *t, int32_t m, int32_t *first, FastRef dst) {
    ElementWords w;
    if (!read_element(t->body, m, &w)) return decline(t);
    const int32_t base = w.base, size = w.size;
    if (!valid_range(t, base, size)) return decline(t);
    int32_t p = w.index;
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

// A body call at m, its arrays passed as the front end lays them out.
FastRef call(Translator *t, int32_t m, int32_t *first, FastRef dst) {
    const Body *body = t->body;
    BodyCall c;
    if (!read_body_call(body, m, &c)) return decline(t);
    const Body *callee = c.callee;
    if (!valid_range(t, c.xbase, callee->x_size) || !valid_range(t, c.abase, callee->a_size) ||
        callee->x_size + callee->a_size > callee->frame_size)
        return decline(t);
    *first = c.first;
    const int32_t F = body->frame_size;
    struct Pass {
        int32_t from, to, count, word;
    } passes[2] = {{c.xbase, F, callee->x_size, c.xbase_word},
                   {c.abase, F + callee->x_size, callee->a_size, c.abase_word}};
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
    o->index = c.number;
    o->dst_ref = destination(t, dst);
    return o->dst_ref ? o->dst_ref : decline(t);
}

// The OP_ARRAY_REF word at position resolved in this body's frame, as
// resolve_array_arg resolves it when the call runs: no elements and count 0
// where it would fail.
void resolved_array(const Translator *t, int32_t position, const double **elements, int32_t *count) {
    double *resolved = nullptr;
    *count = 0;
    if (!array_ref_at(&t->body->code, t->frame, position, &resolved, count)) *count = 0;
    *elements = resolved;
}

// A built-in call at m: arguments, call-site number, opcode.
FastRef builtin(Translator *t, int32_t m, int32_t *first, FastRef dst, int32_t op) {
    BuiltinCallWords w;
    if (!read_builtin_call(t->body, m, &w)) return decline(t);
    const int32_t index = op - FIRST_BUILTIN_OPCODE;
    const BuiltinEntry *entry = &BuiltinTable[index];
    const int32_t n = entry->arg_count;
    if (n < 1 || n > MAX_BUILTIN_ARGS) return decline(t);
    const int32_t call_site = w.call_site;
    FastOpcode operation = BUILTIN_FAST_OPERATIONS[index];
    if (operation == FOP_SPHERE && !kvsphere_resolvable()) operation = FOP_PRIMITIVE;
    const bool sphere = operation == FOP_SPHERE;
    // Arguments land in a list of n private slots, as a handler or
    // mathematical() reads them, except those of the operations that read
    // their operands where they are: kvsphere and the functions of one
    // argument.
    const bool in_argument_list = !sphere && !(op < FIRST_PRIMITIVE_OPCODE && n == 1);
    FastRef argument_list = in_argument_list ? new_slots(t, n) : 0;
    if (in_argument_list && !argument_list) return 0;
    FastRef values[MAX_BUILTIN_ARGS] = {};
    int32_t positions[MAX_BUILTIN_ARGS] = {};
    int32_t p = w.last_argument + 1;
    for (int32_t k = 0; k < n; k++) {
        p -= 1;
        positions[k] = p;
        FastRef slot = in_argument_list ? next_slot(argument_list, k) : 0;
        values[k] = expression(t, p, &p, slot);
        if (!values[k] || (in_argument_list && !copy_into_slot(t, values[k], slot))) return 0;
    }
    *first = p;
    // The arrays the handler writes into (values[k] is source argument
    // n - 1 - k) are written otherwise than by constants.
    for (int32_t k = 0; k < n; k++) {
        ArrayRefWords ref;
        if (writes_argument(*entry, n - 1 - k) && array_ref_in(&t->body->code, positions[k], &ref))
            note_write(t, ref.base, ref.size);
    }
    FastOp *o = nullptr;
    if (sphere) {
        o = emit(t, FOP_SPHERE, m);
        if (!o) return 0;
        o->a_ref = values[0];
        resolved_array(t, positions[2], &o->x, &o->x_count);
        resolved_array(t, positions[1], &o->c, &o->c_count);
        o->call_site = call_site;
    } else if (operation == FOP_PRIMITIVE) {
        o = emit(t, FOP_PRIMITIVE, m);
        if (!o) return 0;
        t->primitive_calls++;
        o->a_ref = argument_list;
        o->handler = &BuiltinHandlers[index];
        o->arg_count = n;
        o->call_site = call_site;
    } else {
        o = emit(t, operation, m);
        if (!o) return 0;
        o->a_ref = in_argument_list ? argument_list : values[0];
        o->opcode = op;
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
        o->exponent = n;
        o->power_sign = sign;
        o->exponent_above_eps = above_eps;
    } else {
        // Powers that are not constant integers go through binary() as "and"
        // and "or" do.
        o = emit(t, FAST_OPERATIONS[op], m);
        if (!o) return 0;
        o->opcode = op;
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
    const FastOpcode operation = FAST_OPERATIONS[op];
    if (operation == FOP_NONE) return V;  // the unary +
    if (operation == FOP_NEGATE && is_constant(t, V)) return new_slot(t, -constant_value(t, V), true);
    FastOp *o = emit(t, operation, m);
    if (!o) return 0;
    o->a_ref = V;
    o->dst_ref = destination(t, dst);
    return o->dst_ref ? o->dst_ref : decline(t);
}

}  // namespace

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
                case OP_INT_LITERAL: {
                    IntLiteralWords w;
                    if (!read_int_literal(body, m, &w)) return decline(t);
                    *first = w.first;
                    return new_slot(t, static_cast<double>(w.value), true);
                }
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

}  // namespace fast_translation
