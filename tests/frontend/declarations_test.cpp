// Body headers and array declarations: parameter sizes and their rounding,
// the frame layout of local arrays and scalars, every header and
// declaration error at its token, declaration recovery, and the bound on
// sizes and frames.
#include <gtest/gtest.h>

#include "engine/code/messages.h"
#include "support/compile.h"

namespace {

TEST(Declarations, HeaderSizes) {
    struct Case {
        const char *text;
        int32_t x_size, a_size;
    } cases[] = {
        {"f(x[3], a[0]) { f = 1; }", 3, 0},     {"f(x[2.5], a[0.4]) { f = 1; }", 3, 0},
        {"f(x[2.4], a[1.5]) { f = 1; }", 2, 2}, {"F ( X [ 1e1 ] , A [ 7 ] ) { f = 1; }", 10, 7},
        {"f(x[0], a[0]) { f = 1; }", 0, 0},
    };
    for (const Case &c : cases) {
        Compiled compiled(c.text);
        ASSERT_EQ(compiled.first_error(), "none") << c.text;
        const Body *body = compiled.body();
        EXPECT_EQ(body->x_size, c.x_size) << c.text;
        EXPECT_EQ(body->a_size, c.a_size) << c.text;
        EXPECT_EQ(body->frame_size, c.x_size + c.a_size) << c.text;
        EXPECT_EQ(body->call_reserve, 0);
    }
}

TEST(Declarations, HeaderErrors) {
    expect_first_errors({
        {"f x[3], a[0]) { f = 1; }", MSG_LEFT_PARENTHESIS_EXPECTED, "x"},
        {"f(y[3], a[1]) { f = 1; }", MSG_X_EXPECTED, "y"},
        {"f(x 3], a[1]) { f = 1; }", MSG_LEFT_BRACKET_EXPECTED, "3"},
        {"f(x[-3], a[1]) { f = 1; }", MSG_REAL_NUMBER_EXPECTED, "-"},
        {"f(x[n], a[1]) { f = 1; }", MSG_REAL_NUMBER_EXPECTED, "n"},
        {"f(x[3, a[1]) { f = 1; }", MSG_RIGHT_BRACKET_EXPECTED, ","},
        {"f(x[3]) { f = 1; }", MSG_COMMA_EXPECTED, ")"},
        {"f(x[3], b[1]) { f = 1; }", MSG_A_EXPECTED, "b"},
        {"f(x[3], a 1]) { f = 1; }", MSG_LEFT_BRACKET_EXPECTED, "1"},
        {"f(x[3], a[]) { f = 1; }", MSG_REAL_NUMBER_EXPECTED, "]", 2},
        {"f(x[3], a[1) { f = 1; }", MSG_RIGHT_BRACKET_EXPECTED, ")"},
        {"f(x[3], a[1] { f = 1; }", MSG_RIGHT_PARENTHESIS_EXPECTED, "{"},
        {"f(x[3], a[1]) f = 1; }", MSG_LEFT_BRACE_EXPECTED, "f", 2},
        {"f(x[3], a[1]) } g(x[1], a[1]) { g = 1; }", MSG_LEFT_BRACE_EXPECTED, "}"},
    });
    EXPECT_EQ(first_error("f(x[3], a[1])"), std::string(MSG_LEFT_BRACE_EXPECTED) + " @1:14");
    // The first header error ends the parse: one error only.
    Compiled c("f(y[3], b[1] { f = 1 }");
    EXPECT_EQ(c.error_texts().size(), 1u);
}

TEST(Declarations, FrameLayoutOfArraysThenScalars) {
    // x 3 and a 2: c at slots 5 to 7, d at 8 and 9, the scalar s at 10.
    Compiled c(body_text("array c[3], d[2]; s = 1; d[1] = s; c = [1, 2, 3];", "c[2]"));
    ASSERT_EQ(c.first_error(), "none");
    const Body *body = c.body();
    EXPECT_EQ(body->frame_size, 11);
    EXPECT_EQ(code_words(body), (std::vector<int32_t>{
                                    OP_ASSIGN,         5,  3,    C(0),                        // s = 1
                                    OP_ASSIGN_ELEMENT, 3,  2,    8,    C(1), 10, V(5),        // d[1] = s
                                    OP_ARRAY_INIT,     3,  0,    2,                           // c = [1, 2, 3]
                                    OP_RETURN,         21, C(5), 3,    5,    16, OP_ELEMENT,  // f = c[2]
                                }));
}

TEST(Declarations, SeveralDeclarationsAndRedeclaration) {
    // A second c takes slots but the first is the one in use.
    Compiled c(body_text("array c[3]; array c[2]; array e[1];", "c[3] + e[1]"));
    ASSERT_EQ(c.first_error(), "none");
    const Body *body = c.body();
    EXPECT_EQ(body->frame_size, 5 + 3 + 2 + 1);
    const std::vector<int32_t> code = code_words(body);
    // c[3]: size 3 at base 5; e[1]: size 1 at base 10.
    EXPECT_EQ(std::vector<int32_t>(code.begin() + 3, code.begin() + 6), (std::vector<int32_t>{3, 5, 1}));
    EXPECT_EQ(std::vector<int32_t>(code.begin() + 8, code.begin() + 11), (std::vector<int32_t>{1, 10, 6}));
}

TEST(Declarations, DeclarationErrors) {
    expect_first_errors({
        {body_text("array c[0.4];"), MSG_ARRAY_SIZE_NOT_POSITIVE, "0.4"},
        {body_text("array c[0];"), MSG_ARRAY_SIZE_NOT_POSITIVE, "0]"},
        {body_text("array c[3] d[2];"), MSG_SEMICOLON_EXPECTED, "d"},
        {body_text("array x[3];"), MSG_IDENTIFIER_EXPECTED, "x", 2},
        {body_text("array sin[3];"), MSG_IDENTIFIER_EXPECTED, "sin"},
        {body_text("array if[3];"), MSG_IDENTIFIER_EXPECTED, "if"},
        {body_text("array c[3], ;"), MSG_IDENTIFIER_EXPECTED, ";"},
        {body_text("array c 3;"), MSG_LEFT_BRACKET_EXPECTED, "3;"},
        {body_text("array c[n];"), MSG_REAL_NUMBER_EXPECTED, "n];"},
        {body_text("array c[3;"), MSG_RIGHT_BRACKET_EXPECTED, ";"},
        {body_text("array c[3]; r = 1; array d[2];"), MSG_BODY_NAME_EXPECTED, "array", 2},
    });
}

TEST(Declarations, RecoveryGoesOnAfterTheSemicolon) {
    // The failed declaration is skipped to its ";"; the body fails even
    // though the next declaration is sound, and later errors are found.
    const std::string later = body_text("array c[0.4], d[3]; array e[2]; r = * 2;");
    EXPECT_EQ(Compiled(later).error_texts(),
              (std::vector<std::string>{error_at(later, MSG_ARRAY_SIZE_NOT_POSITIVE, "0.4"),
                                        error_at(later, MSG_EXPRESSION_EXPECTED, "*")}));
    // After a missing ";" the rest is skipped without a further message.
    const std::string missing = body_text("array c[3] d[2] e; r = * 2;");
    EXPECT_EQ(Compiled(missing).error_texts(),
              (std::vector<std::string>{error_at(missing, MSG_SEMICOLON_EXPECTED, "d"),
                                        error_at(missing, MSG_EXPRESSION_EXPECTED, "*")}));
    // A declaration cut off by the end of the text: its error and a
    // "Semicolon expected" at the end.
    const std::string cut = "f(x[1], a[1]) { array c[0] ";
    EXPECT_EQ(Compiled(cut).error_texts(), (std::vector<std::string>{error_at(cut, MSG_ARRAY_SIZE_NOT_POSITIVE, "0"),
                                                                     std::string(MSG_SEMICOLON_EXPECTED) + " @1:28",
                                                                     std::string(MSG_BODY_NAME_EXPECTED) + " @1:28"}));
}

TEST(Declarations, SizesBeyondAnIntegerOrTheFrameAreTooLarge) {
    expect_first_errors({
        {"f(x[1e12], a[1]) { f = 1; }", MSG_ARRAY_TOO_LARGE, "1e12"},
        {"f(x[3], a[2147483648]) { f = 1; }", MSG_ARRAY_TOO_LARGE, "2147483648"},
        {"f(x[3], a[1e400]) { f = 1; }", MSG_ARRAY_TOO_LARGE, "1e400"},
        {"f(x[16777216], a[1]) { f = 1; }", MSG_ARRAY_TOO_LARGE, "1]"},
        {"f(x[16777217], a[0]) { f = 1; }", MSG_ARRAY_TOO_LARGE, "16777217"},
        {body_text("array c[1e12];"), MSG_ARRAY_TOO_LARGE, "1e12"},
        {body_text("array c[2147483647.5];"), MSG_ARRAY_TOO_LARGE, "2147483647.5"},
        {body_text("array c[16777000], d[212];"), MSG_ARRAY_TOO_LARGE, "212"},
    });
    // Exactly 2^24 slots fit.
    Compiled fits("f(x[16777000], a[6]) { array c[210]; f = 1; }");
    ASSERT_EQ(fits.first_error(), "none");
    EXPECT_EQ(fits.body()->frame_size, 16777216);
    // A scalar that would pass the bound is rejected at its name.
    const std::string scalar = "f(x[16777000], a[6]) { array c[210]; s = 1; f = 1; }";
    EXPECT_EQ(first_error(scalar), error_at(scalar, MSG_ARRAY_TOO_LARGE, "s ="));
}

}  // namespace
