// The front end's entry: compiles the text of a library or model file into
// its list of compiled bodies, recording compile errors in text order.
// The rules of the grammar are in declarations.cpp, statements.cpp and
// expressions.cpp; the lexer in lexer.h.
#pragma once

#include "engine/containers.h"

// Compiles text (NUL-terminated). library is the library file's bodies, or
// none; model bodies may call them, and a model body hides a library body
// of the same name. Returns 1 when the text was read: with no errors,
// bodies holds every body in file order; with errors, bodies is empty and
// errors holds every error of the first failing body in text order (the
// bodies after it are not read). Returns 0, with both lists empty, when
// memory ran out. Whatever the lists held before is dropped, not freed.
int parse_file(const char *text, BodyList *bodies, ErrorList *errors, const BodyList *library);

// The bodies completed so far in the file being parsed, and the library's
// bodies (none without a library): where body calls are resolved. Set by
// each parse; they keep their last values afterwards.
extern const BodyList *current_bodies;
extern const BodyList *library_bodies;
