// The translator of the fast executor: turns every body of a linked call
// tree into operations in execution order (fast_ops.h), statement by
// statement, each body at its place in the frame, then links the
// operations' operands to addresses. Expressions are in
// fast_expressions.cpp, the statement walk and flow analysis in
// fast_flow.cpp. Code that the front end never produces is declined.
#include "engine/fast/fast_code.h"

#include <cstring>

#include "engine/code/arithmetic.h"
#include "engine/code/memory.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "engine/fast/fast_translate.h"
#include "engine/reference/evaluator.h"

using namespace fast_translation;

namespace {

// The branch of each fixed opcode that tests it as a whole condition, from
// the fused column of its row.
constexpr FastOpcode FUSED_BRANCHES[FIXED_OPCODE_COUNT] = {
#define KV_FUSED_BRANCH(id, number, kind, text, layout, fast, fused, raises) fused,
    KV_OPCODES(KV_FUSED_BRANCH)
#undef KV_FUSED_BRANCH
};
#define KV_FUSED_BRANCH_CHECK(id, number, kind, text, layout, fast, fused, raises) \
    static_assert(fused == FOP_NONE || kind == OPK_BINARY, #id ": only an operator has a fused branch");
KV_OPCODES(KV_FUSED_BRANCH_CHECK)
#undef KV_FUSED_BRANCH_CHECK

FastOpcode fused_branch(int32_t word) {
    return word >= 0 && word < FIXED_OPCODE_COUNT ? FUSED_BRANCHES[word] : FOP_NONE;
}

// A statement's jump to statement `target`, linked once all are emitted.
bool jump(FastOp *o, int32_t target) {
    if (!o) return false;
    o->index = target;
    return true;
}

// if/while at s: the condition ends at e; false goes to statement target.
bool condition(Translator *t, int32_t s, int32_t e, int32_t target, bool loop) {
    const int32_t op = t->body->code.items[e];
    int32_t p = e;
    FastOp *o = nullptr;
    const FastOpcode fused = fused_branch(op);
    if (fused != FOP_NONE) {
        // The relation's value is 1 or 0, so it is true exactly when the
        // relation holds: one fused operation.
        FastRef L = 0, R = 0;
        if (!operands(t, e, &p, &L, &R)) return false;
        o = emit(t, fused, s);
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
    o->loop = loop ? 1 : 0;
    return jump(o, target);
}

bool array_init(Translator *t, const StatementWords &w, int32_t s) {
    const int32_t n = w.count, first = local_slot(t->body, w.off, 0), k = w.first;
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

bool assign_element(Translator *t, const StatementWords &w, int32_t s) {
    const int32_t size = w.size, e2 = w.value;
    const int32_t first = local_slot(t->body, w.off, 0);
    int32_t p = w.expression;
    FastRef index = expression(t, p, &p, 0);
    if (!index) return false;
    if (is_constant(t, index)) {
        int32_t k = 0;
        if (!round_half_up(constant_value(t, index), &k) || k < 1 || k > size) {
            FastOp *o = emit(t, FOP_FAIL, w.expression_word);
            if (!o) return false;
            o->message = MSG_INDEX_OUT_OF_RANGE;
            return true;
        }
        return assign_to(t, e2, first + k - 1);
    }
    FastOp *o = emit(t, FOP_INDEX, w.expression_word);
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
    const StatementWords &w = st.words;
    switch (w.op) {
        case OP_ARRAY_INIT: return array_init(t, w, s);
        case OP_ASSIGN: return assign_to(t, w.expression, local_slot(t->body, w.off, 0));
        case OP_ASSIGN_ELEMENT: return assign_element(t, w, s);
        case OP_JUMP: return jump(emit(t, FOP_JUMP, s), st.target);
        case OP_IF:
        case OP_IF_ELSE: return condition(t, s, w.expression, st.target, false);
        case OP_WHILE: return condition(t, s, w.expression, st.target, true);
        case OP_RETURN: {
            int32_t p = w.expression;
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
        if (fast_jumps(o.op)) o.index = t->statement_op[o.index];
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
    for (int32_t i = 0; i < code->program_count; i++)
        code->programs[i].first = code->ops + code->programs[i].first_index;
    for (int32_t i = 0; i < code->op_count; i++) {
        FastOp &o = code->ops[i];
        o.label = labels[o.op];
        o.dst = const_cast<double *>(linked(code, o.dst_ref));
        o.a = linked(code, o.a_ref);
        o.b = linked(code, o.b_ref);
        if (fast_jumps(o.op)) o.target = code->ops + o.index;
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
