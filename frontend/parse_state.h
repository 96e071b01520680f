// The state of one parse and the helpers every grammar rule uses: emitting
// and back-patching code words, recording syntax errors, and the nesting
// guard. Internal to the front end; the entry point is parser.h.
//
// Every parse function takes the Parser first and returns 0 only when
// memory ran out (the whole parse then ends with the out-of-memory
// result). A syntax error is recorded once, sets the caller's failure flag
// and returns non-zero; a caller that sees the flag set returns at once.
#pragma once
#include <cstdint>

#include "engine/code/body.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "frontend/symbols.h"

struct SourcePosition {
    int32_t line;
    int32_t column;
};

struct Parser {
    const char *text;                   // the NUL-terminated source
    Token token;                        // the current token and the scanning position
    Body *body;                         // the body under construction
    ErrorList *errors;                  // the file's compile errors
    SymbolTable symbols;                // the locals of the block being compiled
    int32_t nesting;                    // compiler recursion: open parentheses, signs, calls, ifs, whiles
    int32_t enclosing;                  // operators known to lie above the operand being compiled
    int64_t copied_words;               // memory words taken by callee copies so far in this parse
    const BuiltinEntry *builtins;       // the rows calls are compiled against (BuiltinTable)
    int32_t call_sites[BUILTIN_COUNT];  // calls of each built-in compiled so far in this file
};

// The current token's position.
SourcePosition token_position(const Parser *p);

// Reads the next token (comments skipped); returns its kind.
int32_t advance(Parser *p);

// Appends a code word with its source position; returns its index, or -1
// when memory ran out.
int32_t emit(Parser *p, int32_t word, SourcePosition at);

// Writes a forward reference once its target is known.
void patch(Parser *p, int32_t at, int32_t value);

// The index of the last word emitted, the end of the expression just parsed.
int32_t last_word(const Parser *p);

// The index the next emitted word will get.
int32_t next_word(const Parser *p);

// Records message at the given position and sets *failed. When the current
// token is a lexical error, the lexer's message at that token is recorded
// instead. The entry also keeps where the token before the current one
// ended. Returns record_error's result.
int syntax_error_at(Parser *p, int *failed, const char *message, SourcePosition at);

// The same at the current token.
int syntax_error(Parser *p, int *failed, const char *message);

// One level of compiler recursion, held for the extent of a nested rule.
struct NestingGuard {
    Parser *p;
    explicit NestingGuard(Parser *parser) : p(parser) { p->nesting++; }
    ~NestingGuard() { p->nesting--; }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
    bool too_deep() const { return p->nesting > MAX_NESTING_DEPTH; }
};

// An operand whose operator is appended after it (a right operand, the
// operand of a sign or "not", an argument, an index): the evaluator will
// recurse through that operator to reach it.
struct OperandGuard {
    Parser *p;
    explicit OperandGuard(Parser *parser) : p(parser) { p->enclosing++; }
    ~OperandGuard() { p->enclosing--; }
    OperandGuard(const OperandGuard &) = delete;
    OperandGuard &operator=(const OperandGuard &) = delete;
};

// Rules of the grammar, by file.
// declarations.cpp
int parse_header(Parser *p, int *failed);
int parse_array_declaration(Parser *p, int *failed);
// statements.cpp
int parse_statements(Parser *p, int *failed);
// expressions.cpp: *height receives the depth of the compiled tree.
int parse_condition(Parser *p, int *failed, int32_t *height);
int parse_expression(Parser *p, int *failed, int32_t *height);
// 1 when the body's frame, with the reserve of its calls, can take `slots`
// more slots.
bool frame_has_room(const Parser *p, int64_t slots);
// The deepest expression of the body so far, for Body::depth.
void note_expression_depth(Parser *p, int32_t height);
