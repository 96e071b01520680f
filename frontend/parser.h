// The front end's entry: compiles the text of a library or model file into
// its list of compiled bodies, recording compile errors in text order.
// The rules of the grammar are in declarations.cpp, statements.cpp and
// expressions.cpp; the lexer in lexer.h.
#pragma once

#include <cstdint>

#include "engine/code/builtin_list.h"
#include "engine/code/containers.h"
#include "engine/code/globals.h"

// How deep the compiled code and the compiler may nest. The evaluator
// walks an expression recursively, one level per operator, sign, call or
// element read above a leaf, and a body call continues that walk inside
// the callee; the compiler recurses once per parenthesis, sign, "not",
// argument list, index and nested "if" or "while". Either would exhaust
// the host's stack on a long enough chain, so a body whose code is deeper
// than this (counting the bodies it calls) is a compile error. A thousand
// shapes joined in one expression still compile.
constexpr int32_t MAX_NESTING_DEPTH = 1200;

// A body's variable frame, its own slots and those of the bodies it calls,
// may hold at most this many slots; larger arrays are a compile error.
constexpr int64_t MAX_FRAME_SLOTS = int64_t{1} << 24;

// Calls are resolved by copying the callee with everything it calls, and
// copies are never shared, so bodies that each call the two before them
// would make exponentially many copies. The copies made during one parse
// may take at most this many 32-bit words of memory in all (256 MiB), code,
// positions, constants, strings and records counted; beyond it the parse
// fails as if memory had run out.
constexpr int64_t MAX_COPIED_WORDS = int64_t{1} << 26;

// Compiles text (NUL-terminated). library is the library file's bodies, or
// none; model bodies may call them, and a model body hides a library body
// of the same name. Returns 1 when the text was read: with no errors,
// bodies holds every body in file order; with errors, bodies is empty and
// errors holds every error of the first failing body in text order (the
// bodies after it are not read). Returns 0, with both lists empty, when
// memory ran out. Whatever the lists held before is dropped, not freed.
// Calls are compiled against the rows of `builtins`, the built-in table but
// for tests that give a built-in an argument kind no row has; the lexer
// knows the names of BuiltinTable.
int parse_file(const char *text, BodyList *bodies, ErrorList *errors, const BodyList *library,
               const BuiltinEntry *builtins = BuiltinTable);

// The bodies where body calls are resolved, current_bodies and
// library_bodies, are process-wide (engine/code/globals.h): each parse sets them.
