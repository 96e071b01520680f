// The operations of the fast executor (fast_code.h), shared by its
// translator (fast_code.cpp and the files of fast_translate.h), its
// runner (fast_run.cpp) and the machine-code compiler that compiles them
// (jit_code.h). Private to them.
//
// An operation reads its operands through addresses and writes its value
// through dst; word is the code word whose source position an error of the
// operation reports (word2 a second one where an operation has two).
//   FOP_JUMP            to target
//   FOP_BRANCH          to target when *a is not true; on through otherwise,
//                       taking one unit of work when loop is 1 (a while)
//   FOP_BRANCH_LT ..NE  the same for the relation *a op *b, fused (the
//                       fused column of the relation's opcode row)
//   FOP_RETURN          the run's value is *a
//   FOP_FAIL            the run fails with message at word
//   FOP_MOVE            *dst = *a
//   FOP_COPY            count slots from a to dst (constants of an array
//                       initialisation, arrays passed to a called body)
//   FOP_MARK, FOP_UNMARK   count flags from flags on are cleared, set
//   FOP_CHECK           the flag at flags is set: message at word
//   FOP_CHECK_RANGE     one of count flags from flags on is set: message at word
//   FOP_ELEMENT         *dst = element round(*a) of the count slots at base;
//                       out of range at word; with flags, unassigned at word2
//   FOP_INDEX           *dst = round(*a) as a real, which must lie in 1 .. count
//   FOP_STORE_ELEMENT   element *b of the array at base = *a; with flags,
//                       its flag is cleared
//   FOP_POW_INT         *a ^ exponent for a constant integer exponent (see
//                       power); a base that counts as zero gives 0 when
//                       exponent_above_eps, else the error
//   FOP_SQUARE          *a ^ 2, the same with exponent 2: a base that counts as zero gives 0
//   FOP_BINARY, FOP_MATH   any operator or mathematical built-in, by opcode,
//                       through binary and mathematical (arithmetic.h)
//   FOP_PRIMITIVE       *dst = the handler at *handler on the argument list a
//                       of arg_count values, with current_call_site = call_site
//   FOP_SPHERE          *dst = kvsphere on the resolved arrays x and c,
//                       radius *a, with current_call_site = call_site
//   FOP_CALL            *dst = the run of the called body's operations
// and the arithmetic, logic and R-function operations on *a (left) and *b,
// whose opcode rows name them in their fast column.
#pragma once
#include <cstdint>

#include "engine/code/body.h"
#include "engine/code/calling.h"

// What an operation reaches besides its scalar operands: nothing, count
// flags from flags on (or one), slots copied, an array read or written
// through base (with its flags), kvsphere's resolved arrays, the argument
// list of a handler, a called body, or the operation it goes to.
enum FastReach : int32_t {
    REACH_NOTHING,
    REACH_FLAGS,
    REACH_FLAG,
    REACH_COPY,
    REACH_ELEMENT,
    REACH_STORE,
    REACH_SPHERE,
    REACH_ARGUMENTS,
    REACH_CALLEE,
    REACH_TARGET,
};

// Columns of an operation's row:
//   id
//   scalars  the scalar operands it uses, as addresses: d the value it
//            writes through dst, a and b those it reads (FOP_MATH also reads
//            b, the argument list's second slot, for a function of two)
//   reaches  what else of memory it reaches (FastReach): the jump and the
//            branches, REACH_TARGET, are the operations that go to a target
//   compiled 1 where the machine code compiles the operation, 0 where a
//            body holding it runs on the fast executor (jit_code.h)
// clang-format off
#define KV_FAST_OPS(X)                                      \
    X(FOP_JUMP,          "",    REACH_TARGET,    1)         \
    X(FOP_BRANCH,        "a",   REACH_TARGET,    1)         \
    X(FOP_BRANCH_LT,     "ab",  REACH_TARGET,    1)         \
    X(FOP_BRANCH_GT,     "ab",  REACH_TARGET,    1)         \
    X(FOP_BRANCH_LE,     "ab",  REACH_TARGET,    1)         \
    X(FOP_BRANCH_GE,     "ab",  REACH_TARGET,    1)         \
    X(FOP_BRANCH_EQ,     "ab",  REACH_TARGET,    1)         \
    X(FOP_BRANCH_NE,     "ab",  REACH_TARGET,    1)         \
    X(FOP_RETURN,        "a",   REACH_NOTHING,   1)         \
    X(FOP_FAIL,          "",    REACH_NOTHING,   1)         \
    X(FOP_MOVE,          "da",  REACH_NOTHING,   1)         \
    X(FOP_COPY,          "",    REACH_COPY,      1)         \
    X(FOP_MARK,          "",    REACH_FLAGS,     1)         \
    X(FOP_UNMARK,        "",    REACH_FLAGS,     1)         \
    X(FOP_CHECK,         "",    REACH_FLAG,      1)         \
    X(FOP_CHECK_RANGE,   "",    REACH_FLAGS,     1)         \
    X(FOP_ELEMENT,       "da",  REACH_ELEMENT,   1)         \
    X(FOP_INDEX,         "da",  REACH_NOTHING,   1)         \
    X(FOP_STORE_ELEMENT, "ab",  REACH_STORE,     1)         \
    X(FOP_ADD,           "dab", REACH_NOTHING,   1)         \
    X(FOP_SUB,           "dab", REACH_NOTHING,   1)         \
    X(FOP_MUL,           "dab", REACH_NOTHING,   1)         \
    X(FOP_DIV,           "dab", REACH_NOTHING,   1)         \
    X(FOP_NEGATE,        "da",  REACH_NOTHING,   1)         \
    X(FOP_POW_INT,       "da",  REACH_NOTHING,   1)         \
    X(FOP_SQUARE,        "da",  REACH_NOTHING,   1)         \
    X(FOP_INTERSECT,     "dab", REACH_NOTHING,   1)         \
    X(FOP_UNION,         "dab", REACH_NOTHING,   1)         \
    X(FOP_DIFFERENCE,    "dab", REACH_NOTHING,   1)         \
    X(FOP_LT,            "dab", REACH_NOTHING,   1)         \
    X(FOP_GT,            "dab", REACH_NOTHING,   1)         \
    X(FOP_LE,            "dab", REACH_NOTHING,   1)         \
    X(FOP_GE,            "dab", REACH_NOTHING,   1)         \
    X(FOP_EQ,            "dab", REACH_NOTHING,   1)         \
    X(FOP_NE,            "dab", REACH_NOTHING,   1)         \
    X(FOP_NOT,           "da",  REACH_NOTHING,   1)         \
    X(FOP_SQRT,          "da",  REACH_NOTHING,   1)         \
    X(FOP_ABS,           "da",  REACH_NOTHING,   1)         \
    X(FOP_BINARY,        "dab", REACH_NOTHING,   1)         \
    X(FOP_MATH,          "da",  REACH_NOTHING,   1)         \
    X(FOP_PRIMITIVE,     "d",   REACH_ARGUMENTS, 1)         \
    X(FOP_SPHERE,        "da",  REACH_SPHERE,    1)         \
    X(FOP_CALL,          "d",   REACH_CALLEE,    1)
// clang-format on

// FOP_NONE, in the opcode table's fast and fused columns, is no operation.
enum FastOpcode : int32_t {
    FOP_NONE = -1,
#define KV_FAST_OP_ENUM(id, ...) id,
    KV_FAST_OPS(KV_FAST_OP_ENUM)
#undef KV_FAST_OP_ENUM
        FAST_OPCODE_COUNT
};

// An operation's row as a table, indexed by FastOpcode.
struct FastOpInfo {
    bool dst, a, b;  // the scalars column
    FastReach reaches;
    bool compiled;
};
constexpr FastOpInfo fast_op_info(const char *scalars, FastReach reaches, int compiled) {
    FastOpInfo info{false, false, false, reaches, compiled != 0};
    for (int k = 0; scalars[k] != '\0'; k++) {
        info.dst = info.dst || scalars[k] == 'd';
        info.a = info.a || scalars[k] == 'a';
        info.b = info.b || scalars[k] == 'b';
    }
    return info;
}
inline constexpr FastOpInfo FAST_OP_INFO[FAST_OPCODE_COUNT] = {
#define KV_FAST_OP_INFO(id, scalars, reaches, compiled) fast_op_info(scalars, reaches, compiled),
    KV_FAST_OPS(KV_FAST_OP_INFO)
#undef KV_FAST_OP_INFO
};

// The operations that go to a target: the jump and the branches.
inline bool fast_jumps(int32_t op) {
    return op >= 0 && op < FAST_OPCODE_COUNT && FAST_OP_INFO[op].reaches == REACH_TARGET;
}

struct EvalError;
struct FastProgram;

// While translating, an operand is either an address or, with the lowest
// bit set, the index of a private slot (slot index * 2 + 1), whose address is
// known only once all private slots exist.
typedef uintptr_t FastRef;

struct FastOp {
    const void *label;  // the runner's code for op, once linked
    int32_t op;         // FastOpcode
    int32_t word;       // code word of the error position
    int32_t word2;      // second error position (FOP_ELEMENT)
    union {
        int32_t count;      // FOP_COPY: slots; FOP_MARK, FOP_UNMARK, FOP_CHECK_RANGE: flags;
                            // FOP_ELEMENT, FOP_INDEX: elements of the array
        int32_t loop;       // branches: 1 when passing costs a unit of work (a while), else 0
        int32_t exponent;   // FOP_POW_INT, FOP_SQUARE: the multiplications
        int32_t opcode;     // FOP_BINARY, FOP_MATH: the operator's or built-in's opcode
        int32_t call_site;  // FOP_PRIMITIVE, FOP_SPHERE: the call's call-site number
    };
    union {
        double *dst;
        FastRef dst_ref;
    };
    union {
        const double *a;
        FastRef a_ref;
    };
    union {
        const double *b;
        FastRef b_ref;
    };
    union {
        int32_t *flags;                   // FOP_MARK .. FOP_ELEMENT, FOP_STORE_ELEMENT
        const FastOp *target;             // branches and jumps, once linked
        const PrimitiveHandler *handler;  // FOP_PRIMITIVE: its place in the handlers' table, read as it runs
        const double *x;                  // FOP_SPHERE: the point
        const FastProgram *callee;        // FOP_CALL, once linked
    };
    union {
        double *base;         // FOP_ELEMENT, FOP_STORE_ELEMENT: the array's first slot
        int64_t index;        // jump target (operation index) or callee number, while translating
        const double *c;      // FOP_SPHERE: the centre
        double power_sign;    // FOP_POW_INT: -1 for a negative exponent, else 1
        const char *message;  // FOP_FAIL, FOP_CHECK, FOP_CHECK_RANGE
    };
    union {
        int32_t x_count;             // FOP_SPHERE: elements of the point
        int32_t exponent_above_eps;  // FOP_POW_INT: 1 when the exponent exceeds EPS
        int32_t arg_count;           // FOP_PRIMITIVE: the values of the argument list
    };
    int32_t c_count;  // FOP_SPHERE: elements of the centre
};

// One body of the call tree at its place in the frame.
struct FastProgram {
    const Body *body;
    double *frame;        // the body's slot 0
    const FastOp *first;  // its operations, once linked
    int32_t first_index;  // while translating
};

struct FastCode {
    FastOp *ops;
    int32_t op_count;
    FastProgram *programs;  // the selected body first
    int32_t program_count;
    double *slots;  // private slots: intermediate values, argument lists, constants made here
    int32_t slot_count;
};

// Runs program (fast_run.cpp).
int fast_run_program(const FastProgram *program, double *result, EvalError *error);

// The runner's code for each FastOpcode, which linking writes into the
// operations so that each one jumps straight to the next one's code.
const void *const *fast_run_labels();
