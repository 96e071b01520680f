// The analysis of state left behind between points: a linear walk over the
// statements of the selected body, and in each expression a walk over its
// words like the evaluator's (backwards from its last word), looking at
// every primitive call's array arguments.
#include "engine/interval/lasting_state.h"

#include <cstdio>

#include "engine/code/body.h"
#include "engine/code/calling.h"
#include "engine/code/opcodes.h"
#include "engine/interval/interval_messages.h"

namespace {

// What the walk found: the first write into a slot that persists.
struct Finding {
    const Body *body;
    const int32_t *coordinates;
    const char *message;  // none while nothing is found
    int32_t primitive;    // its built-in index
    int32_t word;         // its opcode word
};

bool is_coordinate(const Finding &f, int32_t slot) {
    return slot == f.coordinates[0] || slot == f.coordinates[1] || slot == f.coordinates[2];
}

// A primitive at word m writes into the array whose OP_ARRAY_REF word is at
// p: elements 0 .. written - 1 of it.
void note_write(Finding *f, int32_t index, int32_t m, int32_t p, int32_t written) {
    ArrayRefWords ref;
    if (f->message || !array_ref_in(&f->body->code, p, &ref)) return;
    const int32_t base = ref.base;
    const int32_t size = ref.size;
    const int32_t parameters = f->body->x_size + f->body->a_size;
    for (int64_t slot = base; slot < static_cast<int64_t>(base) + written && slot < base + int64_t{size}; slot++) {
        if (slot < 0 || slot >= parameters || is_coordinate(*f, static_cast<int32_t>(slot))) continue;
        f->message = slot < f->body->x_size ? MSG_WRITES_EXTRA_COORDINATES : MSG_WRITES_PARAMETERS;
        f->primitive = index;
        f->word = m;
        return;
    }
}

// How many elements of a written array argument (source argument j, the
// OP_ARRAY_REF word at p) a primitive may change: a written first argument
// is the point the space transformations move, its three coordinates (an
// array of fewer is left alone); any other (kvconvarc's angles and sweeps)
// counts as written whole.
int32_t written_elements(const Body *body, int32_t j, int32_t p) {
    ArrayRefWords ref;
    const int32_t size = read_array_ref(&body->code, p, &ref) ? ref.size : 0;
    if (j != 0) return size;
    return size >= 3 ? 3 : 0;
}

int32_t walk(Finding *f, int32_t m, int32_t depth);

// An operand's first word: below its own words, or below its index.
int32_t operand(Finding *f, int32_t m, int32_t op, int32_t depth) {
    IntLiteralWords literal;
    ArrayRefWords ref;
    ElementWords element;
    switch (static_cast<Opcode>(op)) {
        case OP_INT_LITERAL: return read_int_literal(f->body, m, &literal) ? literal.first : -1;
        case OP_ELEMENT: return read_element(f->body, m, &element) ? walk(f, element.index, depth + 1) : -1;
        case OP_ARRAY_REF: return read_array_ref(&f->body->code, m, &ref) ? ref.first : -1;
        case OP_CALL_BODY: return m - OPCODE_INFO[OP_CALL_BODY].below;
        default: return -1;  // not an operand
    }
}

// Walks the expression whose last word is m; returns its first word, or -1
// for code the evaluator would reject.
int32_t walk(Finding *f, int32_t m, int32_t depth) {
    const Body *body = f->body;
    if (m < 0 || m >= body->code.count || depth > 100000) return -1;
    const int32_t op = body->code.items[m];
    if (op < 0 || op >= FIRST_CONSTANT_OPCODE) return m;
    if (op >= FIRST_BUILTIN_OPCODE) {
        const int32_t index = op - FIRST_BUILTIN_OPCODE;
        const BuiltinEntry &entry = BuiltinTable[index];
        // A primitive that kept data of its own would leave state behind
        // wherever it is called (no row does).
        if (entry.state == KEEPS_STATE && entry.written == 0 && !f->message) {
            f->message = MSG_KEEPS_OWN_STATE;
            f->primitive = index;
            f->word = m;
        }
        BuiltinCallWords call;
        if (!read_builtin_call(body, m, &call)) return -1;
        int32_t p = call.last_argument + 1;
        for (int32_t k = 0; k < entry.arg_count; k++) {
            p -= 1;
            const int32_t j = entry.arg_count - 1 - k;
            if (writes_argument(entry, j) && p >= 0 && p < body->code.count)
                note_write(f, index, m, p, written_elements(body, j, p));
            p = walk(f, p, depth + 1);
            if (p < 0) return -1;
        }
        return p;
    }
    switch (OPCODE_INFO[op].kind) {
        case OPK_BINARY: {
            const int32_t right = walk(f, m - 1, depth + 1);
            return right < 0 ? -1 : walk(f, right - 1, depth + 1);
        }
        case OPK_UNARY: return walk(f, m - 1, depth + 1);
        case OPK_OPERAND: return operand(f, m, op, depth);
        case OPK_STATEMENT: return -1;
    }
    return -1;
}

// Walks the expression ending at e: 1 when it could be read.
bool expression(Finding *f, int32_t e) { return walk(f, e, 0) >= 0; }

// Every statement in code order, its expression and an element
// assignment's value. 1 when the code could be read.
bool statements(Finding *f) {
    const Body *body = f->body;
    int32_t c = 0;
    while (c < body->code.count && !f->message) {
        const int32_t s = c;
        if (!statement_at(body, s)) return false;
        const StatementWords w = read_statement(body, s);
        if (w.has_expression && !expression(f, w.expression)) return false;
        if (w.has_value && (!w.value_known || !expression(f, w.value))) return false;
        c = w.next;
        if (c <= s) return false;
    }
    return true;
}

}  // namespace

int body_leaves_state(const Body *body, const int32_t coordinate_slots[3], char *text, size_t size) {
    Finding f{body, coordinate_slots, nullptr, 0, 0};
    if (!statements(&f)) {
        std::snprintf(text, size, "%s", MSG_UNREADABLE_CODE);
        return 1;
    }
    if (!f.message) {
        if (size) text[0] = '\0';
        return 0;
    }
    const int32_t w = f.word;
    const bool known = 2 * static_cast<int64_t>(w) + 1 < body->positions.count;
    std::snprintf(text, size, MSG_LASTING_FORMAT, BuiltinTable[f.primitive].name,
                  known ? body->positions.items[2 * w] : 0, known ? body->positions.items[2 * w + 1] : 0, f.message);
    return 1;
}
