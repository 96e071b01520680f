// Expressions and conditions, compiled to postfix code: one rule per
// precedence level, then primaries, element reads and the calls of
// built-ins and of other bodies. Every rule also gives the depth of the
// tree it compiled, the evaluator's recursion when it runs that code.
#include <cstring>

#include "engine/code/builtin_list.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "frontend/parse_state.h"
#include "frontend/parser.h"

namespace {

using Rule = int (*)(Parser *p, int *failed, int32_t *height);

struct InfixOperator {
    int32_t token;
    int32_t opcode;
};

// A level of left-associative infix operators of equal precedence.
struct InfixLevel {
    Rule operand;
    const InfixOperator *operators;
    int32_t count;
};

int parse_relation(Parser *p, int *failed, int32_t *height);
int parse_condition_operand(Parser *p, int *failed, int32_t *height);
int parse_term(Parser *p, int *failed, int32_t *height);
int parse_power(Parser *p, int *failed, int32_t *height);
int parse_primary(Parser *p, int *failed, int32_t *height);

constexpr InfixOperator CONDITION_OPERATORS[] = {{TOK_AND, OP_AND}, {TOK_OR, OP_OR}};
constexpr InfixOperator RELATION_OPERATORS[] = {
    {TOK_EQUALS, OP_EQ},     {TOK_NOT_EQUAL, OP_NE}, {TOK_LESS, OP_LT},
    {TOK_LESS_EQUAL, OP_LE}, {TOK_GREATER, OP_GT},   {TOK_GREATER_EQUAL, OP_GE},
};
constexpr InfixOperator ADDITIVE_OPERATORS[] = {
    {TOK_PLUS, OP_ADD},
    {TOK_MINUS, OP_SUB},
    {TOK_AMPERSAND, OP_INTERSECT},
    {TOK_BAR, OP_UNION},
    {TOK_BACKSLASH, OP_DIFFERENCE},
    {TOK_AT, OP_INTERSECT_AT},
};
constexpr InfixOperator MULTIPLICATIVE_OPERATORS[] = {{TOK_STAR, OP_MUL}, {TOK_SLASH, OP_DIV}};
constexpr InfixOperator POWER_OPERATORS[] = {{TOK_CARET, OP_POW}};

template <size_t N>
constexpr InfixLevel make_level(Rule operand, const InfixOperator (&operators)[N]) {
    return InfixLevel{operand, operators, static_cast<int32_t>(N)};
}

constexpr InfixLevel CONDITION_LEVEL = make_level(parse_relation, CONDITION_OPERATORS);
constexpr InfixLevel RELATION_LEVEL = make_level(parse_condition_operand, RELATION_OPERATORS);
constexpr InfixLevel ADDITIVE_LEVEL = make_level(parse_term, ADDITIVE_OPERATORS);
constexpr InfixLevel MULTIPLICATIVE_LEVEL = make_level(parse_power, MULTIPLICATIVE_OPERATORS);
constexpr InfixLevel POWER_LEVEL = make_level(parse_primary, POWER_OPERATORS);

int32_t infix_opcode(const InfixLevel &level, int32_t kind) {
    for (int32_t i = 0; i < level.count; i++)
        if (level.operators[i].token == kind) return level.operators[i].opcode;
    return -1;
}

// An operator node of the given tree depth is about to be emitted at `at`;
// a tree deeper than the evaluator may recurse is rejected there.
int check_depth(Parser *p, int *failed, int32_t height, SourcePosition at) {
    if (height > MAX_NESTING_DEPTH) return syntax_error_at(p, failed, MSG_TOO_DEEPLY_NESTED, at);
    return 1;
}

int emit_operator(Parser *p, int *failed, int32_t opcode, int32_t height, SourcePosition at) {
    int ok = check_depth(p, failed, height, at);
    if (*failed) return ok;
    return emit(p, opcode, at) >= 0;
}

int32_t deeper(int32_t a, int32_t b) { return a > b ? a : b; }

// operand { operator operand }, each operator appended after its right
// operand, so that p - q - r is (p - q) - r.
int parse_infix(Parser *p, int *failed, int32_t *height, const InfixLevel &level) {
    *failed = 0;
    int ok = level.operand(p, failed, height);
    while (ok && !*failed) {
        const int32_t opcode = infix_opcode(level, p->token.kind);
        if (opcode < 0) return 1;
        const SourcePosition at = token_position(p);
        advance(p);
        int32_t right = 0;
        {
            OperandGuard operand(p);
            ok = level.operand(p, failed, &right);
        }
        if (!ok || *failed) return ok;
        *height = 1 + deeper(*height, right);
        ok = emit_operator(p, failed, opcode, *height, at);
    }
    return ok;
}

// ")" closing a parenthesis.
int close_parenthesis(Parser *p, int *failed) {
    if (p->token.kind != TOK_RPAREN) return syntax_error(p, failed, MSG_RIGHT_PARENTHESIS_EXPECTED);
    advance(p);
    return 1;
}

// relation = condition_operand { ("=" | "/=" | "<" | "<=" | ">" | ">=") condition_operand }
int parse_relation(Parser *p, int *failed, int32_t *height) { return parse_infix(p, failed, height, RELATION_LEVEL); }

// condition_operand = "(" condition ")" | "not" condition_operand | expression
int parse_condition_operand(Parser *p, int *failed, int32_t *height) {
    *failed = 0;
    if (p->token.kind != TOK_LPAREN && p->token.kind != TOK_NOT) return parse_expression(p, failed, height);
    NestingGuard nested(p);
    if (nested.too_deep()) return syntax_error(p, failed, MSG_TOO_DEEPLY_NESTED);
    const SourcePosition at = token_position(p);
    if (p->token.kind == TOK_LPAREN) {
        advance(p);
        int ok = parse_condition(p, failed, height);
        if (!ok || *failed) return ok;
        return close_parenthesis(p, failed);
    }
    advance(p);
    OperandGuard operand(p);
    int ok = parse_condition_operand(p, failed, height);
    if (!ok || *failed) return ok;
    *height += 1;
    return emit_operator(p, failed, OP_NOT, *height, at);
}

// term = power { ("*" | "/") power }
int parse_term(Parser *p, int *failed, int32_t *height) { return parse_infix(p, failed, height, MULTIPLICATIVE_LEVEL); }

// power = primary { "^" primary }
int parse_power(Parser *p, int *failed, int32_t *height) { return parse_infix(p, failed, height, POWER_LEVEL); }

// The size and base slot of x, a or a local array named by the current
// token; 0 when it names none of them.
int array_at_token(const Parser *p, int32_t *size, int32_t *base) {
    const Body *body = p->body;
    if (p->token.kind == TOK_X) {
        *size = body->x_size;
        *base = 0;
        return 1;
    }
    if (p->token.kind == TOK_A) {
        *size = body->a_size;
        *base = body->x_size;
        return 1;
    }
    int32_t offset = 0;
    int32_t kind = 0;
    if (p->token.kind == TOK_IDENT && symbols_find(&p->symbols, p->token.text, &offset, size, &kind) &&
        kind == SYMBOL_ARRAY) {
        *base = body->x_size + body->a_size + offset;
        return 1;
    }
    return 0;
}

// A whole array passed to a call: x, a or the name of a local array, at the
// current token (not consumed).
int array_argument(Parser *p, int *failed, int32_t *size, int32_t *base) {
    if (array_at_token(p, size, base)) return 1;
    if (p->token.kind == TOK_IDENT) return syntax_error(p, failed, MSG_ONLY_ARRAY_NAME);
    return syntax_error(p, failed, MSG_ERROR_IN_ARGUMENT);
}

// element = ("x" | "a" | array) "[" expression "]"
[[gnu::noinline]] int parse_element(Parser *p, int *failed, int32_t *height, int32_t size, int32_t base) {
    NestingGuard nested(p);
    if (nested.too_deep()) return syntax_error(p, failed, MSG_TOO_DEEPLY_NESTED);
    const SourcePosition at = token_position(p);
    if (advance(p) != TOK_LBRACKET) return syntax_error(p, failed, MSG_LEFT_BRACKET_EXPECTED);
    const int32_t mark = next_word(p) - 1;
    advance(p);
    OperandGuard operand(p);
    int ok = parse_expression(p, failed, height);
    if (!ok || *failed) return ok;
    if (p->token.kind != TOK_RBRACKET) return syntax_error(p, failed, MSG_RIGHT_BRACKET_EXPECTED);
    *height += 1;
    ok = check_depth(p, failed, *height, at);
    if (!ok || *failed) return ok;
    if (emit(p, size, at) < 0 || emit(p, base, at) < 0 || emit(p, mark, at) < 0 || emit(p, OP_ELEMENT, at) < 0)
        return 0;
    advance(p);
    return 1;
}

// One argument of a built-in by its kind; leaves its depth in *height.
int parse_builtin_argument(Parser *p, int *failed, int32_t kind, int32_t *height) {
    const SourcePosition at = token_position(p);
    *height = 1;
    switch (static_cast<ArgKind>(kind)) {
        case ARG_SCALAR: return parse_expression(p, failed, height);
        case ARG_STRING: {
            if (p->token.kind != TOK_STRING) return syntax_error(p, failed, MSG_ERROR_IN_ARGUMENT);
            if (!strings_append(&p->body->strings, p->token.text)) return 0;
            if (emit(p, p->body->strings.count - 1, at) < 0 || emit(p, OP_INT_LITERAL, at) < 0) return 0;
            advance(p);
            return 1;
        }
        case ARG_ARRAY: {
            int32_t size = 0;
            int32_t base = 0;
            int ok = array_argument(p, failed, &size, &base);
            if (!ok || *failed) return ok;
            if (emit(p, size, at) < 0 || emit(p, base, at) < 0 || emit(p, OP_ARRAY_REF, at) < 0) return 0;
            advance(p);
            return 1;
        }
    }
    return syntax_error(p, failed, MSG_ERROR_IN_ARGUMENT);
}

// builtin_call = builtin "(" argument { "," argument } ")"
[[gnu::noinline]] int parse_builtin_call(Parser *p, int *failed, int32_t *height) {
    NestingGuard nested(p);
    if (nested.too_deep()) return syntax_error(p, failed, MSG_TOO_DEEPLY_NESTED);
    const int32_t index = p->token.builtin_index;
    const BuiltinEntry &entry = p->builtins[index];
    const SourcePosition at = token_position(p);
    if (advance(p) != TOK_LPAREN) return syntax_error(p, failed, MSG_LEFT_PARENTHESIS_EXPECTED);
    advance(p);
    OperandGuard operand(p);
    int32_t arguments = 0;
    for (int32_t k = 0; k < entry.arg_count; k++) {
        int32_t argument = 0;
        int ok = parse_builtin_argument(p, failed, entry.arg_kinds[k], &argument);
        if (!ok || *failed) return ok;
        arguments = deeper(arguments, argument);
        if (k + 1 < entry.arg_count) {
            if (p->token.kind != TOK_COMMA) return syntax_error(p, failed, MSG_COMMA_EXPECTED);
            advance(p);
        }
    }
    if (p->token.kind != TOK_RPAREN) return syntax_error(p, failed, MSG_RIGHT_PARENTHESIS_EXPECTED);
    *height = 1 + arguments;
    int ok = check_depth(p, failed, *height, at);
    if (!ok || *failed) return ok;
    const int32_t call_site = ++p->call_sites[index];
    if (emit(p, call_site, at) < 0 || emit(p, FIRST_BUILTIN_OPCODE + index, at) < 0) return 0;
    advance(p);
    return 1;
}

const Body *find_body(const BodyList *list, const char *name, int32_t *place) {
    int32_t n = 0;
    for (const BodyNode *node = list ? list->head : nullptr; node; node = node->next, n++)
        if (node->body->name && std::strcmp(node->body->name, name) == 0) {
            *place = n;
            return node->body;
        }
    return nullptr;
}

int32_t list_length(const BodyList *list) {
    int32_t n = 0;
    for (const BodyNode *node = list->head; node; node = node->next) n++;
    return n;
}

// The 32-bit words a copy of body allocates, with the copies it holds,
// counted until they pass `limit`: its code and positions, constants,
// strings, name and record. A small body carries far more than its code,
// so counting its code alone would let small copies grow many times
// larger than the bound.
int64_t copy_words(const Body *body, int64_t limit) {
    const int64_t bytes = int64_t{body->code.capacity} * 4 + int64_t{body->positions.capacity} * 4 +
                          int64_t{body->constants.capacity} * 8 + body->strings.size +
                          static_cast<int64_t>(std::strlen(body->name) + 1 + sizeof(Body) + sizeof(BodyNode));
    int64_t words = (bytes + 3) / 4;
    for (const BodyNode *node = body->callees.head; node && words <= limit; node = node->next)
        words += copy_words(node->body, limit - words);
    return words;
}

// Appends a copy of callee to the body's callees. Fails like an allocation
// when the copies of this parse would pass their bound.
int copy_callee(Parser *p, const Body *callee) {
    const int64_t room = MAX_COPIED_WORDS - p->copied_words;
    const int64_t words = copy_words(callee, room);
    if (words > room) return 0;
    Body *copy = body_copy(callee);
    if (!copy) return 0;
    if (!bodies_append(&p->body->callees, copy)) {
        body_release(&copy);
        return 0;
    }
    p->copied_words += words;
    return 1;
}

// The argument at the current token, which must be an array of `expected`
// elements; its base slot goes to *base and its position to *at.
int body_argument(Parser *p, int *failed, int32_t expected, int32_t *base, SourcePosition *at) {
    int32_t size = 0;
    *at = token_position(p);
    int ok = array_argument(p, failed, &size, base);
    if (!ok || *failed) return ok;
    if (size != expected) return syntax_error(p, failed, MSG_WRONG_ITEM_COUNT);
    advance(p);
    return 1;
}

// body_call = name "(" array "," array ")"
// The callee is looked up among this body's copies, then the bodies
// completed earlier in the file, then the library's; the two arrays must
// have the sizes of the callee's x and a.
[[gnu::noinline]] int parse_body_call(Parser *p, int *failed, int32_t *height) {
    Body *body = p->body;
    const SourcePosition at = token_position(p);
    int32_t place = -1;
    const Body *callee = find_body(&body->callees, p->token.text, &place);
    if (!callee) {
        int32_t unused = 0;
        callee = find_body(current_bodies, p->token.text, &unused);
        if (!callee) callee = find_body(library_bodies, p->token.text, &unused);
        if (!callee) return syntax_error(p, failed, MSG_UNASSIGNED_IDENTIFIER);
    }
    if (advance(p) != TOK_LPAREN) return syntax_error(p, failed, MSG_LEFT_PARENTHESIS_EXPECTED);
    advance(p);
    int32_t xbase = 0;
    int32_t abase = 0;
    SourcePosition x_at{};
    SourcePosition a_at{};
    int ok = body_argument(p, failed, callee->x_size, &xbase, &x_at);
    if (!ok || *failed) return ok;
    if (p->token.kind != TOK_COMMA) return syntax_error(p, failed, MSG_COMMA_EXPECTED);
    advance(p);
    ok = body_argument(p, failed, callee->a_size, &abase, &a_at);
    if (!ok || *failed) return ok;
    if (p->token.kind != TOK_RPAREN) return syntax_error(p, failed, MSG_RIGHT_PARENTHESIS_EXPECTED);
    // The callee's frame and the frames of its own calls go after this
    // body's frame while it runs.
    const int64_t need = int64_t{callee->frame_size} + callee->call_reserve;
    const int32_t reserve = need > body->call_reserve ? static_cast<int32_t>(need) : body->call_reserve;
    if (need > MAX_FRAME_SLOTS || int64_t{body->frame_size} + reserve > MAX_FRAME_SLOTS)
        return syntax_error_at(p, failed, MSG_ARRAY_TOO_LARGE, at);
    // The evaluator goes on recursing inside the callee, below the
    // operators that will enclose this call.
    *height = 1 + callee->depth;
    ok = check_depth(p, failed, p->enclosing + *height, at);
    if (!ok || *failed) return ok;
    if (place < 0) {
        place = list_length(&body->callees);
        if (!copy_callee(p, callee)) return 0;
    }
    body->call_reserve = reserve;
    if (emit(p, abase, a_at) < 0 || emit(p, xbase, x_at) < 0 || emit(p, place, at) < 0 || emit(p, OP_CALL_BODY, at) < 0)
        return 0;
    advance(p);
    return 1;
}

// A local scalar or a call of another body.
int parse_name(Parser *p, int *failed, int32_t *height) {
    int32_t offset = 0;
    int32_t size = 0;
    int32_t kind = 0;
    if (!symbols_find(&p->symbols, p->token.text, &offset, &size, &kind)) return parse_body_call(p, failed, height);
    if (kind == SYMBOL_ARRAY) return parse_element(p, failed, height, size, p->body->x_size + p->body->a_size + offset);
    *height = 1;
    if (emit(p, -(offset + 1), token_position(p)) < 0) return 0;
    advance(p);
    return 1;
}

[[gnu::noinline]] int parse_number(Parser *p, int32_t *height) {
    RealVector *constants = &p->body->constants;
    if (!vector_append(constants, p->token.value)) return 0;
    *height = 1;
    if (emit(p, FIRST_CONSTANT_OPCODE + constants->count - 1, token_position(p)) < 0) return 0;
    advance(p);
    return 1;
}

int32_t sign_opcode(int32_t kind) {
    if (kind == TOK_PLUS) return OP_PLUS;
    if (kind == TOK_MINUS) return OP_NEGATE;
    if (kind == TOK_TILDE) return OP_COMPLEMENT;
    return -1;
}

// "(" expression ")" or a sign and its primary.
[[gnu::noinline]] int parse_nested_primary(Parser *p, int *failed, int32_t *height) {
    NestingGuard nested(p);
    if (nested.too_deep()) return syntax_error(p, failed, MSG_TOO_DEEPLY_NESTED);
    const SourcePosition at = token_position(p);
    const int32_t opcode = sign_opcode(p->token.kind);
    advance(p);
    if (opcode < 0) {
        int ok = parse_expression(p, failed, height);
        if (!ok || *failed) return ok;
        return close_parenthesis(p, failed);
    }
    OperandGuard operand(p);
    int ok = parse_primary(p, failed, height);
    if (!ok || *failed) return ok;
    *height += 1;
    return emit_operator(p, failed, opcode, *height, at);
}

// primary = "(" expression ")" | ("+" | "-" | "~") primary | number
//         | element | scalar | builtin_call | body_call
int parse_primary(Parser *p, int *failed, int32_t *height) {
    *failed = 0;
    const int32_t kind = p->token.kind;
    if (kind == TOK_LPAREN || sign_opcode(kind) >= 0) return parse_nested_primary(p, failed, height);
    if (kind == TOK_NUMBER) return parse_number(p, height);
    if (kind == TOK_X || kind == TOK_A) {
        int32_t size = 0;
        int32_t base = 0;
        array_at_token(p, &size, &base);
        return parse_element(p, failed, height, size, base);
    }
    if (kind == TOK_IDENT) return parse_name(p, failed, height);
    if (kind == TOK_BUILTIN) return parse_builtin_call(p, failed, height);
    return syntax_error(p, failed, MSG_EXPRESSION_EXPECTED);
}

}  // namespace

// condition = relation { ("and" | "or") relation }
int parse_condition(Parser *p, int *failed, int32_t *height) { return parse_infix(p, failed, height, CONDITION_LEVEL); }

// expression = term { ("+" | "-" | "&" | "|" | "\" | "@") term }
int parse_expression(Parser *p, int *failed, int32_t *height) { return parse_infix(p, failed, height, ADDITIVE_LEVEL); }
