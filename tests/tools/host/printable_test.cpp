// Outside text echoed in messages: escaped where it could act on the
// terminal or is not UTF-8, and cut to a sane length.
#include <gtest/gtest.h>

#include "host/printable.h"

namespace {

TEST(Printable, EscapesWhatIsNotPlainText) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"1 2 x", "1 2 x"},
        {"a\tb\nc\r", "a\\tb\\nc\\r"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},  // é € and an emoji
        {"cut \xc3", "cut \\xc3"},                     // a character cut short
        {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong slash
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
        {"\xff\xfe", "\\xff\\xfe"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\xc2\\x9b"
         "31m"},  // CSI as a C1 control
        {"abc\xe2\x80\xae"
         "fed",
         "abc\\xe2\\x80\\xae"
         "fed"},  // right-to-left override
    };
    for (const auto &c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}

TEST(Printable, CutsBetweenCharactersAndEscapes) {
    const struct {
        std::string text;
        size_t limit;
        std::string shown;
    } cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef..."},
        {"ab\x01z", 5, "ab..."},  // \x01 takes four of the five
        {"ab\x01z", 7, "ab\\x01z"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9..."},  // a character counts once
        {"", 0, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(printable(c.text, c.limit), c.shown) << c.shown;
}

TEST(Printable, QuotedTextSaysHowLongItWasWhenCut) {
    EXPECT_EQ(printable_quoted("1 2"), "'1 2'");
    const std::string line(4 << 20, '\x01');
    const std::string shown = printable_quoted(line);
    EXPECT_LE(shown.size(), ECHO_LIMIT + 40);
    EXPECT_EQ(shown.rfind("'\\x01\\x01", 0), 0u) << shown;
    EXPECT_NE(shown.find("...' (4194304 bytes)"), std::string::npos) << shown;
}

}  // namespace

// Lines of outside text (a failed point's description from a tile) keep
// their line feeds and tabs; everything else is escaped as above, each
// line cut on its own and the lines counted.
TEST(PrintableLines, KeepLinesAndTabsAndCutEachLine) {
    const struct {
        std::string text;
        size_t line_limit, max_lines;
        std::string shown;
    } cases[] = {
        {"m.kv:3:9: error: x\n  f = 1\t/ x;\n      ^\n", 80, 10, "m.kv:3:9: error: x\n  f = 1\t/ x;\n      ^\n"},
        {"no line feed at the end", 80, 10, "no line feed at the end"},
        {"\x1b[2Jred\r\n", 80, 10, "\\x1b[2Jred\\r\n"},
        {"0123456789\nab\n", 4, 10, "0123...\nab\n"},
        {"a\nb\nc\nd\n", 80, 2, "a\nb\n...\n"},
        {"\n\n", 80, 10, "\n\n"},
        {"", 80, 10, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(printable_lines(c.text, c.line_limit, c.max_lines), c.shown) << c.shown;
}
