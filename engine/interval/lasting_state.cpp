// The analysis of state left behind between points: a linear walk over the
// statements of the selected body, and in each expression a walk over its
// words like the evaluator's (backwards from its last word), looking at
// every primitive call's array arguments.
#include "engine/interval/lasting_state.h"

#include <cstdio>

#include "engine/code/body.h"
#include "engine/interval/interval_messages.h"
#include "engine/code/opcodes.h"
#include "engine/code/calling.h"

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
    const int32_t *code = f->body->code.items;
    if (f->message || p < 2 || code[p] != OP_ARRAY_REF) return;
    const int32_t base = code[p - 1];
    const int32_t size = code[p - 2];
    const int32_t parameters = f->body->x_size + f->body->a_size;
    for (int64_t slot = base; slot < static_cast<int64_t>(base) + written && slot < base + int64_t{size}; slot++) {
        if (slot < 0 || slot >= parameters || is_coordinate(*f, static_cast<int32_t>(slot))) continue;
        f->message = slot < f->body->x_size ? MSG_WRITES_EXTRA_COORDINATES : MSG_WRITES_PARAMETERS;
        f->primitive = index;
        f->word = m;
        return;
    }
}

// How many elements of a written array argument (source argument j) a
// primitive may change: a written first argument is the point the space
// transformations move, its three coordinates (an array of fewer is left
// alone); any other (kvconvarc's angles and sweeps) counts as written whole.
int32_t written_elements(int32_t j, int32_t size) {
    if (j != 0) return size;
    return size >= 3 ? 3 : 0;
}

// Walks the expression whose last word is m; returns its first word, or -1
// for code the evaluator would reject.
int32_t walk(Finding *f, int32_t m, int32_t depth) {
    const Body *body = f->body;
    if (m < 0 || m >= body->code.count || depth > 100000) return -1;
    const int32_t *code = body->code.items;
    const int32_t op = code[m];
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
        int32_t p = m - 1;
        for (int32_t k = 0; k < entry.arg_count; k++) {
            p -= 1;
            const int32_t j = entry.arg_count - 1 - k;
            if (writes_argument(entry, j) && p >= 2 && p < body->code.count)
                note_write(f, index, m, p, written_elements(j, code[p - 2]));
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
        case OPK_OPERAND:
            switch (static_cast<Opcode>(op)) {
                case OP_INT_LITERAL: return m - 1;
                case OP_ELEMENT: return walk(f, m - 4, depth + 1);
                case OP_ARRAY_REF: return m - 2;
                case OP_CALL_BODY: return m - 3;
                default: return -1;
            }
        case OPK_STATEMENT: return -1;
    }
    return -1;
}

// Walks the expression ending at e: 1 when it could be read.
bool expression(Finding *f, int32_t e) { return walk(f, e, 0) >= 0; }

// Every statement in code order. 1 when the code could be read.
bool statements(Finding *f) {
    const Body *body = f->body;
    const int32_t *code = body->code.items;
    const int32_t n = body->code.count;
    int32_t c = 0;
    while (c < n && !f->message) {
        const int32_t s = c;
        switch (code[s]) {
            case OP_ARRAY_INIT: c = s + 4; break;
            case OP_ASSIGN:
                if (s + 2 >= n || !expression(f, code[s + 2])) return false;
                c = code[s + 2] + 1;
                break;
            case OP_ASSIGN_ELEMENT: {
                if (s + 3 >= n || !expression(f, code[s + 3])) return false;
                const int32_t e1 = code[s + 3];
                if (e1 + 1 >= n || !expression(f, code[e1 + 1])) return false;
                c = code[e1 + 1] + 1;
                break;
            }
            case OP_JUMP: c = s + 2; break;
            case OP_IF:
            case OP_IF_ELSE:
            case OP_WHILE:
                if (s + 2 >= n || !expression(f, code[s + 2])) return false;
                c = code[s + 2] + 1;
                break;
            case OP_RETURN:
                if (s + 1 >= n || !expression(f, code[s + 1])) return false;
                c = code[s + 1] + 1;
                break;
            default: return false;
        }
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
