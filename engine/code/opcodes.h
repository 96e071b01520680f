// The instruction set of compiled bodies. Every fact about an opcode is a
// column of its row: the fixed opcodes 0 to 32 in KV_OPCODES below, the
// built-in opcodes 33 to 100 in the built-in list (builtin_list.h), one
// opcode per built-in. The enum, the listings' names, the words of each
// statement and operand (which body.h reads for every walk of the code),
// the errors an opcode's word can raise and the fast executor's operations
// all derive from the rows; no table elsewhere is keyed by opcode order.
// Where the numbering itself matters (it is the compiled format),
// static_asserts check it. A code word is a signed 32-bit integer.
//
// Statement code runs forwards; each statement is its opcode followed by
// its operand words (words listed at increasing positions from s):
//   OP_ARRAY_INIT    1, n, off, k        local array at off gets constants k .. k+n-1; next at s+4
//   OP_ASSIGN        2, off, e, expr     scalar at off = expr ending at e; next at e+1
//   OP_ASSIGN_ELEMENT 3, off, size, e1, index expr, e2, value expr
//                                        element round(index) of the array at off; next at e2+1
//   OP_JUMP          4, t                next at t
//   OP_IF            5, t, e, cond       cond ends at e; true: next at e+1, else at t (after the if)
//   OP_IF_ELSE       6, t, e, cond       as OP_IF; t is the else part, the then part ends with OP_JUMP
//   OP_WHILE         7, t, e, cond       as OP_IF; t is after the loop, whose body ends OP_JUMP s
//   OP_RETURN        8, e, expr          the body's value; ends the run
//
// Expression code is postfix and is evaluated backwards from its last word;
// an operator's operands end directly below it, the right one nearest
// (words listed at increasing positions, the opcode last):
//   OP_INT_LITERAL   v, 0                the integer v (a string argument's index)
//   OP_ELEMENT       index expr, size, base, mark, 9   element round(index) of the array at base
//   OP_ARRAY_REF     size, base, 10      a whole array; its value is this word's position
//   OP_CALL_BODY     abase, xbase, n, 11 callee n of the body, x from xbase, a from abase
//   binary operators L code, R code, op  (12 to 28)
//   unary operators  V code, op          (29 to 32)
//   built-in calls   argument codes in source order, call-site number, 33 + index
//   OP_CONST         101 + k             constant k of the body's constant table
//   OP_VAR           -(off + 1)          the local scalar at off
#pragma once
#include <cstdint>

#include "engine/code/builtin_list.h"
#include "engine/code/calling.h"
#include "engine/code/messages.h"

enum OpcodeKind : int { OPK_STATEMENT, OPK_OPERAND, OPK_UNARY, OPK_BINARY };

// Columns of a fixed opcode's row:
//   identifier, number, kind and the text that listings print;
//   layout  the operand words its layout above fixes, one letter each: for
//           a statement those after its opcode (a statement whose code ends
//           before them is bad code, reported at its opcode), for an operand
//           those below its word, in the order of their positions:
//             c  the number of constants an array takes  o  a local's offset
//             k  the first constant's index              s  an array's size
//             t  the position the statement may go to
//             e  the last word of an expression; the next statement follows it
//             i  the last word of an index expression; the word after it
//                holds the last word of the value, which the next statement
//                follows
//             r  the last word of the body's value; the run ends with it
//             v  an integer   b  an array's first slot   m  an unused mark
//             a, x  the slots a called body's a and x are copied from
//             n  the callee's number
//           Operators have none: their operands end directly below them.
//   fast    the fast executor's operation of an operator (fast_ops.h;
//           FOP_BINARY computes through binary()), FOP_NONE for the others
//           and for the unary +, whose value is its operand's;
//   fused   for a relation, the fast executor's branch that tests the
//           relation itself where it is an if's or while's whole condition,
//           FOP_NONE for the others;
//   raises  the run-time errors reported at the opcode's own word, in
//           parentheses. Errors reported at another word of the code (an
//           index's first word, an array's size word) or at any word (bad
//           code) are in no row.
// The fast and fused columns name operations of the fast executor and are
// expanded only where fast_ops.h is included.
// clang-format off
#define KV_OPCODES(X)                                                                                    \
    X(OP_INT_LITERAL,    0,  OPK_OPERAND,   "int",            "v",    FOP_NONE,       FOP_NONE,      ())      \
    X(OP_ARRAY_INIT,     1,  OPK_STATEMENT, "array_init",     "cok",  FOP_NONE,       FOP_NONE,      ())      \
    X(OP_ASSIGN,         2,  OPK_STATEMENT, "assign",         "oe",   FOP_NONE,       FOP_NONE,      ())      \
    X(OP_ASSIGN_ELEMENT, 3,  OPK_STATEMENT, "assign_element", "osi",  FOP_NONE,       FOP_NONE,      ())      \
    X(OP_JUMP,           4,  OPK_STATEMENT, "jump",           "t",    FOP_NONE,       FOP_NONE,      ())      \
    X(OP_IF,             5,  OPK_STATEMENT, "if",             "te",   FOP_NONE,       FOP_NONE,      ())      \
    X(OP_IF_ELSE,        6,  OPK_STATEMENT, "if_else",        "te",   FOP_NONE,       FOP_NONE,      ())      \
    X(OP_WHILE,          7,  OPK_STATEMENT, "while",          "te",   FOP_NONE,       FOP_NONE,      (MSG_WORK_BUDGET_EXHAUSTED)) \
    X(OP_RETURN,         8,  OPK_STATEMENT, "return",         "r",    FOP_NONE,       FOP_NONE,      ())      \
    X(OP_ELEMENT,        9,  OPK_OPERAND,   "element",        "sbm",  FOP_NONE,       FOP_NONE,      (MSG_UNASSIGNED_IDENTIFIER)) \
    X(OP_ARRAY_REF,      10, OPK_OPERAND,   "array_ref",      "sb",   FOP_NONE,       FOP_NONE,      ())      \
    X(OP_CALL_BODY,      11, OPK_OPERAND,   "call_body",      "axn",  FOP_NONE,       FOP_NONE,      ())      \
    X(OP_AND,            12, OPK_BINARY,    "and",            "",     FOP_BINARY,     FOP_NONE,      ())      \
    X(OP_OR,             13, OPK_BINARY,    "or",             "",     FOP_BINARY,     FOP_NONE,      ())      \
    X(OP_LT,             14, OPK_BINARY,    "<",              "",     FOP_LT,         FOP_BRANCH_LT, ())      \
    X(OP_GT,             15, OPK_BINARY,    ">",              "",     FOP_GT,         FOP_BRANCH_GT, ())      \
    X(OP_LE,             16, OPK_BINARY,    "<=",             "",     FOP_LE,         FOP_BRANCH_LE, ())      \
    X(OP_GE,             17, OPK_BINARY,    ">=",             "",     FOP_GE,         FOP_BRANCH_GE, ())      \
    X(OP_EQ,             18, OPK_BINARY,    "=",              "",     FOP_EQ,         FOP_BRANCH_EQ, ())      \
    X(OP_NE,             19, OPK_BINARY,    "/=",             "",     FOP_NE,         FOP_BRANCH_NE, ())      \
    X(OP_ADD,            20, OPK_BINARY,    "+",              "",     FOP_ADD,        FOP_NONE,      ())      \
    X(OP_SUB,            21, OPK_BINARY,    "-",              "",     FOP_SUB,        FOP_NONE,      ())      \
    X(OP_MUL,            22, OPK_BINARY,    "*",              "",     FOP_MUL,        FOP_NONE,      ())      \
    X(OP_DIV,            23, OPK_BINARY,    "/",              "",     FOP_DIV,        FOP_NONE,      (MSG_DIVISION_BY_ZERO)) \
    X(OP_POW,            24, OPK_BINARY,    "^",              "",     FOP_BINARY,     FOP_NONE,      (MSG_NEGATIVE_POWER_BASE, MSG_ZERO_POWER_BASE, \
                                                                                                 MSG_WORK_BUDGET_EXHAUSTED)) \
    X(OP_INTERSECT_AT,   25, OPK_BINARY,    "@",              "",     FOP_INTERSECT,  FOP_NONE,      ())      \
    X(OP_INTERSECT,      26, OPK_BINARY,    "&",              "",     FOP_INTERSECT,  FOP_NONE,      ())      \
    X(OP_UNION,          27, OPK_BINARY,    "|",              "",     FOP_UNION,      FOP_NONE,      ())      \
    X(OP_DIFFERENCE,     28, OPK_BINARY,    "\\",             "",     FOP_DIFFERENCE, FOP_NONE,      ())      \
    X(OP_NOT,            29, OPK_UNARY,     "not",            "",     FOP_NOT,        FOP_NONE,      ())      \
    X(OP_PLUS,           30, OPK_UNARY,     "+u",             "",     FOP_NONE,       FOP_NONE,      ())      \
    X(OP_NEGATE,         31, OPK_UNARY,     "-u",             "",     FOP_NEGATE,     FOP_NONE,      ())      \
    X(OP_COMPLEMENT,     32, OPK_UNARY,     "~",              "",     FOP_NEGATE,     FOP_NONE,      ())
// clang-format on

// The fixed opcodes, one per row: 0 to 32. The built-ins' follow them.
#define KV_COUNT_OPCODE(...) +1
constexpr int32_t FIXED_OPCODE_COUNT = 0 KV_OPCODES(KV_COUNT_OPCODE);
#undef KV_COUNT_OPCODE
constexpr int32_t FIRST_BUILTIN_OPCODE = FIXED_OPCODE_COUNT;
static_assert(FIXED_OPCODE_COUNT == 33, "the fixed opcodes are 0 to 32");

enum Opcode : int32_t {
#define KV_OPCODE_ENUM(id, number, ...) id = number,
    KV_OPCODES(KV_OPCODE_ENUM)
#undef KV_OPCODE_ENUM
#define KV_BUILTIN_OPCODE(id, ...) OP_##id = FIRST_BUILTIN_OPCODE + BI_##id,
        KV_BUILTINS(KV_BUILTIN_OPCODE, KV_BUILTIN_OPCODE)
#undef KV_BUILTIN_OPCODE
};
// 52: the first primitive, after the mathematical functions.
constexpr int32_t FIRST_PRIMITIVE_OPCODE = FIRST_BUILTIN_OPCODE + MATH_BUILTIN_COUNT;
// The first code word that stands for a constant: 33 + the 68 built-ins.
constexpr int32_t FIRST_CONSTANT_OPCODE = FIRST_BUILTIN_OPCODE + BUILTIN_COUNT;
static_assert(FIRST_CONSTANT_OPCODE == 101, "constants start after the built-in opcodes");
static_assert(FIRST_PRIMITIVE_OPCODE == OP_KVSPHERE && OP_KVSPHERE == 52 && OP_KVELLCONEZ == 100,
              "built-in opcodes are 33 + index");

// The operators' own indices, in row order: BINARY_OP_AND = 0 to
// BINARY_OP_DIFFERENCE, and UNARY_OP_NOT = 0 to UNARY_OP_COMPLEMENT. The
// point and interval forms of the operators switch over them without a
// default, so that an operator's row without its forms does not compile.
// Each kind's rows are consecutive, from FIRST_BINARY_OPCODE and
// FIRST_UNARY_OPCODE.
#define KV_OPERATOR_INDEX(id, number, kind, ...) KV_INDEX_##kind(id)
#define KV_INDEX_OPK_STATEMENT(id)
#define KV_INDEX_OPK_OPERAND(id)
#define KV_INDEX_OPK_UNARY(id)
#define KV_INDEX_OPK_BINARY(id) BINARY_##id,
enum BinaryIndex : int32_t { KV_OPCODES(KV_OPERATOR_INDEX) };
#undef KV_INDEX_OPK_UNARY
#undef KV_INDEX_OPK_BINARY
#define KV_INDEX_OPK_UNARY(id) UNARY_##id,
#define KV_INDEX_OPK_BINARY(id)
enum UnaryIndex : int32_t { KV_OPCODES(KV_OPERATOR_INDEX) };
#undef KV_OPERATOR_INDEX
#undef KV_INDEX_OPK_STATEMENT
#undef KV_INDEX_OPK_OPERAND
#undef KV_INDEX_OPK_UNARY
#undef KV_INDEX_OPK_BINARY

// The most errors one row raises.
constexpr int32_t MAX_RAISED = 3;

struct OpcodeInfo {
    const char *text;
    OpcodeKind kind;
    const char *layout;              // the layout column
    int32_t words;                   // a statement's fixed words, its opcode's included; 0 for the others
    int32_t below;                   // an operand's fixed words below it; 0 for the others
    const char *raises[MAX_RAISED];  // the raises column, none after the last
};

constexpr int32_t layout_length(const char *layout) {
    int32_t n = 0;
    while (layout[n] != '\0') n++;
    return n;
}

#define KV_MESSAGES(...) \
    { __VA_ARGS__ }
// Indexed by the opcodes 0 to 32.
inline constexpr OpcodeInfo OPCODE_INFO[FIXED_OPCODE_COUNT] = {
#define KV_OPCODE_INFO(id, number, kind, text, layout, fast, fused, raises) \
    {text,                                                                  \
     kind,                                                                  \
     layout,                                                                \
     kind == OPK_STATEMENT ? 1 + layout_length(layout) : 0,                 \
     kind == OPK_STATEMENT ? 0 : layout_length(layout),                     \
     KV_MESSAGES raises},
    KV_OPCODES(KV_OPCODE_INFO)
#undef KV_OPCODE_INFO
};
#undef KV_MESSAGES

constexpr int32_t count_of_kind(OpcodeKind kind) {
    int32_t n = 0;
    for (const OpcodeInfo &info : OPCODE_INFO) n += info.kind == kind;
    return n;
}
constexpr int32_t BINARY_OPERATOR_COUNT = count_of_kind(OPK_BINARY);
constexpr int32_t UNARY_OPERATOR_COUNT = count_of_kind(OPK_UNARY);

// The first opcode of a kind, whose rows must be consecutive: -1 where
// they are not.
constexpr int32_t first_of_kind(OpcodeKind kind, int32_t count) {
    int32_t first = -1;
    for (int32_t op = 0; op < FIXED_OPCODE_COUNT; op++)
        if (OPCODE_INFO[op].kind == kind && first < 0) first = op;
    for (int32_t op = 0; op < FIXED_OPCODE_COUNT; op++)
        if ((OPCODE_INFO[op].kind == kind) != (op >= first && op < first + count)) return -1;
    return first;
}
constexpr int32_t FIRST_BINARY_OPCODE = first_of_kind(OPK_BINARY, BINARY_OPERATOR_COUNT);
constexpr int32_t FIRST_UNARY_OPCODE = first_of_kind(OPK_UNARY, UNARY_OPERATOR_COUNT);
static_assert(FIRST_BINARY_OPCODE == OP_AND && FIRST_UNARY_OPCODE == OP_NOT,
              "the binary operators' rows are consecutive, and so are the unary operators'");

// Whether code word op is a binary operator's, and its index.
inline bool is_binary_operator(int32_t op) {
    return op >= FIRST_BINARY_OPCODE && op < FIRST_BINARY_OPCODE + BINARY_OPERATOR_COUNT;
}

// Where the word of `letter` lies in the layout of opcode op: its offset
// from a statement's opcode (1 for the first), or how far below an
// operand's word it is (1 for the nearest); 0 where the layout has none.
constexpr int32_t layout_word(int32_t op, char letter) {
    const OpcodeInfo &info = OPCODE_INFO[op];
    const int32_t n = layout_length(info.layout);
    for (int32_t k = 0; k < n; k++)
        if (info.layout[k] == letter) return info.kind == OPK_STATEMENT ? k + 1 : n - k;
    return 0;
}

// A local scalar's word (OP_VAR) reports this error at itself; a constant's
// word (OP_CONST) none. They have no rows: they are numbers, not opcodes.
inline constexpr const char *VAR_RAISES = MSG_NOT_INITIALIZED;

// Whether code word `word` is a statement opcode.
inline bool is_statement(int32_t word) {
    return word >= 0 && word < FIXED_OPCODE_COUNT && OPCODE_INFO[word].kind == OPK_STATEMENT;
}

// A short printable name of any code word at an expression or statement
// position: fixed opcodes, built-in names, "const", "var".
const char *opcode_text(int32_t word);

// Whether a run-time error `message` can have been reported at a word of
// code `word`, by the rows' errors: an error that some row raises at its
// own word only at a word of such a row (and "Function not implemented
// yet" only at a primitive without handler in `handlers`, the handlers by
// built-in index: primitives/builtins.h); any other error, which may be
// reported at any word, everywhere.
bool word_can_raise(int32_t word, const char *message, const PrimitiveHandler *handlers);
