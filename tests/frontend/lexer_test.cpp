// The lexer: every token kind, words and their limit, numbers and their
// malformed forms, strings, comments, bytes that begin no token, source
// positions and the end of the token before, and the lexer's messages
// replacing the parser's.
#include "frontend/lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/code/messages.h"
#include "support/compile.h"

namespace {

// A snapshot of one token. The scan below reuses a single Token, so whatever a test wants to
// compare later is copied out before the next call overwrites it. Fields that do not apply to the
// kind keep the neutral values -1, "" and 0.
struct Lexed {
    int32_t kind;
    int32_t line;
    int32_t column;
    int32_t error_code;  // for TOK_ERROR, else -1
    std::string text;    // words, strings and comments
    double value;        // numbers
};

// The scan has no state outside the token: each call reads where to go on from the token it is
// given and leaves the new place in it. A fresh scan therefore starts at byte offset 0, while
// lines and columns count from 1.
Token start_token() {
    Token token{};
    token.pos = 0;
    token.next_line = 1;
    token.next_column = 1;
    return token;
}

// Every token of text up to and excluding TOK_END, comments included.
std::vector<Lexed> lex_all(const std::string &text) {
    std::vector<Lexed> out;
    Token token = start_token();
    // The guard makes a lexer that stops advancing fail a comparison instead of hanging the run;
    // it also caps a scan at 10000 tokens. TOK_ERROR does not end the loop, so the tests can see
    // where scanning resumes after a fault.
    for (int guard = 0; guard < 10000 && lex_token(text.c_str(), &token) != TOK_END; guard++) {
        Lexed l{token.kind, token.line, token.column, -1, "", 0};
        if (token.kind == TOK_ERROR) l.error_code = token.error_code;
        // The text is read just for the kinds that carry one, and copied into a std::string so
        // that it outlives the token's next use.
        if (token.kind == TOK_IDENT || token.kind == TOK_STRING || token.kind == TOK_COMMENT) l.text = token.text;
        if (token.kind == TOK_NUMBER) l.value = token.value;
        out.push_back(l);
    }
    return out;
}

std::vector<int32_t> kinds(const std::string &text) {
    std::vector<int32_t> out;
    for (const Lexed &l : lex_all(text)) out.push_back(l.kind);
    return out;
}

// next_token passes over comments, so a text of nothing but blanks and comments is at its end on
// the first call. The same token is then used twice more, to show that the end repeats and that
// both entry points agree on it.
TEST(Lexer, EmptyTextsGiveEndForever) {
    for (const char *text : {"", "   \t\n\n  ", "-- only a comment", "-- one\n\t-- two\n"}) {
        Token token = start_token();
        EXPECT_EQ(next_token(text, &token), TOK_END) << text;
        EXPECT_EQ(next_token(text, &token), TOK_END) << text;
        EXPECT_EQ(lex_token(text, &token), TOK_END) << text;
    }
}

// The longest operator wins: "/=" is one token but "/ =" is two, and "=<" splits because no
// operator is spelled that way. In "a--b" the two minus signs open a comment that swallows the b,
// while "- -" stays two signs. A number ends at the first character that cannot continue it, so
// "1.2.3" reads as 1.2 and then .3.
TEST(Lexer, OperatorsAndPunctuation) {
    struct Case {
        const char *text;
        std::vector<int32_t> kinds;
    } cases[] = {
        {"( ) [ ] { } = ^ + ~ * & | \\ @ , ;",
         {TOK_LPAREN, TOK_RPAREN, TOK_LBRACKET, TOK_RBRACKET, TOK_LBRACE, TOK_RBRACE, TOK_EQUALS, TOK_CARET, TOK_PLUS,
          TOK_TILDE, TOK_STAR, TOK_AMPERSAND, TOK_BAR, TOK_BACKSLASH, TOK_AT, TOK_COMMA, TOK_SEMICOLON}},
        {"/= / <= < >= > -",
         {TOK_NOT_EQUAL, TOK_SLASH, TOK_LESS_EQUAL, TOK_LESS, TOK_GREATER_EQUAL, TOK_GREATER, TOK_MINUS}},
        {"/ =", {TOK_SLASH, TOK_EQUALS}},
        {"=<", {TOK_EQUALS, TOK_LESS}},
        {"< =", {TOK_LESS, TOK_EQUALS}},
        {"a--b", {TOK_A, TOK_COMMENT}},
        {"a - -b", {TOK_A, TOK_MINUS, TOK_MINUS, TOK_IDENT}},
        {"2x", {TOK_NUMBER, TOK_X}},
        {"1.2.3", {TOK_NUMBER, TOK_NUMBER}},
    };
    for (const Case &c : cases) EXPECT_EQ(kinds(c.text), c.kinds) << c.text;
}

// Case is folded before a word is classified, and the whole word must match: "endifx" and "sqrt2"
// are plain identifiers although they begin with a reserved word. The single letters x and a have
// token kinds of their own, so neither can come back as TOK_IDENT.
TEST(Lexer, WordsAreLowerCasedAndClassified) {
    struct Case {
        const char *text;
        int32_t kind;
        const char *ident;  // for TOK_IDENT
        int32_t builtin;    // for TOK_BUILTIN
    } cases[] = {
        {"array", TOK_ARRAY, "", 0},
        {"IF", TOK_IF, "", 0},
        {"then", TOK_THEN, "", 0},
        {"Else", TOK_ELSE, "", 0},
        {"endIF", TOK_ENDIF, "", 0},
        {"while", TOK_WHILE, "", 0},
        {"LOOP", TOK_LOOP, "", 0},
        {"endloop", TOK_ENDLOOP, "", 0},
        {"and", TOK_AND, "", 0},
        {"NOT", TOK_NOT, "", 0},
        {"or", TOK_OR, "", 0},
        {"xor", TOK_XOR, "", 0},
        {"X", TOK_X, "", 0},
        {"A", TOK_A, "", 0},
        {"Sqrt", TOK_BUILTIN, "", BI_SQRT},
        {"kvsphere", TOK_BUILTIN, "", BI_KVSPHERE},
        {"ATAN2", TOK_BUILTIN, "", BI_ATAN2},
        {"xy", TOK_IDENT, "xy", 0},
        {"a1", TOK_IDENT, "a1", 0},
        {"My_Body_2", TOK_IDENT, "my_body_2", 0},
        {"endifx", TOK_IDENT, "endifx", 0},
        {"sqrt2", TOK_IDENT, "sqrt2", 0},
    };
    for (const Case &c : cases) {
        Token token = start_token();
        ASSERT_EQ(lex_token(c.text, &token), c.kind) << c.text;
        EXPECT_EQ(token.kind, c.kind);
        // The length must agree with the terminated text, so callers may rely on either one.
        if (c.kind == TOK_IDENT) {
            EXPECT_STREQ(token.text, c.ident);
            EXPECT_EQ(token.length, static_cast<int32_t>(std::strlen(c.ident)));
        }
        if (c.kind == TOK_BUILTIN) {
            EXPECT_EQ(token.builtin_index, c.builtin) << c.text;
        }
    }
}

TEST(Lexer, WordsUpTo256Characters) {
    const std::string longest(256, 'w');
    std::vector<Lexed> one = lex_all(longest);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].kind, TOK_IDENT);
    EXPECT_EQ(one[0].text, longest);

    // 257 characters: an error with the first 256, then the rest as a word.
    std::vector<Lexed> two = lex_all(longest + "q");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].kind, TOK_ERROR);
    EXPECT_EQ(two[0].error_code, LEX_LONG_WORD);
    EXPECT_EQ(two[0].column, 1);
    EXPECT_EQ(two[1].kind, TOK_IDENT);
    EXPECT_EQ(two[1].text, "q");
    // The error took columns 1 to 256, so the leftover letter starts at 257.
    EXPECT_EQ(two[1].column, 257);
}

// Digits may be absent on one side of the point, as in ".5" and "5.", and an exponent may follow a
// bare point, as in "5.e2".
TEST(Lexer, Numbers) {
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"0", 0},         {"0.5", 0.5}, {".5", 0.5},      {"5.", 5},     {"1e10", 1e10}, {"2E+3", 2000},
        {"2e-12", 2e-12}, {"123", 123}, {"10.25", 10.25}, {"5.e2", 500}, {"0e5", 0},
    };
    for (const Case &c : cases) {
        std::vector<Lexed> l = lex_all(c.text);
        ASSERT_EQ(l.size(), 1u) << c.text;
        EXPECT_EQ(l[0].kind, TOK_NUMBER) << c.text;
        // The tolerance scales with the expected value: 2e-12 may be off by 2e-21 at most. For the
        // cases worth 0 it is 0 too, so those must be exact.
        EXPECT_NEAR(l[0].value, c.value, 1e-9 * c.value) << c.text;
    }
    // Too large for a real: infinite, and no error.
    std::vector<Lexed> huge = lex_all("1e400");
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_EQ(huge[0].kind, TOK_NUMBER);
    EXPECT_TRUE(std::isinf(huge[0].value));
}

// A zero may not be followed by another digit, and an exponent may not start with 0. "007" thus
// fails at each leading zero and ends with the number 7. "1e05" fails once for "1e", again for the
// zero of "05", and then yields 5.
TEST(Lexer, MalformedNumbersResumeWhereTheFaultIs) {
    struct Case {
        const char *text;
        std::vector<int32_t> kinds;  // the whole scan
        int32_t next_column;         // column of the token after the error, 0 if none
    } cases[] = {
        {"007", {TOK_ERROR, TOK_ERROR, TOK_NUMBER}, 2},
        {".", {TOK_ERROR}, 0},
        {". 5", {TOK_ERROR, TOK_NUMBER}, 3},
        {"1e", {TOK_ERROR}, 0},
        {"1e+", {TOK_ERROR}, 0},
        {"1e0", {TOK_ERROR, TOK_NUMBER}, 3},
        {"1e05", {TOK_ERROR, TOK_ERROR, TOK_NUMBER}, 3},
        {"1ex", {TOK_ERROR, TOK_X}, 3},
    };
    for (const Case &c : cases) {
        std::vector<Lexed> l = lex_all(c.text);
        std::vector<int32_t> k;
        for (const Lexed &t : l) k.push_back(t.kind);
        EXPECT_EQ(k, c.kinds) << c.text;
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l[0].error_code, LEX_BAD_NUMBER) << c.text;
        EXPECT_EQ(l[0].column, 1) << c.text;
        // A next_column of 0 marks the cases whose error is the last token, where there is no l[1]
        // to look at.
        if (c.next_column) {
            EXPECT_EQ(l[1].column, c.next_column) << c.text;
        }
    }
}

TEST(Lexer, Strings) {
    std::vector<Lexed> ok = lex_all("\"Hello, World\" x");
    ASSERT_EQ(ok.size(), 2u);
    EXPECT_EQ(ok[0].kind, TOK_STRING);
    EXPECT_EQ(ok[0].text, "Hello, World");  // contents keep their case
    // The 12 characters and two quotes fill columns 1 to 14 and the blank is column 15.
    EXPECT_EQ(ok[1].column, 16);

    // The limit of 255 counts the contents without the quotes.
    const std::string s255(255, 's');
    std::vector<Lexed> longest = lex_all("\"" + s255 + "\"");
    ASSERT_EQ(longest.size(), 1u);
    EXPECT_EQ(longest[0].kind, TOK_STRING);
    EXPECT_EQ(longest[0].text, s255);

    std::vector<Lexed> empty = lex_all("\"\"");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].kind, TOK_STRING);
    EXPECT_EQ(empty[0].text, "");

    // Three faults share one code: contents of 256 characters even though a closing quote follows,
    // a line end inside the string, and the end of the text. The position reported is that of the
    // opening quote, not of the place where the scan gave up.
    for (const std::string &text : {"\"" + s255 + "s\"", std::string("\"broken\nx"), std::string("\"open")}) {
        std::vector<Lexed> l = lex_all(text);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l[0].kind, TOK_ERROR) << text;
        EXPECT_EQ(l[0].error_code, LEX_UNCLOSED_STRING) << text;
        EXPECT_EQ(l[0].line, 1);
        EXPECT_EQ(l[0].column, 1);
    }
    // Broken by a line end: scanning resumes at the line feed.
    std::vector<Lexed> broken = lex_all("\"broken\nx");
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[1].kind, TOK_X);
    EXPECT_EQ(broken[1].line, 2);
}

TEST(Lexer, Comments) {
    std::vector<Lexed> l = lex_all("x -- a note\na");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1].kind, TOK_COMMENT);
    // The text leaves out the two dashes and the line feed but keeps the leading blank.
    EXPECT_EQ(l[1].text, " a note");
    EXPECT_EQ(l[2].kind, TOK_A);
    EXPECT_EQ(l[2].line, 2);

    // A comment of exactly 256 characters after the dashes is still legal, so next_token passes
    // over it and delivers the x on the next line.
    const std::string c256(256, 'c');
    Token token = start_token();
    std::string skipped = "--" + c256 + "\nx";
    EXPECT_EQ(next_token(skipped.c_str(), &token), TOK_X);

    // 257 characters: an error, and the scan resumes at the 257th.
    std::vector<Lexed> too_long = lex_all("--" + c256 + "z");
    ASSERT_EQ(too_long.size(), 2u);
    EXPECT_EQ(too_long[0].kind, TOK_ERROR);
    EXPECT_EQ(too_long[0].error_code, LEX_LONG_COMMENT);
    EXPECT_EQ(too_long[1].kind, TOK_IDENT);
    // Two dashes and 256 characters fill columns 1 to 258.
    EXPECT_EQ(too_long[1].column, 259);
}

// Carriage return and form feed are in the list, so unlike blank, tab and line feed they are not
// skipped as white space. An underscore may continue a word but not begin one.
TEST(Lexer, BytesThatBeginNoTokenAreErrorsOneAtATime) {
    for (const char *text : {"\r", "!", "#", "$", "%", "?", ":", "_", "'", "\x80", "\xff", "\x01", "\f"}) {
        std::vector<Lexed> l = lex_all(text);
        // The byte is printed as an int because several of these have no readable form.
        ASSERT_EQ(l.size(), 1u) << int(text[0]);
        EXPECT_EQ(l[0].kind, TOK_ERROR);
        EXPECT_EQ(l[0].error_code, LEX_UNKNOWN_BYTE);
    }
    // Each bad byte is an error of its own and takes one column: "_" is at 1, the word after it at
    // 2, and "?" and "!" at 4 and 5 are not merged.
    std::vector<Lexed> l = lex_all("_a ?!");
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].kind, TOK_ERROR);
    EXPECT_EQ(l[1].kind, TOK_A);
    EXPECT_EQ(l[1].column, 2);
    EXPECT_EQ(l[2].column, 4);
    EXPECT_EQ(l[3].column, 5);
}

TEST(Lexer, PositionsCountBytesTabsAndLineFeeds) {
    std::vector<Lexed> l = lex_all("f(x\n\t  a\t= 10;\n\n   \"s\"");
    struct Expected {
        int32_t kind, line, column;
    } expected[] = {
        {TOK_IDENT, 1, 1},  {TOK_LPAREN, 1, 2}, {TOK_X, 1, 3},          {TOK_A, 2, 4},
        {TOK_EQUALS, 2, 6}, {TOK_NUMBER, 2, 8}, {TOK_SEMICOLON, 2, 10}, {TOK_STRING, 4, 4},
    };
    // Equal sizes are asserted first because the loop indexes both sequences together.
    ASSERT_EQ(l.size(), std::size(expected));
    for (size_t i = 0; i < l.size(); i++) {
        EXPECT_EQ(l[i].kind, expected[i].kind) << i;
        EXPECT_EQ(l[i].line, expected[i].line) << i;
        EXPECT_EQ(l[i].column, expected[i].column) << i;
    }
}

// next_token notes where the token before the current one ended, past
// comments and line ends: the place a missing ";" belongs.
TEST(Lexer, NextTokenKeepsTheEndOfTheTokenBefore) {
    const char *text = "r = 10 -- ten\n\n  s\t;";
    Token token = start_token();
    // The end is the column just after the token's last character: "10" fills columns 5 and 6, so
    // the s two lines further down still reports 1:7. Before the first token there is nothing to
    // end, and the place is 1:1.
    struct Expected {
        int32_t kind, previous_line, previous_column;
    } expected[] = {
        {TOK_IDENT, 1, 1}, {TOK_EQUALS, 1, 2},    {TOK_NUMBER, 1, 4},
        {TOK_IDENT, 1, 7}, {TOK_SEMICOLON, 3, 4}, {TOK_END, 3, 6},
    };
    for (const Expected &e : expected) {
        EXPECT_EQ(next_token(text, &token), e.kind);
        EXPECT_EQ(token.previous_end_line, e.previous_line) << e.kind;
        EXPECT_EQ(token.previous_end_column, e.previous_column) << e.kind;
    }
}

// A lexical error where the parser expected something else: the lexer's
// message at the bad lexeme replaces the parser's.
TEST(Lexer, LexicalMessagesReplaceTheParsers) {
    // The position is where the bad lexeme starts: in "f(x[007]" the first zero is the fifth byte,
    // hence 1:5. The overlong comment shows that a comment can still stop the parser, although a
    // legal one is skipped unseen.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"f(x[007], a[0]) { f = 1; }", std::string(MSG_WRONG_NUMBER_FORMAT) + " @1:5"},
        {body_text("", "\"abc"), std::string(MSG_SECOND_QUOTATION_MARK) + " @1:22"},
        {body_text("r = 1 # 2;"), std::string(MSG_UNKNOWN_LEXEM) + " @1:23"},
        {body_text("r = 1 ?"), std::string(MSG_UNKNOWN_LEXEM) + " @1:23"},
        {"f(x[3], a[0]) { f = 1;\n--" + std::string(300, 'c') + "\n}", std::string(MSG_LEXEM_TOO_LONG) + " @2:1"},
        {"f(x[3], a[0]) { f = " + std::string(300, 'v') + "; }", std::string(MSG_IDENTIFIER_TOO_LONG) + " @1:21"},
        {"$", std::string(MSG_UNKNOWN_LEXEM) + " @1:1"},
    };
    // A long word leaves a remainder that is scanned as a further token, so just the first error
    // of each text is compared.
    for (const Case &c : cases) EXPECT_EQ(first_error(c.text), c.error) << c.text;
}

// The texts are compared by content, not by address. The message for a missing second quotation
// mark also serves strings that are too long, since these carry the same code.
TEST(Lexer, EveryErrorCodeHasItsMessage) {
    EXPECT_STREQ(lexical_message(LEX_UNCLOSED_STRING), MSG_SECOND_QUOTATION_MARK);
    EXPECT_STREQ(lexical_message(LEX_BAD_NUMBER), MSG_WRONG_NUMBER_FORMAT);
    EXPECT_STREQ(lexical_message(LEX_UNKNOWN_BYTE), MSG_UNKNOWN_LEXEM);
    EXPECT_STREQ(lexical_message(LEX_LONG_COMMENT), MSG_LEXEM_TOO_LONG);
    EXPECT_STREQ(lexical_message(LEX_LONG_WORD), MSG_IDENTIFIER_TOO_LONG);
}

}  // namespace
