// The 68 built-in functions of the language, one row each, in table order:
// row i is called by opcode 33 + i. Every fact about a built-in is a column
// of its row; the BuiltinTable entries (below), the BI_ indices, the OP_
// opcodes, the handlers' declarations and their table (primitives/
// builtins.h), the errors a built-in's word can raise (opcodes.h) and the
// fast executor's operation for a call all derive from this list.
//
// The 19 mathematical functions come first, computed by the evaluator
// itself (arithmetic.h), then the 49 geometric primitives, computed by
// their handlers:
//   MATH(identifier, name in models, argument kinds, fast, errors raised at its word)
//   PRIMITIVE(identifier, name in models, argument kinds, handler, state, fast)
//
// Argument kinds, in source order: s a scalar; A an array the call only
// reads; W an array the handler writes into, in the live frame of the
// calling body, whose later statements see the new values (the space
// transformations move their point, kvconvarc stores its angles and sweeps
// back). S, a string literal, is taken by no row.
//
// state: KEEPS_STATE when a call can change what the model computes at a
// later point, STATELESS otherwise. Only the selected body's frame lives
// from point to point: its parameters a, and the elements of its x other
// than the three the host sets at every point. A handler that writes into
// an array can be given one of those (kvshift3d(a, 1, 0, 0) moves a further
// at every point, kvconvarc grows its angles by EPS at every call), so
// every row with a W argument keeps state; so would a handler holding data
// of its own between calls, which none does. Whether a given call does
// depends on what it is passed: one whose written arrays are all locals, or
// the coordinates of x, or the x and a of a called body (copies made for
// each call), leaves nothing behind for the next point.
//
// fast: the fast executor's operation for a call (fast_ops.h; the column is
// expanded only where that header is included): FOP_MATH computes through
// mathematical(), FOP_PRIMITIVE calls the handler, the others compute the
// function inline.
//
// A row's errors are the run-time errors that the evaluator reports at the
// built-in's own word (in parentheses, none for "()"). A primitive's handler
// cannot fail; a primitive without one fails with "Function not
// implemented yet" at its word.
#pragma once
#include <cstdint>

#include "engine/code/messages.h"

// clang-format off
#define KV_BUILTINS(MATH, PRIMITIVE)                                                                                \
    MATH(SQRT,                 "sqrt",            "s",          FOP_SQRT,      (MSG_NEGATIVE_SQRT))                 \
    MATH(EXP,                  "exp",             "s",          FOP_MATH,      ())                                  \
    MATH(LOG,                  "log",             "s",          FOP_MATH,      (MSG_NEGATIVE_LOG))                  \
    MATH(LOGD,                 "logd",            "s",          FOP_MATH,      (MSG_NEGATIVE_LOG))                  \
    MATH(SIN,                  "sin",             "s",          FOP_MATH,      ())                                  \
    MATH(COS,                  "cos",             "s",          FOP_MATH,      ())                                  \
    MATH(TAN,                  "tan",             "s",          FOP_MATH,      (MSG_TAN_UNDEFINED))                 \
    MATH(ASIN,                 "asin",            "s",          FOP_MATH,      (MSG_ARGUMENT_RANGE))                \
    MATH(ACOS,                 "acos",            "s",          FOP_MATH,      (MSG_ARGUMENT_RANGE))                \
    MATH(ATAN,                 "atan",            "s",          FOP_MATH,      ())                                  \
    MATH(ABS,                  "abs",             "s",          FOP_ABS,       ())                                  \
    MATH(SINH,                 "sinh",            "s",          FOP_MATH,      ())                                  \
    MATH(COSH,                 "cosh",            "s",          FOP_MATH,      ())                                  \
    MATH(TANH,                 "tanh",            "s",          FOP_MATH,      ())                                  \
    MATH(SIGN,                 "sign",            "s",          FOP_MATH,      ())                                  \
    MATH(MOD,                  "mod",             "ss",         FOP_MATH,      (MSG_DIVISION_BY_ZERO))              \
    MATH(MAX,                  "max",             "ss",         FOP_MATH,      ())                                  \
    MATH(MIN,                  "min",             "ss",         FOP_MATH,      ())                                  \
    MATH(ATAN2,                "atan2",           "ss",         FOP_MATH,      ())                                  \
    PRIMITIVE(KVSPHERE,        "kvsphere",        "AAs",        handle_kvsphere,        STATELESS,   FOP_SPHERE)    \
    PRIMITIVE(KVELLIPSOID,     "kvellipsoid",     "AAsss",      handle_kvellipsoid,     STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVTORUSZ,        "kvtorusz",        "AAss",       handle_kvtorusz,        STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVTORUSX,        "kvtorusx",        "AAss",       handle_kvtorusx,        STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVTORUSY,        "kvtorusy",        "AAss",       handle_kvtorusy,        STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVELLCYLX,       "kvellcylx",       "AAss",       handle_kvellcylx,       STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVELLCYLY,       "kvellcyly",       "AAss",       handle_kvellcyly,       STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVELLCYLZ,       "kvellcylz",       "AAss",       handle_kvellcylz,       STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVCYLINDERX,     "kvcylinderx",     "AAs",        handle_kvcylinderx,     STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVCYLINDERY,     "kvcylindery",     "AAs",        handle_kvcylindery,     STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVCYLINDERZ,     "kvcylinderz",     "AAs",        handle_kvcylinderz,     STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVBLOCK,         "kvblock",         "AAsss",      handle_kvblock,         STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVBLOBBY,        "kvblobby",        "AAAAAAs",    handle_kvblobby,        STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVMETABALL,      "kvmetaball",      "AAAAAAs",    handle_kvmetaball,      STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVSOFT,          "kvsoft",          "AAAAAs",     handle_kvsoft,          STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVFMAPBLOB,      "kvfmapblob",      "AsAAAAA",    handle_kvfmapblob,      STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVSCALE3D,       "kvscale3d",       "Wsss",       handle_kvscale3d,       KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVSHIFT3D,       "kvshift3d",       "Wsss",       handle_kvshift3d,       KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVROTATE3DZ,     "kvrotate3dz",     "Ws",         handle_kvrotate3dz,     KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVROTATE3DY,     "kvrotate3dy",     "Ws",         handle_kvrotate3dy,     KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVROTATE3DX,     "kvrotate3dx",     "Ws",         handle_kvrotate3dx,     KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVBLENDUNI,      "kvblenduni",      "sssss",      handle_kvblenduni,      STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVBLENDINT,      "kvblendint",      "sssss",      handle_kvblendint,      STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVTWISTZ,        "kvtwistz",        "Wssss",      handle_kvtwistz,        KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVTWISTY,        "kvtwisty",        "Wssss",      handle_kvtwisty,        KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVTWISTX,        "kvtwistx",        "Wssss",      handle_kvtwistx,        KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVSTRETCH3D,     "kvstretch3d",     "WAsss",      handle_kvstretch3d,     KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVTAPERZ,        "kvtaperz",        "Wssss",      handle_kvtaperz,        KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVTAPERY,        "kvtapery",        "Wssss",      handle_kvtapery,        KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVTAPERX,        "kvtaperx",        "Wssss",      handle_kvtaperx,        KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVCONVPOINT,     "kvconvpoint",     "AAAs",       handle_kvconvpoint,     STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVCONVLINE,      "kvconvline",      "AAAAs",      handle_kvconvline,      STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVCONVARC,       "kvconvarc",       "AAAWAWAs",   handle_kvconvarc,       KEEPS_STATE, FOP_PRIMITIVE) \
    PRIMITIVE(KVCONVTRIANGLE,  "kvconvtriangle",  "AAAs",       handle_kvconvtriangle,  STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVBEZIERVOLUME,  "kvbeziervolume",  "AsssAA",     handle_kvbeziervolume,  STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVBEZIERPATCH,   "kvbezierpatch",   "AssAA",      handle_kvbezierpatch,   STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVCONVLINER,     "kvconvliner",     "AAAs",       handle_kvconvliner,     STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVBSPLINEVOLUME, "kvbsplinevolume", "AssssssAA",  handle_kvbsplinevolume, STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVNURBSVOLUME,   "kvnurbsvolume",   "AssssssAAA", handle_kvnurbsvolume,   STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVCONVCURVE,     "kvconvcurve",     "AAAs",       handle_kvconvcurve,     STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVCONVMESH,      "kvconvmesh",      "AAAAs",      handle_kvconvmesh,      STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVNOISEG,        "kvnoiseg",        "Asss",       handle_kvnoiseg,        STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVSUPERELL,      "kvsuperell",      "AAsssss",    handle_kvsuperell,      STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVCONEX,         "kvconex",         "AAs",        handle_kvconex,         STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVCONEY,         "kvconey",         "AAs",        handle_kvconey,         STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVCONEZ,         "kvconez",         "AAs",        handle_kvconez,         STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVELLCONEX,      "kvellconex",      "AAss",       handle_kvellconex,      STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVELLCONEY,      "kvellconey",      "AAss",       handle_kvellconey,      STATELESS,   FOP_PRIMITIVE) \
    PRIMITIVE(KVELLCONEZ,      "kvellconez",      "AAss",       handle_kvellconez,      STATELESS,   FOP_PRIMITIVE)
// clang-format on

// Indices of the rows: BI_SQRT = 0, ..., BI_KVELLCONEZ = 67.
#define KV_BUILTIN_INDEX(id, ...) BI_##id,
enum BuiltinIndex : int { KV_BUILTINS(KV_BUILTIN_INDEX, KV_BUILTIN_INDEX) BUILTIN_COUNT };
#undef KV_BUILTIN_INDEX
static_assert(BUILTIN_COUNT == 68, "the language has 68 built-in functions");

enum PrimitiveState : int { STATELESS = 0, KEEPS_STATE = 1 };

namespace builtin_rows {
// Whether row i is a mathematical function.
constexpr bool MATH_ROWS[BUILTIN_COUNT] = {
#define KV_MATH_ROW(id, ...) true,
#define KV_PRIMITIVE_ROW(id, ...) false,
    KV_BUILTINS(KV_MATH_ROW, KV_PRIMITIVE_ROW)
#undef KV_MATH_ROW
#undef KV_PRIMITIVE_ROW
};

constexpr int count_math_rows() {
    int n = 0;
    while (n < BUILTIN_COUNT && MATH_ROWS[n]) n++;
    for (int i = n; i < BUILTIN_COUNT; i++)
        if (MATH_ROWS[i]) return -1;  // a mathematical row after a primitive
    return n;
}

// A row that writes into an argument keeps state (see state above).
constexpr bool writes_keep_state(const char *kinds, PrimitiveState state) {
    for (int k = 0; kinds[k] != '\0'; k++)
        if (kinds[k] == 'W' && state != KEEPS_STATE) return false;
    return true;
}
#define KV_CHECK_MATH_ROW(...)
#define KV_CHECK_PRIMITIVE_ROW(id, name, kinds, handler, state, fast) \
    static_assert(writes_keep_state(kinds, state), name " writes into an array and so keeps state");
KV_BUILTINS(KV_CHECK_MATH_ROW, KV_CHECK_PRIMITIVE_ROW)
#undef KV_CHECK_MATH_ROW
#undef KV_CHECK_PRIMITIVE_ROW
}  // namespace builtin_rows

// The mathematical functions are rows 0 to 18, the primitives 19 to 67: the
// evaluator tells them apart by this count.
constexpr int MATH_BUILTIN_COUNT = builtin_rows::count_math_rows();
static_assert(MATH_BUILTIN_COUNT == 19, "the 19 mathematical functions come first, then the primitives");

// The mathematical rows' own index, MATH_SQRT = 0 to MATH_ATAN2 = 18, which
// is their built-in index too. The point and the interval forms switch over
// it without a default, so that a row without its forms does not compile.
#define KV_MATH_INDEX(id, ...) MATH_##id,
#define KV_NO_MATH_INDEX(...)
enum MathIndex : int { KV_BUILTINS(KV_MATH_INDEX, KV_NO_MATH_INDEX) };
#undef KV_MATH_INDEX
#undef KV_NO_MATH_INDEX
#define KV_CHECK_MATH_INDEX(id, ...) static_assert(static_cast<int>(MATH_##id) == static_cast<int>(BI_##id));
#define KV_NO_MATH_INDEX(...)
KV_BUILTINS(KV_CHECK_MATH_INDEX, KV_NO_MATH_INDEX)
#undef KV_CHECK_MATH_INDEX
#undef KV_NO_MATH_INDEX

enum ArgKind : int32_t { ARG_SCALAR = 0, ARG_STRING = 1, ARG_ARRAY = 2 };

constexpr int32_t MAX_BUILTIN_ARGS = 10;

// The facts of a row as the front end, the evaluators and the analyses read
// them. Handlers are not among them: they live with the primitives
// (primitives/builtins.h), which the code below the evaluators never calls.
struct BuiltinEntry {
    const char *name;                     // lower case; none in the terminating entry
    int32_t arg_count;                    // 1 to 10
    int32_t arg_kinds[MAX_BUILTIN_ARGS];  // ArgKind of source argument k; 0 from arg_count on
    uint32_t written;                     // bit k: the handler writes into source argument k (W)
    PrimitiveState state;                 // KEEPS_STATE or STATELESS
};

namespace builtin_rows {
constexpr BuiltinEntry make_entry(const char *name, const char *kinds, PrimitiveState state) {
    BuiltinEntry entry{name, 0, {}, 0, state};
    for (int32_t k = 0; kinds[k] != '\0'; k++) {
        const char kind = kinds[k];
        entry.arg_kinds[k] = kind == 'A' || kind == 'W' ? ARG_ARRAY : kind == 'S' ? ARG_STRING : ARG_SCALAR;
        if (kind == 'W') entry.written |= 1u << k;
        entry.arg_count = k + 1;
    }
    return entry;
}
#define KV_CHECK_ARGUMENTS(id, name, kinds, ...) \
    static_assert(sizeof kinds >= 2 && sizeof kinds <= MAX_BUILTIN_ARGS + 1, name " takes 1 to 10 arguments");
KV_BUILTINS(KV_CHECK_ARGUMENTS, KV_CHECK_ARGUMENTS)
#undef KV_CHECK_ARGUMENTS
}  // namespace builtin_rows

// The 68 rows in opcode order and a terminating row whose name is none: a
// constexpr table (builtin_list.cpp), made from the rows by make_entry.
extern const BuiltinEntry BuiltinTable[BUILTIN_COUNT + 1];

// Whether the handler of `entry` writes into source argument k.
inline bool writes_argument(const BuiltinEntry &entry, int32_t k) { return (entry.written >> k) & 1u; }
