// The 68 built-in functions of the language, one row each, in table order:
// identifier, name in models, argument kinds in source order (s scalar,
// A array, S string literal) and handler (none for the mathematical
// functions, which the evaluator computes itself). Row i is called by
// opcode 33 + i. Everything about built-ins derives from this list: the
// BuiltinTable rows, the BI_ indices and the OP_ opcodes.
#pragma once

#define KV_BUILTINS(X)                                                         \
    X(SQRT, "sqrt", "s", nullptr)                                             \
    X(EXP, "exp", "s", nullptr)                                               \
    X(LOG, "log", "s", nullptr)                                               \
    X(LOGD, "logd", "s", nullptr)                                             \
    X(SIN, "sin", "s", nullptr)                                               \
    X(COS, "cos", "s", nullptr)                                               \
    X(TAN, "tan", "s", nullptr)                                               \
    X(ASIN, "asin", "s", nullptr)                                             \
    X(ACOS, "acos", "s", nullptr)                                             \
    X(ATAN, "atan", "s", nullptr)                                             \
    X(ABS, "abs", "s", nullptr)                                               \
    X(SINH, "sinh", "s", nullptr)                                             \
    X(COSH, "cosh", "s", nullptr)                                             \
    X(TANH, "tanh", "s", nullptr)                                             \
    X(SIGN, "sign", "s", nullptr)                                             \
    X(MOD, "mod", "ss", nullptr)                                              \
    X(MAX, "max", "ss", nullptr)                                              \
    X(MIN, "min", "ss", nullptr)                                              \
    X(ATAN2, "atan2", "ss", nullptr)                                          \
    X(KVSPHERE, "kvsphere", "AAs", handle_kvsphere)                           \
    X(KVELLIPSOID, "kvellipsoid", "AAsss", handle_kvellipsoid)                \
    X(KVTORUSZ, "kvtorusz", "AAss", handle_kvtorusz)                          \
    X(KVTORUSX, "kvtorusx", "AAss", handle_kvtorusx)                          \
    X(KVTORUSY, "kvtorusy", "AAss", handle_kvtorusy)                          \
    X(KVELLCYLX, "kvellcylx", "AAss", handle_kvellcylx)                       \
    X(KVELLCYLY, "kvellcyly", "AAss", handle_kvellcyly)                       \
    X(KVELLCYLZ, "kvellcylz", "AAss", handle_kvellcylz)                       \
    X(KVCYLINDERX, "kvcylinderx", "AAs", handle_kvcylinderx)                  \
    X(KVCYLINDERY, "kvcylindery", "AAs", handle_kvcylindery)                  \
    X(KVCYLINDERZ, "kvcylinderz", "AAs", handle_kvcylinderz)                  \
    X(KVBLOCK, "kvblock", "AAsss", handle_kvblock)                            \
    X(KVBLOBBY, "kvblobby", "AAAAAAs", handle_kvblobby)                       \
    X(KVMETABALL, "kvmetaball", "AAAAAAs", handle_kvmetaball)                 \
    X(KVSOFT, "kvsoft", "AAAAAs", handle_kvsoft)                              \
    X(KVFMAPBLOB, "kvfmapblob", "AsAAAAA", handle_kvfmapblob)                 \
    X(KVSCALE3D, "kvscale3d", "Asss", handle_kvscale3d)                       \
    X(KVSHIFT3D, "kvshift3d", "Asss", handle_kvshift3d)                       \
    X(KVROTATE3DZ, "kvrotate3dz", "As", handle_kvrotate3dz)                   \
    X(KVROTATE3DY, "kvrotate3dy", "As", handle_kvrotate3dy)                   \
    X(KVROTATE3DX, "kvrotate3dx", "As", handle_kvrotate3dx)                   \
    X(KVBLENDUNI, "kvblenduni", "sssss", handle_kvblenduni)                   \
    X(KVBLENDINT, "kvblendint", "sssss", handle_kvblendint)                   \
    X(KVTWISTZ, "kvtwistz", "Assss", handle_kvtwistz)                         \
    X(KVTWISTY, "kvtwisty", "Assss", handle_kvtwisty)                         \
    X(KVTWISTX, "kvtwistx", "Assss", handle_kvtwistx)                         \
    X(KVSTRETCH3D, "kvstretch3d", "AAsss", handle_kvstretch3d)                \
    X(KVTAPERZ, "kvtaperz", "Assss", handle_kvtaperz)                         \
    X(KVTAPERY, "kvtapery", "Assss", handle_kvtapery)                         \
    X(KVTAPERX, "kvtaperx", "Assss", handle_kvtaperx)                         \
    X(KVCONVPOINT, "kvconvpoint", "AAAs", handle_kvconvpoint)                 \
    X(KVCONVLINE, "kvconvline", "AAAAs", handle_kvconvline)                   \
    X(KVCONVARC, "kvconvarc", "AAAAAAAs", handle_kvconvarc)                   \
    X(KVCONVTRIANGLE, "kvconvtriangle", "AAAs", handle_kvconvtriangle)        \
    X(KVBEZIERVOLUME, "kvbeziervolume", "AsssAA", handle_kvbeziervolume)      \
    X(KVBEZIERPATCH, "kvbezierpatch", "AssAA", handle_kvbezierpatch)          \
    X(KVCONVLINER, "kvconvliner", "AAAs", handle_kvconvliner)                 \
    X(KVBSPLINEVOLUME, "kvbsplinevolume", "AssssssAA", handle_kvbsplinevolume)\
    X(KVNURBSVOLUME, "kvnurbsvolume", "AssssssAAA", handle_kvnurbsvolume)     \
    X(KVCONVCURVE, "kvconvcurve", "AAAs", handle_kvconvcurve)                 \
    X(KVCONVMESH, "kvconvmesh", "AAAAs", handle_kvconvmesh)                   \
    X(KVNOISEG, "kvnoiseg", "Asss", handle_kvnoiseg)                          \
    X(KVSUPERELL, "kvsuperell", "AAsssss", handle_kvsuperell)                 \
    X(KVCONEX, "kvconex", "AAs", handle_kvconex)                              \
    X(KVCONEY, "kvconey", "AAs", handle_kvconey)                              \
    X(KVCONEZ, "kvconez", "AAs", handle_kvconez)                              \
    X(KVELLCONEX, "kvellconex", "AAss", handle_kvellconex)                    \
    X(KVELLCONEY, "kvellconey", "AAss", handle_kvellconey)                    \
    X(KVELLCONEZ, "kvellconez", "AAss", handle_kvellconez)

// Indices of the rows: BI_SQRT = 0, ..., BI_KVELLCONEZ = 67.
enum BuiltinIndex : int {
#define KV_BUILTIN_INDEX(id, name, kinds, handler) BI_##id,
    KV_BUILTINS(KV_BUILTIN_INDEX)
#undef KV_BUILTIN_INDEX
    BUILTIN_COUNT
};
static_assert(BUILTIN_COUNT == 68, "the language has 68 built-in functions");
