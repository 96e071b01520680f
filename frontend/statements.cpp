// Statement lists and the statements of a block: scalar, element and
// whole-array assignments, "if" and "while". Statement code is prefix code
// run forwards; jump targets are back-patched once known. A failed
// statement is recorded once and skipped up to its ";", so that later
// errors of the body are found too.
#include <cstring>

#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "frontend/parse_state.h"

namespace {

int parse_if(Parser *p, int *failed);
int parse_while(Parser *p, int *failed);

// The current token must be ";"; it is consumed.
int end_statement(Parser *p, int *failed) {
    if (p->token.kind != TOK_SEMICOLON) return syntax_error(p, failed, MSG_SEMICOLON_EXPECTED);
    advance(p);
    return 1;
}

// An expression whose last word is stored at `end` once it is compiled.
int parse_expression_at(Parser *p, int *failed, int32_t end) {
    int32_t height = 0;
    int ok = parse_expression(p, failed, &height);
    if (!ok || *failed) return ok;
    note_expression_depth(p, height);
    patch(p, end, last_word(p));
    return 1;
}

// The same for a condition.
int parse_condition_at(Parser *p, int *failed, int32_t end) {
    int32_t height = 0;
    int ok = parse_condition(p, failed, &height);
    if (!ok || *failed) return ok;
    note_expression_depth(p, height);
    patch(p, end, last_word(p));
    return 1;
}

// assignment = name "=" expression ";"
// Called on the name of the scalar at local offset `offset`.
int parse_assignment(Parser *p, int *failed, int32_t offset) {
    if (advance(p) != TOK_EQUALS) return syntax_error(p, failed, MSG_ASSIGN_MARK_EXPECTED);
    const SourcePosition at = token_position(p);
    int32_t end = -1;
    if (emit(p, OP_ASSIGN, at) < 0 || emit(p, offset, at) < 0 || (end = emit(p, 0, at)) < 0) return 0;
    advance(p);
    int ok = parse_expression_at(p, failed, end);
    if (!ok || *failed) return ok;
    return end_statement(p, failed);
}

// element_assignment = name "[" expression "]" "=" expression ";"
// Called on the first token of the index.
int parse_element_assignment(Parser *p, int *failed, int32_t offset, int32_t size) {
    const SourcePosition at = token_position(p);
    int32_t index_end = -1;
    if (emit(p, OP_ASSIGN_ELEMENT, at) < 0 || emit(p, offset, at) < 0 || emit(p, size, at) < 0 ||
        (index_end = emit(p, 0, at)) < 0)
        return 0;
    int ok = parse_expression_at(p, failed, index_end);
    if (!ok || *failed) return ok;
    if (p->token.kind != TOK_RBRACKET) return syntax_error(p, failed, MSG_RIGHT_BRACKET_EXPECTED);
    if (advance(p) != TOK_EQUALS) return syntax_error(p, failed, MSG_ASSIGN_MARK_EXPECTED);
    advance(p);
    const int32_t value_end = emit(p, 0, token_position(p));
    if (value_end < 0) return 0;
    ok = parse_expression_at(p, failed, value_end);
    if (!ok || *failed) return ok;
    return end_statement(p, failed);
}

// value = [ "+" | "-" ] number. Leaves the current token on the number
// and its signed value in *value.
int parse_array_value(Parser *p, int *failed, double *value) {
    double sign = 1;
    if (p->token.kind == TOK_MINUS || p->token.kind == TOK_PLUS) {
        if (p->token.kind == TOK_MINUS) sign = -1;
        advance(p);
    }
    if (p->token.kind != TOK_NUMBER) return syntax_error(p, failed, MSG_REAL_NUMBER_EXPECTED);
    *value = sign * p->token.value;
    return 1;
}

// array_values = name "=" "[" value { "," value } "]" ";"
// with exactly as many values as the array has elements, which go to the
// constants as one run. Called on the token after "=".
int parse_array_values(Parser *p, int *failed, int32_t offset, int32_t size) {
    if (p->token.kind != TOK_LBRACKET) return syntax_error(p, failed, MSG_LEFT_BRACKET_EXPECTED);
    advance(p);
    RealVector *constants = &p->body->constants;
    double value = 0;
    int ok = parse_array_value(p, failed, &value);
    if (!ok || *failed) return ok;
    const SourcePosition at = token_position(p);
    if (emit(p, OP_ARRAY_INIT, at) < 0 || emit(p, size, at) < 0 || emit(p, offset, at) < 0 ||
        emit(p, constants->count, at) < 0 || !vector_append(constants, value))
        return 0;
    for (int32_t i = 1; i < size; i++) {
        if (advance(p) != TOK_COMMA) return syntax_error(p, failed, MSG_COMMA_EXPECTED);
        advance(p);
        ok = parse_array_value(p, failed, &value);
        if (!ok || *failed) return ok;
        if (!vector_append(constants, value)) return 0;
    }
    if (advance(p) != TOK_RBRACKET) return syntax_error(p, failed, MSG_RIGHT_BRACKET_EXPECTED);
    advance(p);
    return end_statement(p, failed);
}

// A statement that begins with a name: an assignment to an array, or to a
// scalar, which comes into existence here if it is new.
int parse_name_statement(Parser *p, int *failed) {
    int32_t offset = 0;
    int32_t size = 0;
    int32_t kind = 0;
    const bool known = symbols_find(&p->symbols, p->token.text, &offset, &size, &kind);
    if (known && kind == SYMBOL_ARRAY) {
        advance(p);
        if (p->token.kind == TOK_LBRACKET) {
            advance(p);
            return parse_element_assignment(p, failed, offset, size);
        }
        if (p->token.kind == TOK_EQUALS) {
            advance(p);
            return parse_array_values(p, failed, offset, size);
        }
        return syntax_error(p, failed, MSG_BRACKET_OR_ASSIGN_EXPECTED);
    }
    if (!known) {
        if (!frame_has_room(p, 1)) return syntax_error(p, failed, MSG_ARRAY_TOO_LARGE);
        offset = symbols_next_offset(&p->symbols);
        if (!symbols_add(&p->symbols, p->token.text, offset, 1, SYMBOL_SCALAR)) return 0;
        p->body->frame_size += 1;
    }
    return parse_assignment(p, failed, offset);
}

// After a failed statement: the rest of it is skipped up to its ";".
// Returns 1 when the list can go on after the ";", 0 at the end of the text.
int skip_statement(Parser *p) {
    advance(p);
    while (p->token.kind != TOK_SEMICOLON && p->token.kind != TOK_END) advance(p);
    if (p->token.kind == TOK_END) return 0;
    advance(p);
    return 1;
}

// if condition then statements [ else statements ] endif ;
int parse_if(Parser *p, int *failed) {
    NestingGuard nested(p);
    if (nested.too_deep()) return syntax_error(p, failed, MSG_TOO_DEEPLY_NESTED);
    const SourcePosition at = token_position(p);
    const int32_t s = emit(p, 0, at);
    if (s < 0 || emit(p, 0, at) < 0 || emit(p, 0, at) < 0) return 0;
    advance(p);
    int ok = parse_condition_at(p, failed, s + 2);
    if (!ok || *failed) return ok;
    if (p->token.kind != TOK_THEN) return syntax_error(p, failed, MSG_THEN_EXPECTED);
    advance(p);
    ok = parse_statements(p, failed);
    if (!ok || *failed) return ok;
    if (p->token.kind == TOK_ELSE) {
        const SourcePosition else_at = token_position(p);
        int32_t jump = -1;
        if (emit(p, OP_JUMP, else_at) < 0 || (jump = emit(p, 0, else_at)) < 0) return 0;
        patch(p, s, OP_IF_ELSE);
        patch(p, s + 1, next_word(p));
        advance(p);
        ok = parse_statements(p, failed);
        if (!ok || *failed) return ok;
        if (p->token.kind != TOK_ENDIF) return syntax_error(p, failed, MSG_ENDIF_EXPECTED);
        patch(p, jump, next_word(p));
    } else if (p->token.kind == TOK_ENDIF) {
        patch(p, s, OP_IF);
        patch(p, s + 1, next_word(p));
    } else {
        return syntax_error(p, failed, MSG_ELSE_OR_ENDIF_EXPECTED);
    }
    advance(p);
    return end_statement(p, failed);
}

// while condition loop statements endloop ;
int parse_while(Parser *p, int *failed) {
    NestingGuard nested(p);
    if (nested.too_deep()) return syntax_error(p, failed, MSG_TOO_DEEPLY_NESTED);
    const SourcePosition at = token_position(p);
    const int32_t start = emit(p, OP_WHILE, at);
    if (start < 0 || emit(p, 0, at) < 0 || emit(p, 0, at) < 0) return 0;
    advance(p);
    int ok = parse_condition_at(p, failed, start + 2);
    if (!ok || *failed) return ok;
    if (p->token.kind != TOK_LOOP) return syntax_error(p, failed, MSG_LOOP_EXPECTED);
    advance(p);
    ok = parse_statements(p, failed);
    if (!ok || *failed) return ok;
    const SourcePosition end_at = token_position(p);
    if (emit(p, OP_JUMP, end_at) < 0 || emit(p, start, end_at) < 0) return 0;
    patch(p, start + 1, next_word(p));
    if (p->token.kind != TOK_ENDLOOP) return syntax_error(p, failed, MSG_ENDLOOP_EXPECTED);
    advance(p);
    return end_statement(p, failed);
}

}  // namespace

// statements = { statement }, up to the first token that begins none
// (the caller decides whether it may stand there: "else", "endif",
// "endloop" or the body's own name for its final assignment).
int parse_statements(Parser *p, int *failed) {
    *failed = 0;
    for (;;) {
        int statement_failed = 0;
        int ok = 1;
        const int32_t kind = p->token.kind;
        if (kind == TOK_IF) {
            ok = parse_if(p, &statement_failed);
        } else if (kind == TOK_WHILE) {
            ok = parse_while(p, &statement_failed);
        } else if (kind == TOK_IDENT && std::strcmp(p->token.text, p->body->name) != 0) {
            ok = parse_name_statement(p, &statement_failed);
        } else {
            return 1;
        }
        if (!ok) return 0;
        if (statement_failed) {
            *failed = 1;
            if (!skip_statement(p)) return 1;
        }
    }
}
