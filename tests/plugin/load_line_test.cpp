// The load line: syntax, lower-casing, repeated keys and the six
// checks in their order.
#include "plugin/load_line.h"

#include <gtest/gtest.h>

#include <string>

#include "plugin/messages.h"

namespace {

// Each row is reset, scanned, checked and released in turn, and its expected message decides
// whether the parsed fields are compared too. A row that gives just a line and a message leaves
// the rest at their defaults: null names and zero coordinates. The line is a std::string because
// some rows are built by concatenation and the table must own the result.
struct Case {
    std::string line;
    const char *message = nullptr;  // none: the line is accepted
    const char *library = nullptr;
    const char *program = nullptr;
    const char *object = nullptr;
    int32_t x = 0, y = 0, z = 0;
};

// Keeps null and empty apart: a name that never appeared becomes "(none)", while "kv_program=" at
// the end of a line must give "".
const char *or_none(const char *s) { return s ? s : "(none)"; }

TEST(LoadLine, TableOfLines) {
    // 511 characters is the longest value accepted; the last row appends one more, making 512, and
    // must fail. The string has to outlive the table, because one row keeps a pointer into it.
    const std::string long_name(511, 'm');
    const Case cases[] = {
        {"kv_program=ball.txt kv_object=ball x=1 y=2 z=3", nullptr, nullptr, "ball.txt", "ball", 1, 2, 3},
        {"KV_Program = C:\\Models\\Ball.TXT , kv_object=Ball, X=1,Y=2,Z=3", nullptr, nullptr, "c:\\models\\ball.txt",
         "ball", 1, 2, 3},
        {"kv_library=lib/shapes.kv\tkv_program=m.kv kv_object=f x=2 y=3 z=1", nullptr, "lib/shapes.kv", "m.kv", "f", 2,
         3, 1},
        {" ,\t ,, ", MSG_X_ABSENT, nullptr, nullptr, nullptr, 0, 0, 0},
        {"", MSG_X_ABSENT, nullptr, nullptr, nullptr, 0, 0, 0},
        {"x=1", MSG_Y_ABSENT, nullptr, nullptr, nullptr, 1, 0, 0},
        {"x=1 y=1", MSG_Z_ABSENT, nullptr, nullptr, nullptr, 1, 1, 0},
        {"x=1 y=1 z=1", MSG_FILE_NAME_ABSENT, nullptr, nullptr, nullptr, 1, 1, 1},
        {"x=1 y=1 z=1 kv_program=a", MSG_FUNCTION_NAME_ABSENT, nullptr, "a", nullptr, 1, 1, 1},
        {"x=2.7 y=3abc z=99999999999 kv_object=f kv_program=", nullptr, nullptr, "", "f", 2, 3, INT32_MAX},
        // Separators after "=" are skipped, so an empty value takes the next word.
        {"kv_program= kv_object=f", MSG_WRONG_LOAD_LINE},
        {"kv_program=" + long_name + " kv_object=f x=1 y=2 z=3", nullptr, nullptr, long_name.c_str(), "f", 1, 2, 3},
        // Failures of the scan itself.
        {"x=0", MSG_WRONG_LOAD_LINE},
        {"x=-1", MSG_WRONG_LOAD_LINE},
        {"x=+2", MSG_WRONG_LOAD_LINE},
        {"x=", MSG_WRONG_LOAD_LINE},
        {"x=1 x=2", MSG_WRONG_LOAD_LINE},
        {"kv_object=a kv_object=b", MSG_WRONG_LOAD_LINE},
        {"kv_program=a.txt kv_object", MSG_WRONG_LOAD_LINE},
        {"kv_program=my-model.txt kv_object=f x=1 y=2 z=3", MSG_WRONG_LOAD_LINE},
        {"; kv_program=a", MSG_WRONG_LOAD_LINE},
        {"w=1", MSG_WRONG_LOAD_LINE},
        {"kv_program a.txt", MSG_WRONG_LOAD_LINE},
        {"x=1\ny=2", MSG_WRONG_LOAD_LINE},
        {"kv_program=" + long_name + "m kv_object=f x=1 y=2 z=3", MSG_WRONG_LOAD_LINE},
    };
    for (const Case &c : cases) {
        LoadLine request;
        load_line_reset(&request);
        int scanned = scan_load_line(c.line.c_str(), &request);
        const char *problem = load_line_problem(scanned, &request);
        EXPECT_STREQ(or_none(problem), or_none(c.message)) << c.line;
        // A failed scan may already have stored the values that came before the bad character, so
        // the fields are compared just for rows where the scan itself succeeds.
        if (c.message != MSG_WRONG_LOAD_LINE) {
            EXPECT_STREQ(or_none(request.library), or_none(c.library)) << c.line;
            EXPECT_STREQ(or_none(request.program), or_none(c.program)) << c.line;
            EXPECT_STREQ(or_none(request.object), or_none(c.object)) << c.line;
            EXPECT_EQ(request.x, c.x) << c.line;
            EXPECT_EQ(request.y, c.y) << c.line;
            EXPECT_EQ(request.z, c.z) << c.line;
        }
        // Comes after the comparisons, which still read the request's strings, and runs for failed
        // scans as well.
        load_line_release(&request);
    }
}

TEST(LoadLine, AValueStopsAtTheFirstForeignCharacter) {
    LoadLine request;
    load_line_reset(&request);
    // 0 is the scan's failure result.
    EXPECT_EQ(scan_load_line("kv_program=my-model.txt", &request), 0);
    EXPECT_STREQ(request.program, "my") << "stored before the scan failed on the hyphen";
    load_line_release(&request);
}

}  // namespace
