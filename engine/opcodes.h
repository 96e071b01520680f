// The instruction set of compiled bodies: one table of the fixed opcodes,
// from which the enum, the names used by listings and the evaluator's
// operand counts derive; the built-in opcodes 33 to 100 derive from the
// built-in list. A code word is a signed 32-bit integer.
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

#include "primitives/builtin_list.h"

enum OpcodeKind : int { OPK_STATEMENT, OPK_OPERAND, OPK_UNARY, OPK_BINARY };

// identifier, number, kind, text used by listings
#define KV_OPCODES(X)                               \
    X(OP_INT_LITERAL, 0, OPK_OPERAND, "int")        \
    X(OP_ARRAY_INIT, 1, OPK_STATEMENT, "array_init") \
    X(OP_ASSIGN, 2, OPK_STATEMENT, "assign")        \
    X(OP_ASSIGN_ELEMENT, 3, OPK_STATEMENT, "assign_element") \
    X(OP_JUMP, 4, OPK_STATEMENT, "jump")            \
    X(OP_IF, 5, OPK_STATEMENT, "if")                \
    X(OP_IF_ELSE, 6, OPK_STATEMENT, "if_else")      \
    X(OP_WHILE, 7, OPK_STATEMENT, "while")          \
    X(OP_RETURN, 8, OPK_STATEMENT, "return")        \
    X(OP_ELEMENT, 9, OPK_OPERAND, "element")        \
    X(OP_ARRAY_REF, 10, OPK_OPERAND, "array_ref")   \
    X(OP_CALL_BODY, 11, OPK_OPERAND, "call_body")   \
    X(OP_AND, 12, OPK_BINARY, "and")                \
    X(OP_OR, 13, OPK_BINARY, "or")                  \
    X(OP_LT, 14, OPK_BINARY, "<")                   \
    X(OP_GT, 15, OPK_BINARY, ">")                   \
    X(OP_LE, 16, OPK_BINARY, "<=")                  \
    X(OP_GE, 17, OPK_BINARY, ">=")                  \
    X(OP_EQ, 18, OPK_BINARY, "=")                   \
    X(OP_NE, 19, OPK_BINARY, "/=")                  \
    X(OP_ADD, 20, OPK_BINARY, "+")                  \
    X(OP_SUB, 21, OPK_BINARY, "-")                  \
    X(OP_MUL, 22, OPK_BINARY, "*")                  \
    X(OP_DIV, 23, OPK_BINARY, "/")                  \
    X(OP_POW, 24, OPK_BINARY, "^")                  \
    X(OP_INTERSECT_AT, 25, OPK_BINARY, "@")         \
    X(OP_INTERSECT, 26, OPK_BINARY, "&")            \
    X(OP_UNION, 27, OPK_BINARY, "|")                \
    X(OP_DIFFERENCE, 28, OPK_BINARY, "\\")          \
    X(OP_NOT, 29, OPK_UNARY, "not")                 \
    X(OP_PLUS, 30, OPK_UNARY, "+u")                 \
    X(OP_NEGATE, 31, OPK_UNARY, "-u")               \
    X(OP_COMPLEMENT, 32, OPK_UNARY, "~")

enum Opcode : int32_t {
#define KV_OPCODE_ENUM(id, number, kind, text) id = number,
    KV_OPCODES(KV_OPCODE_ENUM)
#undef KV_OPCODE_ENUM
#define KV_BUILTIN_OPCODE(id, name, kinds, handler) OP_##id = 33 + BI_##id,
    KV_BUILTINS(KV_BUILTIN_OPCODE)
#undef KV_BUILTIN_OPCODE
};

constexpr int32_t FIXED_OPCODE_COUNT = 33;  // opcodes 0 to 32
constexpr int32_t FIRST_BUILTIN_OPCODE = 33;
constexpr int32_t FIRST_PRIMITIVE_OPCODE = OP_KVSPHERE;  // 52: built-ins with handlers
// The first code word that stands for a constant: 33 + the 68 built-ins.
constexpr int32_t FIRST_CONSTANT_OPCODE = FIRST_BUILTIN_OPCODE + BUILTIN_COUNT;
static_assert(FIRST_CONSTANT_OPCODE == 101, "constants start after the built-in opcodes");
static_assert(OP_KVSPHERE == 52 && OP_KVELLCONEZ == 100, "built-in opcodes are 33 + index");

struct OpcodeInfo {
    const char *text;
    OpcodeKind kind;
};

// Indexed by the opcodes 0 to 32.
extern const OpcodeInfo OPCODE_INFO[FIXED_OPCODE_COUNT];

// A short printable name of any code word at an expression or statement
// position: fixed opcodes, built-in names, "const", "var".
const char *opcode_text(int32_t word);
