// The compiled body: code, source positions, constants, strings, copies of
// the bodies it calls, and its frame sizes; its deep copy (the link that
// makes a body self-contained), its release and the lookup of a callee;
// and the one reader of its code words, for every walk of the code (the
// executor, the fast translation, the interval evaluator, the analysis of
// lasting state): each statement's and operand's words by the layout
// column of its opcode's row (opcodes.h).
//
// Variable frame of a run (one real per slot, with a parallel flag array):
//   0 .. x_size-1                          the coordinate array x (x[1] is slot 0)
//   x_size .. x_size+a_size-1              the parameter array a
//   x_size+a_size .. frame_size-1          locals, each at its local offset
//   frame_size .. frame_size+call_reserve-1  frames of called bodies during a call
#pragma once
#include <cstdint>

#include "engine/code/containers.h"
#include "engine/code/opcodes.h"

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

// ---- statements, read forwards ----

// The words of the statement at s by its opcode's layout. Reading checks
// nothing beyond the statement's own words: each walk checks the offsets,
// sizes and expression ends it uses at the point where its errors say. A
// field its layout has no letter for holds nothing of use.
struct StatementWords {
    int32_t op;
    int32_t count;            // c: the constants an array takes
    int32_t off;              // o: the local's offset
    int32_t first;            // k: the first constant's index
    int32_t size;             // s: the array's size
    int32_t target;           // t, where has_target: where the statement may go
    int32_t expression;       // e, i or r, where has_expression: the last word of its expression
    int32_t expression_word;  // the position of the word that holds it
    int32_t value;            // where value_known: the last word of the value after an index (i)
    int32_t next;             // the statement after it in the code; -1 while its last expression
                              // is not known to end within the code
    bool has_target;
    bool has_expression;
    bool has_value;    // i: a value expression follows the index
    bool value_known;  // has_value, and the word that holds its end is in the code
    bool falls;        // a run may go on to next: not after a jump or the body's value
};

// Each statement opcode's words by letter of its layout: their offsets
// from the opcode, 0 where it has none.
struct StatementLayout {
    int8_t c, o, k, s, t, e, i, r;
};
constexpr StatementLayout statement_layout(int32_t op) {
    if (OPCODE_INFO[op].kind != OPK_STATEMENT) return StatementLayout{};
    auto at = [op](char letter) { return static_cast<int8_t>(layout_word(op, letter)); };
    return StatementLayout{at('c'), at('o'), at('k'), at('s'), at('t'), at('e'), at('i'), at('r')};
}
inline constexpr StatementLayout STATEMENT_LAYOUTS[FIXED_OPCODE_COUNT] = {
#define KV_STATEMENT_LAYOUT(id, number, ...) statement_layout(number),
    KV_OPCODES(KV_STATEMENT_LAYOUT)
#undef KV_STATEMENT_LAYOUT
};

constexpr bool one_expression_at_most() {
    for (const StatementLayout &l : STATEMENT_LAYOUTS)
        if ((l.e != 0) + (l.i != 0) + (l.r != 0) > 1) return false;
    return true;
}
static_assert(one_expression_at_most(), "a statement's layout has one e, i or r at most");

// Reads the statement at s, whose opcode is a statement's and whose words
// are all in the code (statement_at).
inline StatementWords read_statement(const Body *body, int32_t s) {
    const int32_t *code = body->code.items;
    const int32_t count = body->code.count;
    const int32_t op = code[s];
    const StatementLayout &l = STATEMENT_LAYOUTS[op];
    // Offset 0 where the layout has no such word: the opcode is read.
    StatementWords w{};
    w.op = op;
    w.count = code[s + l.c];
    w.off = code[s + l.o];
    w.first = code[s + l.k];
    w.size = code[s + l.s];
    w.has_target = l.t != 0;
    w.target = code[s + l.t];
    const int32_t e = l.e | l.i | l.r;  // a statement has one expression at most, or an index and its value
    w.has_expression = e != 0;
    w.expression = code[s + e];
    w.expression_word = s + e;
    int32_t last = w.expression;
    w.has_value = l.i != 0;
    if (l.i) {
        w.value_known = w.expression >= 0 && w.expression < count - 1;
        w.value = w.value_known ? code[w.expression + 1] : 0;
        last = w.value_known ? w.value : -1;
    }
    if (!e)
        w.next = s + OPCODE_INFO[op].words;
    else
        w.next = last >= 0 && last < count ? last + 1 : -1;
    w.falls = !l.r && (e || !l.t);
    return w;
}

// Whether the code holds the statement at s whole: a statement opcode and
// the words its layout fixes. A walk reports anything else there as bad
// code at s.
inline bool statement_at(const Body *body, int32_t s) {
    return is_statement(body->code.items[s]) && has_words(body, s, OPCODE_INFO[body->code.items[s]].words);
}

// ---- operands, read backwards from their word m ----
//
// An operator's operands end directly below it, the right one nearest: an
// operand's first word is where the code below it goes on. The readers
// give 0 where the words would lie before the code's start (bad code).

// OP_INT_LITERAL at m: the integer v below it, its first word.
struct IntLiteralWords {
    int32_t value, first;
};
inline int read_int_literal(const Body *body, int32_t m, IntLiteralWords *w) {
    constexpr int32_t V = layout_word(OP_INT_LITERAL, 'v');
    if (m < V) return 0;
    *w = IntLiteralWords{body->code.items[m - V], m - V};
    return 1;
}

// OP_ARRAY_REF at m: the array's size and first slot, its first word.
struct ArrayRefWords {
    int32_t size, base, first;
};
inline int read_array_ref(const IntVector *code, int32_t m, ArrayRefWords *w) {
    constexpr int32_t S = layout_word(OP_ARRAY_REF, 's'), B = layout_word(OP_ARRAY_REF, 'b');
    if (m < S) return 0;
    const int32_t *word = code->items + m;
    *w = ArrayRefWords{word[-S], word[-B], m - OPCODE_INFO[OP_ARRAY_REF].below};
    return 1;
}

// The same at any position m, as an array argument names it: 0 where m
// lies outside the code or holds another word.
inline int array_ref_in(const IntVector *code, int32_t m, ArrayRefWords *w) {
    if (m < OPCODE_INFO[OP_ARRAY_REF].below || m >= code->count || code->items[m] != OP_ARRAY_REF) return 0;
    return read_array_ref(code, m, w);
}

// OP_ELEMENT at m: the array's size and first slot, and where its index
// expression ends.
struct ElementWords {
    int32_t size, base, index;
};
inline int read_element(const Body *body, int32_t m, ElementWords *w) {
    constexpr int32_t S = layout_word(OP_ELEMENT, 's'), B = layout_word(OP_ELEMENT, 'b');
    constexpr int32_t INDEX = OPCODE_INFO[OP_ELEMENT].below + 1;
    if (m < INDEX) return 0;
    *w = ElementWords{body->code.items[m - S], body->code.items[m - B], m - INDEX};
    return 1;
}

// A built-in's call at m: its call-site number below it, and where its
// last argument ends (the others each end below the first word of the one
// after it).
struct BuiltinCallWords {
    int32_t call_site, last_argument;
};
inline int read_builtin_call(const Body *body, int32_t m, BuiltinCallWords *w) {
    if (m < 1) return 0;
    *w = BuiltinCallWords{body->code.items[m - 1], m - 2};
    return 1;
}

// A body call whose opcode is at m, after its words abase, xbase, n: the
// callee, the slots its x and a are copied from and the positions of those
// two words (where an unassigned element is reported), its first word.
struct BodyCall {
    const Body *callee;
    int32_t number;  // n: the callee's place among the body's callees
    int32_t xbase, abase;
    int32_t xbase_word, abase_word, first;
};

// Reads the call at m; 0 where its words make no call the body can make
// (bad code): too few words, no callee n, arguments beyond the frame, or a
// callee whose frame exceeds the body's call reserve.
inline int read_body_call(const Body *body, int32_t m, BodyCall *call) {
    constexpr int32_t N = layout_word(OP_CALL_BODY, 'n'), X = layout_word(OP_CALL_BODY, 'x');
    constexpr int32_t A = layout_word(OP_CALL_BODY, 'a'), BELOW = OPCODE_INFO[OP_CALL_BODY].below;
    if (m < BELOW) return 0;
    const int32_t *code = body->code.items;
    call->number = code[m - N];
    const Body *callee = find_callee(&body->callees, call->number);
    call->callee = callee;
    call->xbase = code[m - X];
    call->abase = code[m - A];
    call->xbase_word = m - X;
    call->abase_word = m - A;
    call->first = m - BELOW;
    return callee && within_frame(body, call->xbase, callee->x_size) &&
           within_frame(body, call->abase, callee->a_size) &&
           static_cast<int64_t>(callee->frame_size) + callee->call_reserve <= body->call_reserve;
}
