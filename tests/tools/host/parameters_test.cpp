// Parameter annotations: what a comment names (or why it is a warning,
// with its place), and the a values a run makes of its defaults, a
// parameter file's set and --param, positional and named.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "host/messages.h"
#include "host/numbers.h"
#include "host/parameters.h"

namespace {

// A file of one annotated body, gear(x[3], a[3]), the annotations above
// its header.
CompiledFile gear_file(const std::string &annotations, const std::string &inside = "") {
    CompiledFile f;
    f.path = "gear.kv";
    f.text = annotations + "gear(x[3], a[3]) {\n" + inside + "  gear = a[1] - x[1];\n}\n";
    f.bodies.push_back(BodyInfo{"gear", 3, 3, {}, {}});
    return f;
}

std::string shown_text(const ParameterInfo &p) {
    auto v = [](int has, double x) { return has ? shortest(x) : std::string("-"); };
    return "a[" + std::to_string(p.index) + "] " + p.name + " " + v(p.has_default, p.value) + " " +
           v(p.has_range, p.lo) + " " + v(p.has_range, p.hi) + " " + v(p.has_step, p.step) + " \"" + p.description +
           "\"";
}

TEST(ParameterAnnotations, ReadWhatTheyNameOrWarnWhereTheyAreWrong) {
    const struct {
        std::string text;
        std::string shown;    // the parameters read, a[index] name default lo hi step "description"
        std::string warning;  // line:column: message, or empty
    } cases[] = {
        {"-- param a[1] teeth = 12, 6 .. 40 step 1: number of teeth\n", "a[1] teeth 12 6 40 1 \"number of teeth\"", ""},
        {"-- param a[2] width\n", "a[2] width - - - - \"\"", ""},
        {"--PARAM a[1] Teeth=3,1..5\n", "a[1] teeth 3 1 5 - \"\"", ""},  // case, no blanks: 1..5 is a range
        {"-- param a[3] r = -0.5, -1 .. 1e1 step .25\n", "a[3] r -0.5 -1 10 0.25 \"\"", ""},
        {"-- param a[1] teeth: first line\n--   and the second\n-- a plain comment\n",
         "a[1] teeth - - - - \"first line and the second\"", ""},
        {"-- parameters of the gear follow\n", "", ""},  // no annotation: param is not its first word
        {"-- param a[4] extra\n", "", "1:10: names a[4], but body gear has a[3]"},
        {"-- param a[1] teeth = 50, 6 .. 40\n", "", "1:23: the default 50 of 'teeth' lies outside its range 6 .. 40"},
        {"-- param a[1] teeth\n-- param a[2] TEETH\n", "a[1] teeth - - - - \"\"",
         "2:15: 'teeth' names two parameters of body gear (first on line 1)"},
        {"-- param a[1] teeth\n-- param a[1] count\n", "a[1] teeth - - - - \"\"",
         "2:10: a[1] of body gear is annotated twice (first on line 1)"},
        {"-- param a[1] teeth, 40 .. 6\n", "",
         "1:15: the range 40 .. 6 of 'teeth' is empty: its low end is above its high end"},
        {"-- param a[1] teeth step 0\n", "", "1:15: the step 0 of 'teeth' is not positive"},
        {"-- param b[1] teeth\n", "", std::string("1:10: ") + message_format(PARAM_MALFORMED, "a[I]")},
        {"-- param a[1] teeth = lots\n", "", std::string("1:23: ") + message_format(PARAM_MALFORMED, "a number")},
        {"-- param a[1] 2teeth\n", "", std::string("1:15: ") + message_format(PARAM_BAD_NAME, "2teeth")},
        {"-- param a[1] sin\n", "", std::string("1:15: ") + message_format(PARAM_BAD_NAME, "sin")},
        {"-- param a[1] endif\n", "", std::string("1:15: ") + message_format(PARAM_BAD_NAME, "endif")},
    };
    for (const auto &c : cases) {
        std::vector<ParameterWarning> warnings;
        const std::vector<BodyParameters> all = parameters_read(gear_file(c.text), &warnings);
        std::string shown, warning;
        if (const BodyParameters *b = parameters_of(all, "gear"))
            for (const ParameterInfo &p : b->parameters) shown += shown_text(p);
        for (const ParameterWarning &w : warnings)
            warning += std::to_string(w.line) + ":" + std::to_string(w.column) + ": " + w.message;
        EXPECT_EQ(shown, c.shown) << c.text;
        EXPECT_EQ(warning, c.warning) << c.text;
    }
}

TEST(ParameterAnnotations, BelongToTheBodyWhoseHeaderFollows) {
    CompiledFile f;
    f.path = "two.kv";
    f.text =
        "-- param a[1] radius = 1\n"
        "ball(x[3], a[1]) {\n"
        "  -- param a[1] inner\n"
        "  ball = a[1] - x[1];\n"
        "}\n"
        "\n"
        "-- param a[2] height: of the rod\n"
        "rod(x[3], a[2]) { rod = a[2] - x[3]; }\n"
        "-- param a[1] stray\n";
    f.bodies = {BodyInfo{"ball", 3, 1, {}, {}}, BodyInfo{"rod", 3, 2, {}, {}}};
    std::vector<ParameterWarning> warnings;
    const std::vector<BodyParameters> all = parameters_read(f, &warnings);
    ASSERT_TRUE(parameters_of(all, "ball") && parameters_of(all, "rod"));
    EXPECT_EQ(shown_text(parameters_of(all, "ball")->parameters.at(0)), "a[1] radius 1 - - - \"\"");
    EXPECT_EQ(shown_text(parameters_of(all, "rod")->parameters.at(0)), "a[2] height - - - - \"of the rod\"");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].line, 3);
    EXPECT_EQ(warnings[0].column, 3);
    EXPECT_EQ(warnings[0].message, message_format(PARAM_INSIDE_BODY, "ball"));
    EXPECT_EQ(warnings[1].line, 9);
    EXPECT_EQ(warnings[1].message, PARAM_NO_BODY_BELOW);
}

std::string write_file(const std::string &name, const std::string &text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

TEST(ParameterValues, ComeFromDefaultsTheSetAndParamInThatOrder) {
    std::vector<ParameterWarning> warnings;
    const std::vector<BodyParameters> all = parameters_read(gear_file("-- param a[1] teeth = 12, 6 .. 40 step 1\n"
                                                                      "-- param a[2] width = 0.5\n"
                                                                      "-- param a[3] bore\n"),
                                                            &warnings);
    ASSERT_TRUE(warnings.empty());
    const std::string sets = write_file("sets.json", R"({"sets": {"big": {"teeth": 30, "Bore": "0.25"},
                                                                  "small": {"teeth": 8}}})");
    const std::string one = write_file("one.json", R"({"sets": {"only": {"width": 2}}})");
    const struct {
        std::vector<std::string> items;
        std::string file, set;
        std::vector<double> values;  // or empty, with the error's beginning
        std::string error;
    } cases[] = {
        {{}, "", "", {12, 0.5, 0}, ""},
        {{"18"}, "", "", {18, 0.5, 0}, ""},
        {{"teeth=18"}, "", "", {18, 0.5, 0}, ""},
        {{"TEETH=18,bore=1"}, "", "", {18, 0.5, 1}, ""},
        {{"18", "0.75", "bore=0.1"}, "", "", {18, 0.75, 0.1}, ""},
        {{}, sets, "big", {30, 0.5, 0.25}, ""},
        {{"teeth=9"}, sets, "big", {9, 0.5, 0.25}, ""},  // --param wins over the set
        {{}, one, "", {12, 2, 0}, ""},                   // a file of one set needs no --set
        {{"teth=3"}, "", "", {}, "--param teth=3: body gear has no parameter named 'teth' (did you mean 'teeth'?)"},
        {{"18", "teeth=19"}, "", "", {}, "a[1] (teeth) is given twice (--param 18 and --param teeth=19)"},
        {{"1,2,3,4"}, "", "", {}, "too many --param values: 4 given, and body gear has a[3]"},
        {{"teeth="}, "", "", {}, "--param: "},
        {{}, sets, "", {}, "--params " + sets + " holds the sets big, small: choose one with --set NAME"},
        {{}, sets, "huge", {}, "--params " + sets + " holds no set 'huge' (its sets are big, small)"},
        {{}, "", "big", {}, PARAM_SET_WITHOUT_FILE},
        {{}, write_file("bad.json", "[1, 2]"), "", {}, "is not a parameter file"},
    };
    for (const auto &c : cases) {
        std::vector<double> values;
        Error error;
        const int ok = parameters_resolve(ParameterRequest{c.items, c.file, c.set}, parameters_of(all, "gear"), 3,
                                          "gear", &values, &error);
        const std::string what = (c.items.empty() ? "" : c.items[0]) + " " + c.set;
        if (c.error.empty()) {
            ASSERT_TRUE(ok) << what << ": " << error.message;
            EXPECT_EQ(values, c.values) << what;
        } else {
            EXPECT_FALSE(ok) << what;
            EXPECT_EQ(error.kind, ERROR_USAGE) << what;
            EXPECT_NE(error.message.find(c.error), std::string::npos) << what << ": " << error.message;
        }
    }
}

}  // namespace
