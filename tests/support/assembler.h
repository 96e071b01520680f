// A tiny assembler for compiled bodies, for tests only: bodies are written
// word by word, expressions in a postfix text such as "2 3 + sqrt". Every
// word gets the source position line 1, column = its index + 1, so an error
// position names the word that reported it.
//
// Postfix tokens: a number is a constant; "#N" the raw word N; "$k" the
// local scalar at offset k; the listing name of a fixed opcode ("+", "-u",
// "element", "array_ref", "call_body", "int", ...); a built-in name, which
// also emits the call-site number 1 before its opcode.
#pragma once
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>

#include "engine/code/body.h"
#include "engine/code/opcodes.h"

struct AsmBody {
    Body *body;

    AsmBody(int32_t x_size, int32_t a_size, int32_t locals = 0) : body(body_create()) {
        body->x_size = x_size;
        body->a_size = a_size;
        body->frame_size = x_size + a_size + locals;
    }
    ~AsmBody() { body_release(&body); }
    AsmBody(const AsmBody &) = delete;
    AsmBody &operator=(const AsmBody &) = delete;

    int32_t here() const { return body->code.count; }

    int32_t emit(int32_t word) {
        int32_t at = body->code.count;
        vector_append(&body->code, word);
        vector_append(&body->positions, 1);
        vector_append(&body->positions, at + 1);
        return at;
    }

    void patch(int32_t at, int32_t value) { body->code.items[at] = value; }

    int32_t constant(double value) {
        vector_append(&body->constants, value);
        return FIRST_CONSTANT_OPCODE + body->constants.count - 1;
    }

    // Emits a postfix expression; returns the index of its last word.
    int32_t expr(const std::string &postfix) {
        std::istringstream in(postfix);
        std::string token;
        while (in >> token) emit_token(token);
        return here() - 1;
    }

    // OP_RETURN of a postfix expression.
    void ret(const std::string &postfix) {
        emit(OP_RETURN);
        int32_t e = emit(0);
        patch(e, expr(postfix));
    }

    // OP_ARRAY_INIT of the local array at offset off with values, added to
    // the constants.
    void array_init(int32_t off, std::initializer_list<double> values) {
        emit(OP_ARRAY_INIT);
        emit(static_cast<int32_t>(values.size()));
        emit(off);
        emit(body->constants.count);
        for (double v : values) vector_append(&body->constants, v);
    }

    // OP_ASSIGN of a postfix expression to the scalar at local offset off.
    void assign(int32_t off, const std::string &postfix) {
        emit(OP_ASSIGN);
        emit(off);
        int32_t e = emit(0);
        patch(e, expr(postfix));
    }

    // Appends a callee (the assembler's body is copied) and raises the
    // reserve; returns its number.
    int32_t add_callee(const AsmBody &callee) {
        int32_t n = 0;
        for (BodyNode *node = body->callees.head; node; node = node->next) n++;
        bodies_append(&body->callees, body_copy(callee.body));
        int32_t need = callee.body->frame_size + callee.body->call_reserve;
        if (need > body->call_reserve) body->call_reserve = need;
        return n;
    }

private:
    void emit_token(const std::string &token) {
        if (token[0] == '#') {
            emit(std::atoi(token.c_str() + 1));
            return;
        }
        if (token[0] == '$') {
            emit(-(std::atoi(token.c_str() + 1) + 1));
            return;
        }
        for (int32_t op = 0; op < FIXED_OPCODE_COUNT; op++)
            if (token == OPCODE_INFO[op].text) {
                emit(op);
                return;
            }
        for (int32_t i = 0; i < BUILTIN_COUNT; i++)
            if (token == BuiltinTable[i].name) {
                emit(1);
                emit(FIRST_BUILTIN_OPCODE + i);
                return;
            }
        emit(constant(std::strtod(token.c_str(), nullptr)));
    }
};

// if (condition) r = 1 else r = 2; return r   with r at local offset 0.
inline void assemble_if_else(AsmBody *b, const char *condition) {
    int32_t s = b->emit(OP_IF_ELSE);
    b->emit(0);
    int32_t e = b->emit(0);
    b->patch(e, b->expr(condition));
    b->assign(0, "1");
    b->emit(OP_JUMP);
    int32_t j = b->emit(0);
    b->patch(s + 1, b->here());
    b->assign(0, "2");
    b->patch(j, b->here());
    b->ret("$0");
}
