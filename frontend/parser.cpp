// The file-level parse: a sequence of bodies, each a header and a block of
// declarations, statements and the final assignment. The first body with
// an error ends the file; memory running out anywhere ends it with nothing
// kept.
#include "frontend/parser.h"

#include <cstring>

#include "engine/code/body.h"
#include "engine/code/builtin_list.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "frontend/parse_state.h"

namespace {

// final = name "=" expression ";" "}"   with the body's own name
int parse_final_assignment(Parser *p, int *failed) {
    if (p->token.kind != TOK_IDENT || std::strcmp(p->token.text, p->body->name) != 0)
        return syntax_error(p, failed, MSG_BODY_NAME_EXPECTED);
    if (advance(p) != TOK_EQUALS) return syntax_error(p, failed, MSG_ASSIGN_MARK_EXPECTED);
    const SourcePosition at = token_position(p);
    int32_t end = -1;
    if (emit(p, OP_RETURN, at) < 0 || (end = emit(p, 0, at)) < 0) return 0;
    advance(p);
    int32_t height = 0;
    int ok = parse_expression(p, failed, &height);
    if (!ok || *failed) return ok;
    note_expression_depth(p, height);
    patch(p, end, last_word(p));
    if (p->token.kind != TOK_SEMICOLON) return syntax_error(p, failed, MSG_SEMICOLON_EXPECTED);
    ok = 1;
    if (advance(p) != TOK_RBRACE) ok = syntax_error(p, failed, MSG_RIGHT_BRACE_EXPECTED);
    advance(p);
    return ok;
}

// block = "{" { declaration } statements final
// Called on "{"; returns on the token after "}". *failed is set when any
// part of the block failed.
int parse_block(Parser *p, int *failed) {
    symbols_clear(&p->symbols);
    int declarations_failed = 0;
    int statements_failed = 0;
    int final_failed = 0;
    advance(p);
    int ok = 1;
    while (ok && p->token.kind == TOK_ARRAY) ok = parse_array_declaration(p, &declarations_failed);
    if (ok) ok = parse_statements(p, &statements_failed);
    if (ok) ok = parse_final_assignment(p, &final_failed);
    symbols_free(&p->symbols);
    *failed = declarations_failed || statements_failed || final_failed;
    return ok;
}

char *copy_name(const char *name, int32_t length) {
    char *copy = static_cast<char *>(kv_malloc(static_cast<size_t>(length) + 1));
    if (copy) std::memcpy(copy, name, static_cast<size_t>(length) + 1);
    return copy;
}

bool has_body(const BodyList *bodies, const char *name) {
    for (const BodyNode *node = bodies->head; node; node = node->next)
        if (std::strcmp(node->body->name, name) == 0) return true;
    return false;
}

// body = name header block, into p->body.
int parse_body(Parser *p, const BodyList *bodies, int *failed) {
    if (p->token.kind != TOK_IDENT) return syntax_error(p, failed, MSG_BODY_NAME_EXPECTED);
    if (has_body(bodies, p->token.text)) return syntax_error(p, failed, MSG_BODY_NAME_NOT_UNIQUE);
    p->body->name = copy_name(p->token.text, p->token.length);
    if (!p->body->name) return 0;
    int ok = parse_header(p, failed);
    if (!ok || *failed) return ok;
    return parse_block(p, failed);
}

// file = { body } end. Returns 0 when memory ran out.
int parse_bodies(Parser *p, BodyList *bodies) {
    while (p->token.kind != TOK_END) {
        p->body = body_create();
        if (!p->body) return 0;
        int failed = 0;
        if (!parse_body(p, bodies, &failed)) return 0;
        if (failed) {
            body_release(&p->body);
            bodies_release(bodies);
            return 1;
        }
        if (!bodies_append(bodies, p->body)) return 0;
        p->body = nullptr;
    }
    return 1;
}

}  // namespace

int parse_file(const char *text, BodyList *bodies, ErrorList *errors, const BodyList *library,
               const BuiltinEntry *builtins) {
    bodies_reset(bodies);
    errors_reset(errors);
    current_bodies = bodies;
    library_bodies = library;

    Parser p{};
    p.text = text;
    p.token.pos = 0;
    p.token.next_line = 1;
    p.token.next_column = 1;
    p.body = nullptr;
    p.errors = errors;
    p.builtins = builtins;
    symbols_clear(&p.symbols);
    advance(&p);
    if (parse_bodies(&p, bodies)) return 1;
    body_release(&p.body);
    symbols_free(&p.symbols);
    bodies_release(bodies);
    errors_release(errors);
    return 0;
}
