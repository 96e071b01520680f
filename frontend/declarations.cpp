// The body header, which fixes the sizes of the parameter arrays x and a,
// and the array declarations at the start of a block, which lay out the
// local arrays in the frame. The block around them is in parser.cpp.
#include <cstring>

#include "engine/code/arithmetic.h"
#include "engine/code/messages.h"
#include "frontend/parse_state.h"

namespace {

// size = number, rounded to the nearest integer, halves up. With the
// current token on the size: it must be a literal whose rounded value is a
// 32-bit integer. Sets *failed on an error.
int parse_size(Parser *p, int *failed, int32_t *size) {
    if (p->token.kind != TOK_NUMBER) return syntax_error(p, failed, MSG_REAL_NUMBER_EXPECTED);
    if (!round_half_up(p->token.value, size)) return syntax_error(p, failed, MSG_ARRAY_TOO_LARGE);
    return 1;
}

// A header array's size, which may be 0; the frame grows by it.
int parse_parameter_size(Parser *p, int *failed, int32_t *size) {
    int ok = parse_size(p, failed, size);
    if (*failed) return ok;
    if (!frame_has_room(p, *size)) return syntax_error(p, failed, MSG_ARRAY_TOO_LARGE);
    p->body->frame_size += *size;
    return 1;
}

// The rest of a failed declaration is skipped up to its ";".
int skip_declaration(Parser *p) {
    while (p->token.kind != TOK_SEMICOLON && p->token.kind != TOK_END) advance(p);
    if (p->token.kind == TOK_END) {
        int unused = 0;
        return syntax_error(p, &unused, MSG_SEMICOLON_EXPECTED);
    }
    advance(p);
    return 1;
}

// An item failed at the current token: one error, then the rest of the
// declaration is skipped.
int declaration_error(Parser *p, int *failed, const char *message) {
    if (!syntax_error(p, failed, message)) return 0;
    advance(p);
    return skip_declaration(p);
}

// One item: name "[" size "]", with the current token on the token before
// the name. Sets *failed after recovering from an error.
int parse_declared_array(Parser *p, int *failed) {
    const int32_t offset = symbols_next_offset(&p->symbols);
    if (advance(p) != TOK_IDENT) return declaration_error(p, failed, MSG_IDENTIFIER_EXPECTED);
    char name[TOKEN_TEXT_MAX + 1];
    std::memcpy(name, p->token.text, static_cast<size_t>(p->token.length) + 1);
    if (advance(p) != TOK_LBRACKET) return declaration_error(p, failed, MSG_LEFT_BRACKET_EXPECTED);
    advance(p);
    int32_t size = 0;
    if (p->token.kind != TOK_NUMBER) return declaration_error(p, failed, MSG_REAL_NUMBER_EXPECTED);
    if (!round_half_up(p->token.value, &size)) return declaration_error(p, failed, MSG_ARRAY_TOO_LARGE);
    if (size < 1) return declaration_error(p, failed, MSG_ARRAY_SIZE_NOT_POSITIVE);
    if (!frame_has_room(p, size)) return declaration_error(p, failed, MSG_ARRAY_TOO_LARGE);
    if (advance(p) != TOK_RBRACKET) return declaration_error(p, failed, MSG_RIGHT_BRACKET_EXPECTED);
    if (!symbols_add(&p->symbols, name, offset, size, SYMBOL_ARRAY)) return 0;
    p->body->frame_size += size;
    return 1;
}

}  // namespace

// header = name "(" "x" "[" size "]" "," "a" "[" size "]" ")" "{"
// Called on the name; returns on "{". *failed stays set unless the whole
// header was read.
int parse_header(Parser *p, int *failed) {
    *failed = 1;
    int error = 0;
    Body *body = p->body;
    if (advance(p) != TOK_LPAREN) return syntax_error(p, &error, MSG_LEFT_PARENTHESIS_EXPECTED);
    if (advance(p) != TOK_X) return syntax_error(p, &error, MSG_X_EXPECTED);
    if (advance(p) != TOK_LBRACKET) return syntax_error(p, &error, MSG_LEFT_BRACKET_EXPECTED);
    advance(p);
    int ok = parse_parameter_size(p, &error, &body->x_size);
    if (error) return ok;
    if (advance(p) != TOK_RBRACKET) return syntax_error(p, &error, MSG_RIGHT_BRACKET_EXPECTED);
    if (advance(p) != TOK_COMMA) return syntax_error(p, &error, MSG_COMMA_EXPECTED);
    if (advance(p) != TOK_A) return syntax_error(p, &error, MSG_A_EXPECTED);
    if (advance(p) != TOK_LBRACKET) return syntax_error(p, &error, MSG_LEFT_BRACKET_EXPECTED);
    advance(p);
    ok = parse_parameter_size(p, &error, &body->a_size);
    if (error) return ok;
    if (advance(p) != TOK_RBRACKET) return syntax_error(p, &error, MSG_RIGHT_BRACKET_EXPECTED);
    if (advance(p) != TOK_RPAREN) return syntax_error(p, &error, MSG_RIGHT_PARENTHESIS_EXPECTED);
    if (advance(p) != TOK_LBRACE) return syntax_error(p, &error, MSG_LEFT_BRACE_EXPECTED);
    *failed = 0;
    return 1;
}

// declaration = "array" name "[" size "]" { "," name "[" size "]" } ";"
// Called on "array"; returns on the token after the ";". An error sets
// *failed, which no later declaration clears, and the rest of the
// declaration is skipped.
int parse_array_declaration(Parser *p, int *failed) {
    for (;;) {
        int item_failed = 0;
        if (!parse_declared_array(p, &item_failed)) return 0;
        if (item_failed) {
            *failed = 1;
            return 1;
        }
        if (advance(p) == TOK_COMMA) continue;
        if (p->token.kind == TOK_SEMICOLON) {
            advance(p);
            return 1;
        }
        if (!syntax_error(p, failed, MSG_SEMICOLON_EXPECTED)) return 0;
        while (p->token.kind != TOK_SEMICOLON && p->token.kind != TOK_END) advance(p);
        advance(p);
        return 1;
    }
}
