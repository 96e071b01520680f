// The handlers of the 49 geometric primitives, declared from the built-in
// list, whose rows name them (engine/code/builtin_list.h); each is defined in
// the source file of its group: solids, transformations, blends,
// convolution, skeletons and splines.
#pragma once

#include "engine/code/calling.h"

#define KV_NO_HANDLER(...)
#define KV_DECLARE_HANDLER(id, name, kinds, handler, ...) double handler(const double *args, const StringList *strings);
KV_BUILTINS(KV_NO_HANDLER, KV_DECLARE_HANDLER)
#undef KV_NO_HANDLER
#undef KV_DECLARE_HANDLER
