// The 68 built-in functions of the language, one row each, in table order:
// identifier, name in models, argument kinds in source order (s scalar,
// A array, S string literal) and handler (none for the mathematical
// functions, which the evaluator computes itself). Row i is called by
// opcode 33 + i. Everything about built-ins derives from this list: the
// BuiltinTable rows, the BI_ indices and the OP_ opcodes.
#pragma once

#define KV_BUILTINS(X)                                   \
    X(SQRT, "sqrt", "s", nullptr)                        \
    X(EXP, "exp", "s", nullptr)                          \
    X(LOG, "log", "s", nullptr)                          \
    X(LOGD, "logd", "s", nullptr)                        \
    X(SIN, "sin", "s", nullptr)                          \
    X(COS, "cos", "s", nullptr)                          \
    X(TAN, "tan", "s", nullptr)                          \
    X(ASIN, "asin", "s", nullptr)                        \
    X(ACOS, "acos", "s", nullptr)                        \
    X(ATAN, "atan", "s", nullptr)                        \
    X(ABS, "abs", "s", nullptr)                          \
    X(SINH, "sinh", "s", nullptr)                        \
    X(COSH, "cosh", "s", nullptr)                        \
    X(TANH, "tanh", "s", nullptr)                        \
    X(SIGN, "sign", "s", nullptr)                        \
    X(MOD, "mod", "ss", nullptr)                         \
    X(MAX, "max", "ss", nullptr)                         \
    X(MIN, "min", "ss", nullptr)                         \
    X(ATAN2, "atan2", "ss", nullptr)                     \
    X(KVSPHERE, "kvsphere", "AAs", nullptr)              \
    X(KVELLIPSOID, "kvellipsoid", "AAsss", nullptr)      \
    X(KVTORUSZ, "kvtorusz", "AAss", nullptr)             \
    X(KVTORUSX, "kvtorusx", "AAss", nullptr)             \
    X(KVTORUSY, "kvtorusy", "AAss", nullptr)             \
    X(KVELLCYLX, "kvellcylx", "AAss", nullptr)           \
    X(KVELLCYLY, "kvellcyly", "AAss", nullptr)           \
    X(KVELLCYLZ, "kvellcylz", "AAss", nullptr)           \
    X(KVCYLINDERX, "kvcylinderx", "AAs", nullptr)        \
    X(KVCYLINDERY, "kvcylindery", "AAs", nullptr)        \
    X(KVCYLINDERZ, "kvcylinderz", "AAs", nullptr)        \
    X(KVBLOCK, "kvblock", "AAsss", nullptr)              \
    X(KVBLOBBY, "kvblobby", "AAAAAAs", nullptr)          \
    X(KVMETABALL, "kvmetaball", "AAAAAAs", nullptr)      \
    X(KVSOFT, "kvsoft", "AAAAAs", nullptr)               \
    X(KVFMAPBLOB, "kvfmapblob", "AsAAAAA", nullptr)      \
    X(KVSCALE3D, "kvscale3d", "Asss", nullptr)           \
    X(KVSHIFT3D, "kvshift3d", "Asss", nullptr)           \
    X(KVROTATE3DZ, "kvrotate3dz", "As", nullptr)         \
    X(KVROTATE3DY, "kvrotate3dy", "As", nullptr)         \
    X(KVROTATE3DX, "kvrotate3dx", "As", nullptr)         \
    X(KVBLENDUNI, "kvblenduni", "sssss", nullptr)        \
    X(KVBLENDINT, "kvblendint", "sssss", nullptr)        \
    X(KVTWISTZ, "kvtwistz", "Assss", nullptr)            \
    X(KVTWISTY, "kvtwisty", "Assss", nullptr)            \
    X(KVTWISTX, "kvtwistx", "Assss", nullptr)            \
    X(KVSTRETCH3D, "kvstretch3d", "AAsss", nullptr)      \
    X(KVTAPERZ, "kvtaperz", "Assss", nullptr)            \
    X(KVTAPERY, "kvtapery", "Assss", nullptr)            \
    X(KVTAPERX, "kvtaperx", "Assss", nullptr)            \
    X(KVCONVPOINT, "kvconvpoint", "AAAs", handle_kvconvpoint)       \
    X(KVCONVLINE, "kvconvline", "AAAAs", handle_kvconvline)        \
    X(KVCONVARC, "kvconvarc", "AAAAAAAs", handle_kvconvarc)       \
    X(KVCONVTRIANGLE, "kvconvtriangle", "AAAs", handle_kvconvtriangle) \
    X(KVBEZIERVOLUME, "kvbeziervolume", "AsssAA", handle_kvbeziervolume) \
    X(KVBEZIERPATCH, "kvbezierpatch", "AssAA", handle_kvbezierpatch)  \
    X(KVCONVLINER, "kvconvliner", "AAAs", handle_kvconvliner)       \
    X(KVBSPLINEVOLUME, "kvbsplinevolume", "AssssssAA", handle_kvbsplinevolume) \
    X(KVNURBSVOLUME, "kvnurbsvolume", "AssssssAAA", handle_kvnurbsvolume) \
    X(KVCONVCURVE, "kvconvcurve", "AAAs", handle_kvconvcurve)       \
    X(KVCONVMESH, "kvconvmesh", "AAAAs", handle_kvconvmesh)        \
    X(KVNOISEG, "kvnoiseg", "Asss", nullptr)             \
    X(KVSUPERELL, "kvsuperell", "AAsssss", nullptr)      \
    X(KVCONEX, "kvconex", "AAs", nullptr)                \
    X(KVCONEY, "kvconey", "AAs", nullptr)                \
    X(KVCONEZ, "kvconez", "AAs", nullptr)                \
    X(KVELLCONEX, "kvellconex", "AAss", nullptr)         \
    X(KVELLCONEY, "kvellconey", "AAss", nullptr)         \
    X(KVELLCONEZ, "kvellconez", "AAss", nullptr)

// Indices of the rows: BI_SQRT = 0, ..., BI_KVELLCONEZ = 67.
enum BuiltinIndex : int {
#define KV_BUILTIN_INDEX(id, name, kinds, handler) BI_##id,
    KV_BUILTINS(KV_BUILTIN_INDEX)
#undef KV_BUILTIN_INDEX
    BUILTIN_COUNT
};
static_assert(BUILTIN_COUNT == 68, "the language has 68 built-in functions");
