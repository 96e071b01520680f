// Compiling Korvatel text in tests: the parse's result, its bodies and its
// errors, with short forms for the tables of the front end's tests (code
// words of a body, the first error as "message @line:column").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/code/body.h"
#include "engine/code/opcodes.h"
#include "frontend/parser.h"

// The code word of constant k and of the local scalar at offset off.
inline int32_t C(int32_t k) { return FIRST_CONSTANT_OPCODE + k; }
inline int32_t V(int32_t off) { return -(off + 1); }

struct Compiled {
    int result = 0;
    BodyList bodies{};
    ErrorList errors{};

    explicit Compiled(const std::string &text, const BodyList *library = nullptr,
                      const BuiltinEntry *builtins = BuiltinTable) {
        result = parse_file(text.c_str(), &bodies, &errors, library, builtins);
    }
    ~Compiled() {
        bodies_release(&bodies);
        errors_release(&errors);
    }
    Compiled(const Compiled &) = delete;
    Compiled &operator=(const Compiled &) = delete;

    // Body k in file order, or none.
    const Body *body(int32_t k = 0) const { return find_callee(&bodies, k); }
    const Body *last() const { return bodies.tail ? bodies.tail->body : nullptr; }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const BodyNode *n = bodies.head; n; n = n->next) out.push_back(n->body->name);
        return out;
    }

    // Every error as "message @line:column", in order.
    std::vector<std::string> error_texts() const {
        std::vector<std::string> out;
        for (const ErrorEntry *e = errors.head; e; e = e->next)
            out.push_back(std::string(e->message) + " @" + std::to_string(e->line) + ":" + std::to_string(e->column));
        return out;
    }

    std::string first_error() const {
        std::vector<std::string> all = error_texts();
        return all.empty() ? std::string("none") : all[0];
    }
};

inline std::vector<int32_t> code_words(const Body *body) {
    if (!body) return {};
    return std::vector<int32_t>(body->code.items, body->code.items + body->code.count);
}

inline std::vector<double> constants_of(const Body *body) {
    return std::vector<double>(body->constants.items, body->constants.items + body->constants.count);
}

// "line:column" of code word i.
inline std::string position_of(const Body *body, int32_t i) {
    return std::to_string(body->positions.items[2 * i]) + ":" + std::to_string(body->positions.items[2 * i + 1]);
}

// A body f(x[3], a[2]) with the given block contents and final expression,
// all on line 1.
inline std::string body_text(const std::string &statements, const std::string &final_expression = "1") {
    return "f(x[3], a[2]) { " + statements + " f = " + final_expression + "; }";
}

// The built-in table with sqrt taking a string, for the tests of string
// arguments, which no row takes.
inline std::vector<BuiltinEntry> rows_with_string_sqrt() {
    std::vector<BuiltinEntry> rows(BuiltinTable, BuiltinTable + BUILTIN_COUNT + 1);
    rows[BI_SQRT].arg_kinds[0] = ARG_STRING;
    return rows;
}

// Bodies b0 .. b<count - 1> of one coordinate, each from b2 on calling the
// two before it, so that the copies of callees grow like the Fibonacci
// numbers (b<k>'s value is the (k + 2)-th of 1, 1, 2, 3, ...).
inline std::string bodies_calling_the_two_before(int count) {
    std::string text = "b0(x[1], a[0]) { b0 = 1; }\nb1(x[1], a[0]) { b1 = 2; }\n";
    for (int k = 2; k < count; k++) {
        const std::string n = std::to_string(k);
        text += "b" + n + "(x[1], a[0]) { b" + n + " = b" + std::to_string(k - 1) + "(x, a) + b" +
                std::to_string(k - 2) + "(x, a); }\n";
    }
    return text;
}

// The first error of a text, "none" when it compiles.
inline std::string first_error(const std::string &text) { return Compiled(text).first_error(); }

// The code of the first body of a text; empty when it does not compile.
inline std::vector<int32_t> compiled_code(const std::string &text) {
    Compiled c(text);
    return code_words(c.body());
}

// "message @line:column" with the position of the n-th occurrence (from 1)
// of needle in text, for tables that name the token an error is at.
inline std::string error_at(const std::string &text, const std::string &message, const std::string &needle, int n = 1) {
    size_t at = std::string::npos;
    for (int i = 0; i < n; i++) at = text.find(needle, at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) return "needle not found: " + needle;
    int line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < at; i++)
        if (text[i] == '\n') {
            line++;
            line_start = i + 1;
        }
    return message + " @" + std::to_string(line) + ":" + std::to_string(at - line_start + 1);
}

// One row of an error table: text, expected first message, and the token
// (n-th occurrence of needle) it is reported at.
struct ErrorCase {
    std::string text;
    const char *message;
    std::string needle;
    int n = 1;
};

inline void expect_first_errors(const std::vector<ErrorCase> &cases) {
    for (const ErrorCase &c : cases) {
        Compiled compiled(c.text);
        EXPECT_EQ(compiled.result, 1) << c.text;
        EXPECT_EQ(compiled.first_error(), error_at(c.text, c.message, c.needle, c.n)) << c.text;
        EXPECT_EQ(compiled.bodies.head, nullptr) << c.text;
    }
}
