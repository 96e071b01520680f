// Code emission, back-patching and syntax-error recording for the rules of
// the grammar.
#include "frontend/parse_state.h"

SourcePosition token_position(const Parser *p) { return SourcePosition{p->token.line, p->token.column}; }

int32_t advance(Parser *p) { return next_token(p->text, &p->token); }

// Word i owns positions[2*i] for its line and positions[2*i + 1] for its column, so word 5 uses
// entries 10 and 11.
int32_t emit(Parser *p, int32_t word, SourcePosition at) {
    Body *body = p->body;
    const int32_t index = body->code.count;
    if (!vector_append(&body->code, word)) return -1;
    if (!vector_append(&body->positions, at.line) || !vector_append(&body->positions, at.column)) {
        // Keep positions at twice the code, even on the way out.
        body->code.count = index;
        // Drops a line whose column could not be appended: with index 5, the count returns to 10.
        body->positions.count = 2 * index;
        return -1;
    }
    return index;
}

// There is no bounds check, so at must be an index that emit returned, not its -1.
void patch(Parser *p, int32_t at, int32_t value) { p->body->code.items[at] = value; }

// Gives -1 while the body has no code.
int32_t last_word(const Parser *p) { return p->body->code.count - 1; }

int32_t next_word(const Parser *p) { return p->body->code.count; }

// *failed is set before recording, so it stands even when the append runs out of memory.
int syntax_error_at(Parser *p, int *failed, const char *message, SourcePosition at) {
    *failed = 1;
    const int recorded = p->token.kind == TOK_ERROR ? record_error(p->errors, lexical_message(p->token.error_code),
                                                                   p->token.line, p->token.column)
                                                    : record_error(p->errors, message, at.line, at.column);
    // The host's diagnostics place a missing token after the one before.
    if (recorded) {
        // Only after a successful append is the tail this error's own entry.
        p->errors->tail->after_line = p->token.previous_end_line;
        p->errors->tail->after_column = p->token.previous_end_column;
    }
    return recorded;
}

int syntax_error(Parser *p, int *failed, const char *message) {
    return syntax_error_at(p, failed, message, token_position(p));
}

void note_expression_depth(Parser *p, int32_t height) {
    // Keeps a running maximum: heights 3, 5, 2 leave 5.
    if (height > p->body->depth) p->body->depth = height;
}

bool frame_has_room(const Parser *p, int64_t slots) {
    const Body *body = p->body;
    // The sum is widened to 64 bits before adding, so it cannot wrap in 32; a total equal to the
    // limit still fits.
    return int64_t{body->frame_size} + body->call_reserve + slots <= MAX_FRAME_SLOTS;
}
