// The specification line: syntax, lower-casing, repeated keys and the six
// checks in their order.
#include "plugin/spec_line.h"

#include <gtest/gtest.h>

#include <string>

#include "plugin/messages.h"

namespace {

// One row: the line to scan, the message expected of it, and the fields it should leave behind.
// Rows for a failed scan give only the line and message, as their fields are not compared.
struct Case {
    std::string line;
    const char *message = nullptr;  // none: the line is accepted
    const char *library = nullptr;
    const char *program = nullptr;
    const char *object = nullptr;
    int32_t x = 0, y = 0, z = 0;
};

// Null becomes text, so an absent value and an empty one stay distinct: a line ending in
// "kv_program=" must give "", not "(none)".
const char *or_none(const char *s) { return s ? s : "(none)"; }

TEST(SpecLine, TableOfLines) {
    // 511 characters is the longest value accepted; the last row adds one more and must fail. The
    // string is declared before the table because a row keeps its c_str() pointer.
    const std::string long_name(511, 'm');
    const Case cases[] = {
        {"kv_program=ball.txt kv_object=ball x=1 y=2 z=3", nullptr, nullptr, "ball.txt", "ball", 1, 2, 3},
        {"KV_Program = C:\\Models\\Ball.TXT , kv_object=Ball, X=1,Y=2,Z=3", nullptr, nullptr,
         "c:\\models\\ball.txt", "ball", 1, 2, 3},
        {"kv_library=lib/shapes.kv\tkv_program=m.kv kv_object=f x=2 y=3 z=1", nullptr, "lib/shapes.kv", "m.kv", "f",
         2, 3, 1},
        {" ,\t ,, ", MSG_X_ABSENT, nullptr, nullptr, nullptr, 0, 0, 0},
        {"", MSG_X_ABSENT, nullptr, nullptr, nullptr, 0, 0, 0},
        {"x=1", MSG_Y_ABSENT, nullptr, nullptr, nullptr, 1, 0, 0},
        {"x=1 y=1", MSG_Z_ABSENT, nullptr, nullptr, nullptr, 1, 1, 0},
        {"x=1 y=1 z=1", MSG_FILE_NAME_ABSENT, nullptr, nullptr, nullptr, 1, 1, 1},
        {"x=1 y=1 z=1 kv_program=a", MSG_FUNCTION_NAME_ABSENT, nullptr, "a", nullptr, 1, 1, 1},
        {"x=2.7 y=3abc z=99999999999 kv_object=f kv_program=", nullptr, nullptr, "", "f", 2, 3, INT32_MAX},
        // Separators after "=" are skipped, so an empty value takes the next word.
        {"kv_program= kv_object=f", MSG_WRONG_SPEC_LINE},
        {"kv_program=" + long_name + " kv_object=f x=1 y=2 z=3", nullptr, nullptr, long_name.c_str(), "f", 1, 2, 3},
        // Failures of the scan itself.
        {"x=0", MSG_WRONG_SPEC_LINE},
        {"x=-1", MSG_WRONG_SPEC_LINE},
        {"x=+2", MSG_WRONG_SPEC_LINE},
        {"x=", MSG_WRONG_SPEC_LINE},
        {"x=1 x=2", MSG_WRONG_SPEC_LINE},
        {"kv_object=a kv_object=b", MSG_WRONG_SPEC_LINE},
        {"kv_program=a.txt kv_object", MSG_WRONG_SPEC_LINE},
        {"kv_program=my-model.txt kv_object=f x=1 y=2 z=3", MSG_WRONG_SPEC_LINE},
        {"; kv_program=a", MSG_WRONG_SPEC_LINE},
        {"w=1", MSG_WRONG_SPEC_LINE},
        {"kv_program a.txt", MSG_WRONG_SPEC_LINE},
        {"x=1\ny=2", MSG_WRONG_SPEC_LINE},
        {"kv_program=" + long_name + "m kv_object=f x=1 y=2 z=3", MSG_WRONG_SPEC_LINE},
    };
    for (const Case &c : cases) {
        SpecLine spec;
        spec_line_reset(&spec);
        // The result goes to spec_line_problem unchecked, since a line can scan well and still
        // lack a key: "x=1" must end in MSG_Y_ABSENT.
        int scanned = scan_spec_line(c.line.c_str(), &spec);
        const char *problem = spec_line_problem(scanned, &spec);
        EXPECT_STREQ(or_none(problem), or_none(c.message)) << c.line;
        // A scan that fails part way may already have stored some values, so the fields are
        // compared only for the other outcomes. A missing key still has them checked: "x=1 y=1"
        // must leave 1, 1 and 0.
        if (c.message != MSG_WRONG_SPEC_LINE) {
            EXPECT_STREQ(or_none(spec.library), or_none(c.library)) << c.line;
            EXPECT_STREQ(or_none(spec.program), or_none(c.program)) << c.line;
            EXPECT_STREQ(or_none(spec.object), or_none(c.object)) << c.line;
            // Numbers are cut or clamped, not refused: 2.7 gives 2, "3abc" gives 3 and 99999999999
            // gives INT32_MAX.
            EXPECT_EQ(spec.x, c.x) << c.line;
            EXPECT_EQ(spec.y, c.y) << c.line;
            EXPECT_EQ(spec.z, c.z) << c.line;
        }
        spec_line_release(&spec);
    }
}

TEST(SpecLine, AValueStopsAtTheFirstForeignCharacter) {
    SpecLine spec;
    spec_line_reset(&spec);
    EXPECT_EQ(scan_spec_line("kv_program=my-model.txt", &spec), 0);
    EXPECT_STREQ(spec.program, "my") << "stored before the scan failed on the hyphen";
    // Released after a failed scan too, as program is already set by then.
    spec_line_release(&spec);
}

}  // namespace
