// The fast executor's view of a body's statements: the linear walk that
// finds them and checks their shapes, and the flow analysis that proves
// which locals are assigned wherever they are read.
#include <cstring>

#include "engine/code/arithmetic.h"
#include "engine/code/body.h"
#include "engine/code/memory.h"
#include "engine/code/opcodes.h"
#include "engine/fast/fast_translate.h"

namespace fast_translation {

namespace {

// Flow analysis is given up (every local then keeps its checks, which is
// always correct) when its bit sets would exceed this many 64-bit words, or
// when it has not settled after this many passes over the statements (each
// pass settles at least one more level of loop nesting).
constexpr int64_t MAX_ANALYSIS_WORDS = int64_t(1) << 20;
constexpr int32_t MAX_ANALYSIS_PASSES = 64;

// Whether the statement w at s has the shape the front end gives it: its
// locals and constants within the body, its expressions after it and
// within the code, in order. Anything else is declined.
bool well_formed(const Body *body, const StatementWords &w, int32_t s) {
    const int32_t count = body->code.count;
    switch (w.op) {
        case OP_ARRAY_INIT:
            return w.count >= 1 && w.first >= 0 && static_cast<int64_t>(w.first) + w.count <= body->constants.count &&
                   local_slot(body, w.off, 0) >= 0 && local_slot(body, w.off, w.count - 1) >= 0;
        case OP_ASSIGN: return local_slot(body, w.off, 0) >= 0 && w.expression > s && w.expression < count;
        case OP_ASSIGN_ELEMENT:
            return w.size >= 1 && local_slot(body, w.off, 0) >= 0 && local_slot(body, w.off, w.size - 1) >= 0 &&
                   w.expression > s && w.value_known && w.value > w.expression + 1 && w.value < count;
        case OP_JUMP: return true;
        case OP_IF:
        case OP_IF_ELSE:
        case OP_WHILE:
        case OP_RETURN: return w.expression > s && w.expression < count;
        default: return false;  // not a statement opcode: declined
    }
}

}  // namespace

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
    const int32_t count = body->code.count;
    Vector<Statement> list;
    vector_reset(&list);
    for (int32_t c = 0; c <= count; c++) t->statement_at[c] = -1;
    int32_t c = 0;
    bool ok = true;
    while (ok && c < count) {
        // A statement cut short by the end of the code is declined: the
        // reference executor reports it as bad code at its opcode.
        if (!statement_at(body, c)) {
            ok = false;
            break;
        }
        const int32_t s = c;
        const StatementWords w = read_statement(body, s);
        ok = well_formed(body, w, s);
        if (ok) {
            t->statement_at[s] = list.count;
            ok = vector_append(&list, Statement{s, w.next, -1, w.falls, w}) != 0;
            c = w.next;
        }
    }
    if (ok) {  // the end of the code: a last statement that fails
        t->statement_at[count] = list.count;
        ok = vector_append(&list, Statement{count, count, -1, false, StatementWords{}}) != 0;
    }
    for (int32_t i = 0; ok && i < list.count; i++) {
        Statement &st = list.items[i];
        if (st.s < count && st.words.has_target) {
            st.target = statement_index(t, st.words.target);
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
    if (st.s >= body->code.count) return;
    auto add = [&](int32_t slot) {
        int32_t bit = slot - t->locals;
        set[bit / 64] |= uint64_t(1) << (bit % 64);
    };
    const StatementWords &w = st.words;
    int32_t k = 0;
    if (w.op == OP_ARRAY_INIT) {
        for (int32_t i = 0; i < w.count; i++) add(local_slot(body, w.off, i));
    } else if (w.op == OP_ASSIGN) {
        add(local_slot(body, w.off, 0));
    } else if (w.op == OP_ASSIGN_ELEMENT && constant_index(body, w.expression, &k) && k >= 1 && k <= w.size) {
        add(local_slot(body, w.off, k - 1));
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

}  // namespace fast_translation
