// Statements: every form with its code layout and jump targets, their
// errors at their tokens, recovery after a failed statement, the bound on
// nested "if" and "while". What the compiled statements compute is tested
// with the executor (tests/engine/reference/executor_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/code/messages.h"
#include "support/compile.h"

namespace {

// f(x[3], a[2]): locals start at slot 5.
TEST(Statements, Assignments) {
    struct Case {
        const char *statements;
        std::vector<int32_t> code;  // up to the final OP_RETURN
    } cases[] = {
        {"r = 1;", {OP_ASSIGN, 0, 3, C(0)}},
        {"r = 1; s = r * 2; r = s;",
         {OP_ASSIGN, 0, 3, C(0), OP_ASSIGN, 1, 9, V(0), C(1), OP_MUL, OP_ASSIGN, 0, 13, V(1)}},
        {"r = r + 1;", {OP_ASSIGN, 0, 5, V(0), C(0), OP_ADD}},
        {"array c[3]; c[2] = 5;", {OP_ASSIGN_ELEMENT, 0, 3, 4, C(0), 6, C(1)}},
        {"array c[3]; c[x[1] + 1] = -2;",
         {OP_ASSIGN_ELEMENT, 0, 3, 10, C(0), 3, 0, 3, OP_ELEMENT, C(1), OP_ADD, 13, C(2), OP_NEGATE}},
        {"array c[3]; c = [1, -2, +3];", {OP_ARRAY_INIT, 3, 0, 0}},
        {"array c[1], d[2]; r = 1; d = [4, 5];", {OP_ASSIGN, 3, 3, C(0), OP_ARRAY_INIT, 2, 1, 1}},
    };
    for (const Case &c : cases) {
        Compiled compiled(body_text(c.statements));
        ASSERT_EQ(compiled.first_error(), "none") << c.statements;
        std::vector<int32_t> code = code_words(compiled.body());
        code.resize(code.size() - 3);  // OP_RETURN, e, const(1)
        EXPECT_EQ(code, c.code) << c.statements;
    }
    Compiled values(body_text("array c[3]; c = [1, -2, +3.5];"));
    EXPECT_EQ(constants_of(values.body()), (std::vector<double>{1, -2, 3.5, 1}));
    EXPECT_EQ(values.body()->frame_size, 5 + 3);
    Compiled scalars(body_text("r = 1; s = 2; r = 3;"));
    EXPECT_EQ(scalars.body()->frame_size, 5 + 2);
}

TEST(Statements, StatementPositions) {
    Compiled c("f(x[1], a[0]) {\n array c[2];\n r = 1;\n c[1] = r;\n c = [-7, 8];\n f = 1; }");
    ASSERT_EQ(c.first_error(), "none");
    const Body *body = c.body();
    EXPECT_EQ(position_of(body, 0), "3:4");  // OP_ASSIGN at "="
    EXPECT_EQ(position_of(body, 2), "3:4");
    EXPECT_EQ(position_of(body, 4), "4:4");   // OP_ASSIGN_ELEMENT at the index
    EXPECT_EQ(position_of(body, 7), "4:4");   // e1 too
    EXPECT_EQ(position_of(body, 9), "4:9");   // e2 at the value
    EXPECT_EQ(position_of(body, 11), "5:8");  // OP_ARRAY_INIT at its first number
}

// The words of "if"/"while" statements and where their jumps lead.
TEST(Statements, IfAndWhileLayout) {
    // p = p; makes the scalar p at offset 0 (4 words); the statement under
    // test starts at word 4.
    struct Case {
        const char *statement;
        std::vector<int32_t> code;  // from word 4 up to the final OP_RETURN
    } cases[] = {
        {"if p > 0 then endif;", {OP_IF, 10, 9, V(0), C(0), OP_GT}},
        {"if p then q = 1; endif;", {OP_IF, 12, 7, V(0), OP_ASSIGN, 1, 11, C(0)}},
        {"if p then q = 1; else q = 2; endif;",
         {OP_IF_ELSE, 14, 7, V(0), OP_ASSIGN, 1, 11, C(0), OP_JUMP, 18, OP_ASSIGN, 1, 17, C(1)}},
        {"if p then else endif;", {OP_IF_ELSE, 10, 7, V(0), OP_JUMP, 10}},
        {"while p > 0 loop endloop;", {OP_WHILE, 12, 9, V(0), C(0), OP_GT, OP_JUMP, 4}},
        {"while p loop p = p - 1; endloop;", {OP_WHILE, 16, 7, V(0), OP_ASSIGN, 0, 13, V(0), C(0), OP_SUB, OP_JUMP, 4}},
        {"while p loop if p then p = 0; endif; endloop;",
         {OP_WHILE, 18, 7, V(0), OP_IF, 16, 11, V(0), OP_ASSIGN, 0, 15, C(0), OP_JUMP, 4}},
    };
    for (const Case &c : cases) {
        Compiled compiled(body_text(std::string("p = p; ") + c.statement));
        ASSERT_EQ(compiled.first_error(), "none") << c.statement;
        std::vector<int32_t> code = code_words(compiled.body());
        std::vector<int32_t> tail(code.begin() + 4, code.end() - 3);
        EXPECT_EQ(tail, c.code) << c.statement;
    }
    // The positions: "if" words at "if", the jump at "else"; the loop's
    // closing jump at the token that ended the loop body.
    Compiled positions(
        "f(x[1], a[0]) { p = 1;\nif p then\n q = 1;\nelse\n q = 2;\nendif;\nwhile p loop\n p = 0;\nendloop; f = 1; }");
    ASSERT_EQ(positions.first_error(), "none");
    const Body *body = positions.body();
    EXPECT_EQ(position_of(body, 4), "2:1");
    EXPECT_EQ(position_of(body, 6), "2:1");
    EXPECT_EQ(position_of(body, 12), "4:1");  // OP_JUMP at "else"
    EXPECT_EQ(position_of(body, 18), "7:1");  // OP_WHILE
    const int32_t jump = body->code.items[18 + 1] - 2;
    EXPECT_EQ(body->code.items[jump], OP_JUMP);
    EXPECT_EQ(position_of(body, jump), "9:1");  // at "endloop"
}

TEST(Statements, Errors) {
    const std::string arrays = "array c[3]; p = 1;";
    expect_first_errors({
        {body_text("r 1;"), MSG_ASSIGN_MARK_EXPECTED, "1;"},
        {body_text("r = 1"), MSG_SEMICOLON_EXPECTED, "f ="},
        {body_text("s[1] = 2;"), MSG_ASSIGN_MARK_EXPECTED, "[1]"},
        {body_text(arrays + " c = 5;"), MSG_LEFT_BRACKET_EXPECTED, "5"},
        {body_text(arrays + " c + 1;"), MSG_BRACKET_OR_ASSIGN_EXPECTED, "+"},
        {body_text(arrays + " c = [1, 2];"), MSG_COMMA_EXPECTED, "]; f"},
        {body_text(arrays + " c = [1, 2, 3, 4];"), MSG_RIGHT_BRACKET_EXPECTED, ", 4"},
        {body_text(arrays + " c = [1, p, 3];"), MSG_REAL_NUMBER_EXPECTED, "p, 3"},
        {body_text(arrays + " c = [- -1, 2, 3];"), MSG_REAL_NUMBER_EXPECTED, "-1"},
        {body_text(arrays + " c = [1, 2, 3]"), MSG_SEMICOLON_EXPECTED, "f ="},
        {body_text(arrays + " c[1 = 2;"), MSG_RIGHT_BRACKET_EXPECTED, "= 2"},
        {body_text(arrays + " c[1] 2;"), MSG_ASSIGN_MARK_EXPECTED, "2;"},
        {body_text(arrays + " c[1] = 2"), MSG_SEMICOLON_EXPECTED, "f ="},
        {body_text(arrays + " c[1] = ;"), MSG_EXPRESSION_EXPECTED, ";", 3},
        {body_text("p = 1; if p > 0 p = 2; endif;"), MSG_THEN_EXPECTED, "p = 2"},
        {body_text("p = 1; if p > 0 then p = 2;"), MSG_ELSE_OR_ENDIF_EXPECTED, "f ="},
        {body_text("p = 1; if p > 0 then p = 2; endloop;"), MSG_ELSE_OR_ENDIF_EXPECTED, "endloop"},
        {body_text("p = 1; if p > 0 then else p = 2; endloop;"), MSG_ENDIF_EXPECTED, "endloop"},
        {body_text("p = 1; if p > 0 then b = 1; endif"), MSG_SEMICOLON_EXPECTED, "f ="},
        {body_text("p = 1; if p > 0 then f = 1; endif;"), MSG_ELSE_OR_ENDIF_EXPECTED, "f = 1; endif"},
        {body_text("p = 1; while p > 0 p = 0; endloop;"), MSG_LOOP_EXPECTED, "p = 0"},
        {body_text("p = 1; while p > 0 loop p = 0; endif;"), MSG_ENDLOOP_EXPECTED, "endif"},
        {body_text("p = 1; while p > 0 loop f = 1; endloop;"), MSG_ENDLOOP_EXPECTED, "f = 1; endloop"},
        {body_text("p = 1; while p > 0 loop endloop"), MSG_SEMICOLON_EXPECTED, "f ="},
        {body_text("p = 1; while loop endloop;"), MSG_EXPRESSION_EXPECTED, "loop"},
        {body_text("x[1] = 2;"), MSG_BODY_NAME_EXPECTED, "x[1]", 1},
        {body_text("sin = 2;"), MSG_BODY_NAME_EXPECTED, "sin"},
    });
}

TEST(Statements, RecoveryRecordsOneErrorPerFailedStatement) {
    struct Case {
        std::string statements;
        std::vector<std::pair<const char *, std::string>> errors;  // message, needle
    } cases[] = {
        // A failure on the ";" skips the statement after it too.
        {"b = 1 +; c = 2; d = * 3; e = 4;", {{MSG_EXPRESSION_EXPECTED, "; c"}, {MSG_EXPRESSION_EXPECTED, "* 3"}}},
        {"b = 1 +; c = * 2; d = * 3;", {{MSG_EXPRESSION_EXPECTED, "; c"}, {MSG_EXPRESSION_EXPECTED, "* 3"}}},
        {"b 1; c = 2 3; d = = 4;",
         {{MSG_ASSIGN_MARK_EXPECTED, "1;"}, {MSG_SEMICOLON_EXPECTED, "3;"}, {MSG_EXPRESSION_EXPECTED, "= 4"}}},
        // Errors inside a branch: the branch recovers, the "if" fails
        // without looking for its keywords, and the list goes on.
        {"p = 1; if p > 0 then b = 1 +; c = 2; endif; d = 3; e = * 1;",
         {{MSG_EXPRESSION_EXPECTED, "; c"}, {MSG_EXPRESSION_EXPECTED, "* 1"}}},
        // After the then part failed, the enclosing list skips to the ";"
        // of the else part, and "endif" then ends the body's statements.
        {"p = 1; if p > 0 then b = * 1; else c = * 2; endif; d = * 3;",
         {{MSG_EXPRESSION_EXPECTED, "* 1"}, {MSG_BODY_NAME_EXPECTED, "endif"}}},
        {"p = 1; while p loop b = * 1; c = * 2; endloop; d = * 3;",
         {{MSG_EXPRESSION_EXPECTED, "* 1"}, {MSG_EXPRESSION_EXPECTED, "* 2"}, {MSG_EXPRESSION_EXPECTED, "* 3"}}},
        {"p = 1; if p > then q = 1; endif; r = * 1;",
         {{MSG_EXPRESSION_EXPECTED, "then"}, {MSG_BODY_NAME_EXPECTED, "endif"}}},
        // A failed statement that reaches the end of the text ends the list.
        {"b = * 1", {{MSG_EXPRESSION_EXPECTED, "*"}}},
    };
    for (const Case &c : cases) {
        const std::string text = body_text(c.statements);
        Compiled compiled(text);
        std::vector<std::string> expected;
        for (const auto &[message, needle] : c.errors) expected.push_back(error_at(text, message, needle));
        std::vector<std::string> got = compiled.error_texts();
        // The final assignment may be swallowed by the last skip; only the
        // statements' errors are compared.
        if (got.size() > expected.size()) got.resize(expected.size());
        EXPECT_EQ(got, expected) << c.statements;
        EXPECT_EQ(compiled.bodies.head, nullptr);
    }
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

TEST(Statements, NestingOfIfAndWhileIsBounded) {
    const int n = MAX_NESTING_DEPTH;
    const std::string head = "f(x[1], a[0]) { p = 1; ";  // the first "if" at column 24
    Compiled fits(head + repeat("if p then ", n) + repeat("endif; ", n) + "f = 1; }");
    EXPECT_EQ(fits.first_error(), "none");
    Compiled loops(head + repeat("while p loop ", n) + repeat("endloop; ", n) + "f = 1; }");
    EXPECT_EQ(loops.first_error(), "none");

    EXPECT_EQ(first_error(head + repeat("if p then ", n + 1) + repeat("endif; ", n + 1) + "f = 1; }"),
              std::string(MSG_TOO_DEEPLY_NESTED) + std::string(" @1:") + std::to_string(24 + 10 * n));
    // 100,000 nested statements: one error, found without recursing deeper.
    Compiled deep(head + repeat("while p loop if p then ", 50000) + repeat("endif; endloop; ", 50000) + "f = 1; }");
    EXPECT_EQ(deep.first_error(),
              std::string(MSG_TOO_DEEPLY_NESTED) + std::string(" @1:") + std::to_string(24 + 23 * (n / 2)));
}

}  // namespace
