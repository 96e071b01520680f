// Expressions and conditions: every precedence level and associativity,
// operands, element reads, calls of built-ins and of bodies with their
// argument rules, the errors of expressions at their tokens, and the
// nesting bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/code/messages.h"
#include "support/compile.h"

namespace {

// The scalars p, q and r (offsets 0, 1, 2) exist without using constants.
const std::string SCALARS = "p = p; q = q; r = r;";

// The code of the final expression of f(x[3], a[2]) after SCALARS.
std::vector<int32_t> expression_code(const std::string &expression) {
    Compiled c(body_text(SCALARS, expression));
    EXPECT_EQ(c.first_error(), "none") << expression;
    std::vector<int32_t> code = code_words(c.body());
    if (code.size() < 14) return {};
    EXPECT_EQ(code[12], OP_RETURN);
    EXPECT_EQ(code[13], static_cast<int32_t>(code.size()) - 1);
    return std::vector<int32_t>(code.begin() + 14, code.end());
}

// The code of the condition of "if condition then endif;" after SCALARS.
std::vector<int32_t> condition_code(const std::string &condition) {
    Compiled c(body_text(SCALARS + " if " + condition + " then endif;"));
    EXPECT_EQ(c.first_error(), "none") << condition;
    std::vector<int32_t> code = code_words(c.body());
    if (code.size() < 15) return {};
    EXPECT_EQ(code[12], OP_IF);
    EXPECT_EQ(code[14], code[13] - 1);  // the condition ends just before the then part
    return std::vector<int32_t>(code.begin() + 15, code.begin() + code[13]);
}

struct CodeCase {
    const char *text;
    std::vector<int32_t> code;
};

TEST(Expressions, PrecedenceAndAssociativity) {
    const CodeCase cases[] = {
        {"1 + 2 * 3", {C(0), C(1), C(2), OP_MUL, OP_ADD}},
        {"1 * 2 + 3", {C(0), C(1), OP_MUL, C(2), OP_ADD}},
        {"1 - 2 - 3", {C(0), C(1), OP_SUB, C(2), OP_SUB}},
        {"p / q * r", {V(0), V(1), OP_DIV, V(2), OP_MUL}},
        {"p ^ q ^ r", {V(0), V(1), OP_POW, V(2), OP_POW}},
        {"p * q ^ r", {V(0), V(1), V(2), OP_POW, OP_MUL}},
        {"- p ^ 2", {V(0), OP_NEGATE, C(0), OP_POW}},
        {"2 ^ - 1", {C(0), C(1), OP_NEGATE, OP_POW}},
        {"p + q & r", {V(0), V(1), OP_ADD, V(2), OP_INTERSECT}},
        {"p | q \\ r @ p", {V(0), V(1), OP_UNION, V(2), OP_DIFFERENCE, V(0), OP_INTERSECT_AT}},
        {"p & q * r", {V(0), V(1), V(2), OP_MUL, OP_INTERSECT}},
        {"(p + q) * r", {V(0), V(1), OP_ADD, V(2), OP_MUL}},
        {"p - (q - r)", {V(0), V(1), V(2), OP_SUB, OP_SUB}},
        {"- - p", {V(0), OP_NEGATE, OP_NEGATE}},
        {"+ p - ~ q", {V(0), OP_PLUS, V(1), OP_COMPLEMENT, OP_SUB}},
        {"p - - q", {V(0), V(1), OP_NEGATE, OP_SUB}},
        {"((p))", {V(0)}},
        {"1 + 1", {C(0), C(1), OP_ADD}},
    };
    for (const CodeCase &c : cases) EXPECT_EQ(expression_code(c.text), c.code) << c.text;
}

TEST(Expressions, ConditionLevels) {
    const CodeCase cases[] = {
        {"p < q", {V(0), V(1), OP_LT}},
        {"p <= q", {V(0), V(1), OP_LE}},
        {"p > q", {V(0), V(1), OP_GT}},
        {"p >= q", {V(0), V(1), OP_GE}},
        {"p = q", {V(0), V(1), OP_EQ}},
        {"p /= q", {V(0), V(1), OP_NE}},
        {"p < q < r", {V(0), V(1), OP_LT, V(2), OP_LT}},
        {"p or q and r", {V(0), V(1), OP_OR, V(2), OP_AND}},
        {"p and q or r", {V(0), V(1), OP_AND, V(2), OP_OR}},
        {"p < q and q < r", {V(0), V(1), OP_LT, V(1), V(2), OP_LT, OP_AND}},
        {"not p > q", {V(0), OP_NOT, V(1), OP_GT}},
        {"not not p", {V(0), OP_NOT, OP_NOT}},
        {"not (p > q)", {V(0), V(1), OP_GT, OP_NOT}},
        {"(p + q) > 0", {V(0), V(1), OP_ADD, C(0), OP_GT}},
        {"p + q > 0", {V(0), V(1), OP_ADD, C(0), OP_GT}},
        {"p + 1 = q * 2", {V(0), C(0), OP_ADD, V(1), C(1), OP_MUL, OP_EQ}},
        {"((p > q) or (q > r)) and p", {V(0), V(1), OP_GT, V(1), V(2), OP_GT, OP_OR, V(0), OP_AND}},
        {"p", {V(0)}},
    };
    for (const CodeCase &c : cases) EXPECT_EQ(condition_code(c.text), c.code) << c.text;
}

TEST(Expressions, ConstantsAreNeverShared) {
    Compiled c(body_text("", "2 + 2 * 2.5"));
    EXPECT_EQ(constants_of(c.body()), (std::vector<double>{2, 2, 2.5}));
}

TEST(Expressions, ElementReads) {
    // x: size x_size, base 0; a: size a_size, base x_size; a local array
    // after both. The mark is the word just below the index's code.
    const CodeCase cases[] = {
        {"x[1]", {C(0), 3, 0, 13, OP_ELEMENT}},
        {"a[2]", {C(0), 2, 3, 13, OP_ELEMENT}},
        {"x[p + 1]", {V(0), C(0), OP_ADD, 3, 0, 13, OP_ELEMENT}},
        {"x[a[1]]", {C(0), 2, 3, 13, OP_ELEMENT, 3, 0, 13, OP_ELEMENT}},
        {"1 + x[2]", {C(0), C(1), 3, 0, 14, OP_ELEMENT, OP_ADD}},
    };
    for (const CodeCase &c : cases) EXPECT_EQ(expression_code(c.text), c.code) << c.text;

    Compiled local(body_text("array c[4]; s = s;", "c[2]"));
    EXPECT_EQ(code_words(local.body()),
              (std::vector<int32_t>{OP_ASSIGN, 4, 3, V(4), OP_RETURN, 10, C(0), 4, 5, 5, OP_ELEMENT}));

    // The four trailing words are at the array's token.
    Compiled positions("f(x[3], a[0]) {\n  f = 1 + x[1];\n}");
    const Body *body = positions.body();
    ASSERT_EQ(body->code.count, 9);
    EXPECT_EQ(position_of(body, 0), "2:5");  // OP_RETURN at "="
    EXPECT_EQ(position_of(body, 2), "2:7");
    EXPECT_EQ(position_of(body, 3), "2:13");  // the index
    for (int32_t i = 4; i < 8; i++) EXPECT_EQ(position_of(body, i), "2:11") << i;
    EXPECT_EQ(position_of(body, 8), "2:9");  // "+"
}

TEST(Expressions, BuiltinCalls) {
    const CodeCase cases[] = {
        {"sqrt(p)", {V(0), 1, OP_SQRT}},
        {"atan2(p, q)", {V(0), V(1), 1, OP_ATAN2}},
        {"sqrt(p) + sqrt(q)", {V(0), 1, OP_SQRT, V(1), 2, OP_SQRT, OP_ADD}},
        {"max(sqrt(p), min(q, abs(r)))", {V(0), 1, OP_SQRT, V(1), V(2), 1, OP_ABS, 1, OP_MIN, 1, OP_MAX}},
        {"kvsphere(x, a, 1)", {3, 0, OP_ARRAY_REF, 2, 3, OP_ARRAY_REF, C(0), 1, OP_KVSPHERE}},
        {"kvsphere(x, a, 1) | kvsphere(a, x, 2)",
         {3, 0, OP_ARRAY_REF, 2, 3, OP_ARRAY_REF, C(0), 1, OP_KVSPHERE, 2, 3, OP_ARRAY_REF, 3, 0, OP_ARRAY_REF, C(1), 2,
          OP_KVSPHERE, OP_UNION}},
    };
    for (const CodeCase &c : cases) EXPECT_EQ(expression_code(c.text), c.code) << c.text;

    // Call sites are numbered per file: across bodies, and from 1 again in
    // the next file.
    const std::string two = "g(x[3], a[1]) { g = sin(1); } f(x[3], a[1]) { f = sin(2) + cos(3) + sin(4); }";
    for (int file = 0; file < 2; file++) {
        Compiled c(two);
        ASSERT_EQ(c.first_error(), "none");
        EXPECT_EQ(code_words(c.body(0)), (std::vector<int32_t>{OP_RETURN, 4, C(0), 1, OP_SIN}));
        EXPECT_EQ(code_words(c.body(1)), (std::vector<int32_t>{OP_RETURN, 12, C(0), 2, OP_SIN, C(1), 1, OP_COS, OP_ADD,
                                                               C(2), 3, OP_SIN, OP_ADD}));
    }
}

TEST(Expressions, StringArguments) {
    // No built-in takes a string yet: compile against rows where sqrt takes one.
    const std::vector<BuiltinEntry> rows = rows_with_string_sqrt();
    Compiled c(body_text("", "sqrt(\"first\") + sqrt(\"Second\")"), nullptr, rows.data());
    std::string wrong = Compiled(body_text("", "sqrt(1)"), nullptr, rows.data()).first_error();

    ASSERT_EQ(c.first_error(), "none");
    const Body *body = c.body();
    EXPECT_EQ(code_words(body), (std::vector<int32_t>{OP_RETURN, 10, 0, OP_INT_LITERAL, 1, OP_SQRT, 1, OP_INT_LITERAL,
                                                      2, OP_SQRT, OP_ADD}));
    EXPECT_EQ(body->strings.count, 2);
    EXPECT_STREQ(strings_get(&body->strings, 0), "first");
    EXPECT_STREQ(strings_get(&body->strings, 1), "Second");
    EXPECT_EQ(wrong, error_at(body_text("", "sqrt(1)"), MSG_ERROR_IN_ARGUMENT, "1)"));
}

TEST(Expressions, Errors) {
    expect_first_errors({
        {body_text("", "*2"), MSG_EXPRESSION_EXPECTED, "*"},
        {body_text("", "\"s\""), MSG_EXPRESSION_EXPECTED, "\""},
        {body_text("", "1 +"), MSG_EXPRESSION_EXPECTED, ";"},
        {body_text("", "(1 + 2"), MSG_RIGHT_PARENTHESIS_EXPECTED, ";"},
        {body_text("", "x"), MSG_LEFT_BRACKET_EXPECTED, ";"},
        {body_text("array c[2];", "c + 1"), MSG_LEFT_BRACKET_EXPECTED, "+"},
        {body_text("", "x[1"), MSG_RIGHT_BRACKET_EXPECTED, ";"},
        {body_text("", "x[]"), MSG_EXPRESSION_EXPECTED, "]; "},
        {body_text(SCALARS + " r = p < q;"), MSG_SEMICOLON_EXPECTED, "<"},
        {body_text("p = 1; q = 1; if (p + q) * 2 > 0 then endif;"), MSG_THEN_EXPECTED, "*"},
        {body_text("p = 1; if p xor p then endif;"), MSG_THEN_EXPECTED, "xor"},
        {body_text("p = 1; if (p > 1 then endif;"), MSG_RIGHT_PARENTHESIS_EXPECTED, "then"},
        {body_text("", "sqrt 2"), MSG_LEFT_PARENTHESIS_EXPECTED, "2;"},
        {body_text("", "max(1 2)"), MSG_COMMA_EXPECTED, "2)"},
        {body_text("", "sqrt(1, 2)"), MSG_RIGHT_PARENTHESIS_EXPECTED, ", 2"},
        {body_text("", "max(1)"), MSG_COMMA_EXPECTED, "); }"},
        {body_text("r = 1;", "kvsphere(x, r, 1)"), MSG_ONLY_ARRAY_NAME, "r,"},
        {body_text("", "kvsphere(x, nothing, 1)"), MSG_ONLY_ARRAY_NAME, "nothing"},
        {body_text("", "kvsphere(x, 1, 1)"), MSG_ERROR_IN_ARGUMENT, "1,"},
        {body_text("", "kvsphere(x, a[1], 1)"), MSG_COMMA_EXPECTED, "[1]"},
        {body_text("", "kvsphere(x, a, a)"), MSG_LEFT_BRACKET_EXPECTED, "); }"},
        {body_text("", "g(x, a)"), MSG_UNASSIGNED_IDENTIFIER, "g"},
        {body_text("", "f(x, a)"), MSG_UNASSIGNED_IDENTIFIER, "f(x, a)"},
    });
}

// A callee g(x[3], a[2]) before the body under test.
const std::string CALLEE = "g(x[3], a[2]) { array c[4]; s = 1; g = s; }\n";

TEST(Expressions, BodyCalls) {
    Compiled c(CALLEE + "f(x[3], a[2]) { array d[3], e[2]; f = g(x, a) + g(d, e); }");
    ASSERT_EQ(c.first_error(), "none");
    const Body *f = c.body(1);
    // abase, xbase, callee number, OP_CALL_BODY; both calls share one copy.
    EXPECT_EQ(code_words(f),
              (std::vector<int32_t>{OP_RETURN, 10, 3, 0, 0, OP_CALL_BODY, 8, 5, 0, OP_CALL_BODY, OP_ADD}));
    ASSERT_NE(f->callees.head, nullptr);
    EXPECT_EQ(f->callees.head, f->callees.tail);
    const Body *copy = f->callees.head->body;
    EXPECT_NE(copy, c.body(0));
    EXPECT_STREQ(copy->name, "g");
    EXPECT_EQ(code_words(copy), code_words(c.body(0)));
    EXPECT_EQ(f->call_reserve, 3 + 2 + 4 + 1);
    EXPECT_EQ(position_of(f, 2), "2:44");  // abase at the second argument
    EXPECT_EQ(position_of(f, 3), "2:41");  // xbase at the first
    EXPECT_EQ(position_of(f, 4), "2:39");  // the number and the opcode at the name
    EXPECT_EQ(position_of(f, 5), "2:39");
}

TEST(Expressions, CalleesInOrderOfFirstCallWithTheirOwnCallees) {
    Compiled c(
        "g(x[1], a[0]) { g = 1; }\n"
        "h(x[1], a[0]) { array big[7]; h = g(x, a); }\n"
        "f(x[1], a[0]) { f = h(x, a) + g(x, a) + h(x, a); }");
    ASSERT_EQ(c.first_error(), "none");
    const Body *f = c.body(2);
    std::vector<int32_t> code = code_words(f);
    EXPECT_EQ(code, (std::vector<int32_t>{OP_RETURN, 15, 1, 0, 0, OP_CALL_BODY, 1, 0, 1, OP_CALL_BODY, OP_ADD, 1, 0, 0,
                                          OP_CALL_BODY, OP_ADD}));
    const Body *h = find_callee(&f->callees, 0);
    const Body *g = find_callee(&f->callees, 1);
    ASSERT_TRUE(h && g);
    EXPECT_STREQ(h->name, "h");
    EXPECT_STREQ(g->name, "g");
    ASSERT_NE(find_callee(&h->callees, 0), nullptr);
    EXPECT_STREQ(find_callee(&h->callees, 0)->name, "g");
    // h needs its frame of 8 and g's frame of 1 beyond it.
    EXPECT_EQ(h->call_reserve, 1);
    EXPECT_EQ(f->call_reserve, 8 + 1);
}

TEST(Expressions, FramesUpTo2To24SlotsWithTheirCalls) {
    Compiled c(
        "g(x[1], a[0]) { array c[16777000]; g = 1; }\n"
        "f(x[1], a[0]) { array d[214]; f = g(x, a); }");
    ASSERT_EQ(c.first_error(), "none");
    EXPECT_EQ(c.body(1)->frame_size + c.body(1)->call_reserve, 16777216);
}

TEST(Expressions, BodyCallErrors) {
    expect_first_errors({
        {CALLEE + "f(x[3], a[2]) { f = g x, a); }", MSG_LEFT_PARENTHESIS_EXPECTED, "x, a)"},
        {CALLEE + "f(x[3], a[1]) { f = g(x, a); }", MSG_WRONG_ITEM_COUNT, "a)"},
        {CALLEE + "f(x[2], a[2]) { f = g(x, a); }", MSG_WRONG_ITEM_COUNT, "x, a)"},
        {CALLEE + "f(x[3], a[2]) { r = 1; f = g(x, r); }", MSG_ONLY_ARRAY_NAME, "r)"},
        {CALLEE + "f(x[3], a[2]) { f = g(1, a); }", MSG_ERROR_IN_ARGUMENT, "1,"},
        {CALLEE + "f(x[3], a[2]) { f = g(x a); }", MSG_COMMA_EXPECTED, "a);"},
        {CALLEE + "f(x[3], a[2]) { f = g(x, a, x); }", MSG_RIGHT_PARENTHESIS_EXPECTED, ", x)"},
        {CALLEE + "f(x[3], a[2]) { f = g(x); }", MSG_COMMA_EXPECTED, ");"},
        // The callee's frame after this body's frame would pass 2^24 slots.
        {"g(x[1], a[0]) { array c[16777000]; g = 1; }\n"
         "f(x[1], a[0]) { array d[215]; f = g(x, a); }",
         MSG_ARRAY_TOO_LARGE, "g(x, a)"},
        {"g(x[1], a[0]) { array c[16777000]; g = 1; }\n"
         "f(x[1], a[0]) { array d[213]; s = g(x, a); t = 1; f = s; }",
         MSG_ARRAY_TOO_LARGE, "t = 1"},
        // A local hides a body of the same name.
        {CALLEE + "f(x[3], a[2]) { g = 1; f = g(x, a); }", MSG_SEMICOLON_EXPECTED, "(x, a)"},
    });
}

// ---- The nesting bound ----

std::string repeat(const std::string &s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// f = <expression>; with f's final expression starting at column 21.
std::string final_text(const std::string &expression) { return "f(x[3], a[2]) { f = " + expression + "; }"; }
constexpr int FIRST_COLUMN = 21;

std::string too_deep_at(int column) {
    return std::string(MSG_TOO_DEEPLY_NESTED) + std::string(" @1:") + std::to_string(column);
}

TEST(ExpressionDepth, ChainsAsLongAsTheBoundCompile) {
    // n terms joined by "+" make a tree n deep.
    Compiled sum(final_text(std::string("1") + repeat(" + 1", MAX_NESTING_DEPTH - 1)));
    ASSERT_EQ(sum.first_error(), "none");
    EXPECT_EQ(sum.body()->depth, MAX_NESTING_DEPTH);
    Compiled parens(final_text(repeat("(", MAX_NESTING_DEPTH) + std::string("1") + repeat(")", MAX_NESTING_DEPTH)));
    ASSERT_EQ(parens.first_error(), "none");
    EXPECT_EQ(parens.body()->depth, 1);
    Compiled signs(final_text(repeat("- ", MAX_NESTING_DEPTH - 1) + "1"));
    ASSERT_EQ(signs.first_error(), "none");
    EXPECT_EQ(signs.body()->depth, MAX_NESTING_DEPTH);
}

TEST(ExpressionDepth, DeeperTreesAreRejectedWhereTheyCrossTheBound) {
    const int n = MAX_NESTING_DEPTH;
    // The n-th "+" makes the tree n + 1 deep.
    EXPECT_EQ(first_error(final_text(std::string("1") + repeat(" + 1", n))),
              too_deep_at(FIRST_COLUMN + 4 * (n - 1) + 2));
    EXPECT_EQ(first_error(final_text(std::string("2") + repeat(" * 2", n + 5))),
              too_deep_at(FIRST_COLUMN + 4 * (n - 1) + 2));
    // The (n + 1)-th parenthesis or sign is one compiler recursion too many.
    EXPECT_EQ(first_error(final_text(repeat("(", n + 1) + std::string("1") + repeat(")", n + 1))),
              too_deep_at(FIRST_COLUMN + n));
    EXPECT_EQ(first_error(final_text(repeat("- ", n + 1) + "1")), too_deep_at(FIRST_COLUMN + 2 * n));
    EXPECT_EQ(first_error(final_text(repeat("sin(", n + 1) + std::string("1") + repeat(")", n + 1))),
              too_deep_at(FIRST_COLUMN + 4 * n));
    EXPECT_EQ(first_error(final_text(repeat("x[", n + 1) + std::string("1") + repeat("]", n + 1))),
              too_deep_at(FIRST_COLUMN + 2 * n));
    // Right-nested operators: the compiler recursion through "(" crosses
    // first.
    EXPECT_EQ(first_error(final_text(repeat("1 + (", n + 1) + std::string("1") + repeat(")", n + 1))),
              too_deep_at(FIRST_COLUMN + 5 * n + 4));
    // Inside conditions, where the "if" is one level already.
    const std::string condition = std::string("f(x[3], a[2]) { if ") + repeat("(", n + 1) + std::string("1 > 0") +
                                  repeat(")", n + 1) + " then endif; f = 1; }";
    EXPECT_EQ(first_error(condition),
              std::string(MSG_TOO_DEEPLY_NESTED) + std::string(" @1:") + std::to_string(20 + n - 1));
    const std::string nots = std::string("f(x[3], a[2]) { if ") + repeat("not ", n + 1) + "1 then endif; f = 1; }";
    EXPECT_EQ(first_error(nots),
              std::string(MSG_TOO_DEEPLY_NESTED) + std::string(" @1:") + std::to_string(20 + 4 * (n - 1)));
}

TEST(ExpressionDepth, HugeInputsEndQuickly) {
    // 100,000 parentheses and a 1,000,000-term sum: one error each, found
    // without recursing or compiling past the bound.
    Compiled parens(final_text(repeat("(", 100000) + std::string("1") + repeat(")", 100000)));
    EXPECT_EQ(parens.error_texts(), (std::vector<std::string>{too_deep_at(FIRST_COLUMN + MAX_NESTING_DEPTH)}));
    Compiled sum(final_text(std::string("1") + repeat("+1", 999999)));
    EXPECT_EQ(sum.error_texts(), (std::vector<std::string>{too_deep_at(FIRST_COLUMN + 2 * MAX_NESTING_DEPTH - 1)}));
    // In a statement the rest of the sum is skipped to its ";" and the body
    // goes on.
    const std::string statement = std::string("f(x[3], a[2]) { r = 1") + repeat("+1", 999999) + "; s = * 2; f = 1; }";
    Compiled skipped(statement);
    ASSERT_EQ(skipped.error_texts().size(), 2u);
    EXPECT_EQ(skipped.error_texts()[1], error_at(statement, MSG_EXPRESSION_EXPECTED, "* 2"));
}

TEST(ExpressionDepth, AThousandShapesInOneExpressionCompileAndRun) {
    std::string shapes;
    for (int i = 0; i < 1000; i++)
        shapes += (i ? " | " : "") + std::string("kvsphere(x, c, ") + std::to_string(i) + ")";
    Compiled c("f(x[3], a[0]) { array c[3]; c = [0, 0, 0]; f = " + shapes + "; }");
    ASSERT_EQ(c.first_error(), "none");
    EXPECT_EQ(c.body()->depth, 1001);
}

// Each body calls the one before inside a deep expression: the depth
// carries on through the calls, and the call that crosses the bound is
// rejected at its name.
std::string chain_body(int k, const std::string &around_open, const std::string &around_close) {
    const std::string name = std::string("b") + std::to_string(k);
    return name + "(x[1], a[0]) { " + name + " = " + around_open + std::string("b") + std::to_string(k - 1) + "(x, a)" +
           around_close + "; }\n";
}

TEST(ExpressionDepth, CountsAlongBodyCalls) {
    const int per_body = 100;  // 1 + (1 + ... (call)): per_body - 1 operators and the call
    const std::string open = repeat("1 + (", per_body - 1);
    const std::string close = repeat(")", per_body - 1);
    std::string text = "b0(x[1], a[0]) { b0 = 1; }\n";
    int depth = 1;
    int k = 1;
    for (; depth + per_body <= MAX_NESTING_DEPTH; k++) {
        text += chain_body(k, open, close);
        depth += per_body;
    }
    Compiled fits(text);
    ASSERT_EQ(fits.first_error(), "none");
    EXPECT_EQ(fits.last()->depth, depth);

    // The next body is rejected at its call.
    const std::string crossing = text + chain_body(k, open, close);
    EXPECT_EQ(first_error(crossing),
              error_at(crossing, MSG_TOO_DEEPLY_NESTED, std::string("b") + std::to_string(k - 1) + "(x, a)"));
    // The same call with as much room above it as is left compiles.
    const int room = MAX_NESTING_DEPTH - depth - 1;
    Compiled last(text + chain_body(k, repeat("1 + (", room), repeat(")", room)));
    EXPECT_EQ(last.first_error(), "none");
    EXPECT_EQ(last.last()->depth, MAX_NESTING_DEPTH);
    // A call that fits, in a left chain that then crosses: rejected at the
    // operator that crosses.
    const std::string line = std::string("c(x[1], a[0]) { c = b") + std::to_string(k - 1) + std::string("(x, a)") +
                             repeat(" + 1", per_body) + "; }";
    const int crossing_plus = MAX_NESTING_DEPTH - depth;  // the call is depth + 1 deep
    const size_t column = line.find("(x, a)") + 6 + 4 * static_cast<size_t>(crossing_plus - 1) + 1;
    EXPECT_EQ(first_error(text + line), std::string(MSG_TOO_DEEPLY_NESTED) + std::string(" @") + std::to_string(k + 1) +
                                            std::string(":") + std::to_string(column + 1));
}

}  // namespace
