// Options read with overflow checks and refused with their own reasons
// before any work (exit status 2, nothing written), angles that any
// finite value makes a view of, and the program's usage: --version, help
// COMMAND, a command given nothing.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "support/tool_run.h"

namespace {

// Runs the program with unusual or wrong command lines and checks exit status, messages and files.
// Refused values must give status 2, their own reason on stderr and no output file; view angles
// that differ by whole turns must give identical pictures; help and usage must be the same text
// whichever way they are asked for. The first two tests are tables of cases over a shared base
// command, so a new case is usually one more row.
class OptionsTest : public ToolTest {};

TEST_F(OptionsTest, BadValuesAreRefusedWithTheirReason) {
    // The body takes one parameter, a[1], which is what makes "1,2" one value too many.
    const std::string model = write("m.kv", "ball(x[3], a[1]) {\n  ball = a[1] - x[1] * x[1];\n}\n");
    const std::string box = "-1,-1,-1,1,1,1", stl = path("o.stl"), png = path("o.png");
    const std::vector<std::string> mesh = {"mesh", model, "ball", "-o", stl};
    const std::vector<std::string> render = {"render", "--test-field", "sphere", "-o", png};
    // The base is taken by value and extended as a copy, so mesh and render stay unchanged for the
    // rows that follow.
    auto with = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Several rows hold values that are fine one by one and fail only together. Bounds of -1e308
    // and 1e308 are finite, but their difference, 2e308, is past the largest double, about
    // 1.8e308. 4294967297 is 2^32 + 1, which would wrap to a width of 1 in 32 bits. Near 1e12
    // doubles lie about 0.00012 apart, so a cell of 1/1024 spans only some 8 of them.
    const struct {
        const char *what;
        std::vector<std::string> args;
        // A std::string and not a plain pointer, because one row builds its message from the
        // output path.
        std::string message;
    } cases[] = {
        {"more parameters than a has", with(mesh, {"-b", box, "-p", "1,2"}),
         "too many --param values: 2 given, and body ball has a[1]"},
        {"an empty parameter", with(mesh, {"-b", box, "-p", "1,,2"}),
         "--param: an empty field where a number belongs (in '1,,2')"},
        {"a parameter past the largest number", with(mesh, {"-b", box, "-p", "1e400"}),
         "--param: '1e400' is not a finite number"},
        {"a parameter not a number", with(mesh, {"-b", box, "-p", "nan"}), "'nan' is not a finite number"},
        {"no workers", with(mesh, {"-b", box, "-j", "0"}), "--jobs must be at least 1"},
        {"workers by the thousand", with(mesh, {"-b", box, "-j", "100000"}),
         "--jobs 100000 is more than 4 workers per processor"},
        {"workers not a number", with(render, {"-b", box, "-j", "many"}), "--jobs takes a whole number"},
        {"a width past 32 bits", with(render, {"-b", box, "-s", "4294967297x1"}), "--size takes WIDTHxHEIGHT"},
        {"a size with a sign", with(render, {"-b", box, "-s", "-5x5"}), "--size takes WIDTHxHEIGHT"},
        {"bounds whose extent overflows", with(mesh, {"-b", "-1e308,-1,-1,1e308,1,1"}),
         "--bounds: the box's x extent (upper bound minus lower bound) is larger than the largest number"},
        {"the same in a render", with(render, {"-b", "-1,-1e308,-1,1,1e308,1"}), "--bounds: the box's y extent"},
        {"a box too large to measure", with(render, {"-b", "0,0,0,1e300,1,1"}), "--bounds: the box is too large"},
        {"an axis of no cells", with(mesh, {"-b", "0,0,0,1e100,1,1"}),
         "--bounds: the box's y side is less than half a cell"},
        {"cells finer than the coordinates", with(mesh, {"-b", "1e12,0,0,1000000000001,1,1", "-r", "1024"}),
         "--bounds: the box's x side is too short for where it lies"},
        {"an infinite bound", with(mesh, {"-b", "-inf,-1,-1,1,1,1"}), "'-inf' is not a finite number"},
        {"a format of no mesh", with(mesh, {"-b", box, "--format", "gltf"}),
         "--format takes stl, obj, ply, 3mf, glb, ply-double or obj-double"},
        {"a double format against the extension", with(mesh, {"-b", box, "--format", "ply-double"}),
         "--format ply-double, but -o " + stl + " names another mesh format"},
        {"an empty bound", with(render, {"-b", "-1,,-1,1,1,1"}), "an empty field where a number belongs"},
        {"five bounds", with(render, {"-b", "-1,-1,1,1,1"}), "5 numbers, not 6"},
        {"a view not a number", with(render, {"-b", box, "--view", "30,inf"}), "'inf' is not a finite number"},
        {"a point past the largest number",
         {"eval", model, "ball", "--at", "0,1e999,0"},
         "'1e999' is not a finite number"},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(c.args);
        EXPECT_EQ(r.status, 2) << c.what << "\n" << r.err;
        // Only a part of stderr has to match, so a row can give just the words that tell its
        // reason from the others.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
        struct stat st;
        // stat fails when there is no such file. Both paths are looked at after each row,
        // whichever command it ran, so the first row that writes something is the one named.
        EXPECT_NE(stat(stl.c_str(), &st), 0) << c.what << ": nothing written";
        EXPECT_NE(stat(png.c_str(), &st), 0) << c.what << ": nothing written";
    }
}

TEST_F(OptionsTest, AnyFiniteViewAngleIsAViewAndAWholeTurnChangesNothing) {
    const std::vector<std::string> base = {"render", "--test-field", "torus", "-b", "-1,-1,-0.5,1,1,0.5",
                                           "-s",     "40x30",        "-q",    "-j", "2"};
    char reduced[64];
    // fmod is exact even for 1e308, and 17 significant digits bring a double back unchanged when
    // read again, so the reduced angle stands for the same direction as the huge one.
    std::snprintf(reduced, sizeof reduced, "%.17g", std::fmod(1e308, 360.0));
    const struct {
        const char *what;
        // The two views differ by whole turns: 390 - 360 = 30, -690 + 720 = 30, and -25 + 360 =
        // 335. For -1e308 the reduced angle just takes a minus sign, as fmod keeps the sign of its
        // first argument.
        std::string view, same_as;
    } cases[] = {
        {"a turn more", "390,25", "30,25"},
        {"turns back", "-690,25", "30,25"},
        {"an angle that overflowed the camera", std::string("0,1e308"), std::string("0,") + reduced},
        {"both", "1e308,-1e308", std::string(reduced) + ",-" + reduced},
        {"below the plane", "30,-25", "30,335"},
    };
    for (const auto &c : cases) {
        // A time limit: an angle that once made the camera NaN hung the
        // rays' loop.
        std::vector<std::string> a = {"60", KORVATEL_TOOL};
        a.insert(a.end(), base.begin(), base.end());
        // Copied before the view is added, so the two command lines differ only in the angle and
        // the output file.
        std::vector<std::string> b = a;
        a.insert(a.end(), {"--view", c.view, "-o", path("a.png")});
        b.insert(b.end(), {"--view", c.same_as, "-o", path("b.png")});
        // timeout ends a run after 60 seconds with a status other than 0, so a hang shows as a
        // failure of the checks below and does not block the test.
        RunResult ra = run_program("timeout", a), rb = run_program("timeout", b);
        ASSERT_EQ(ra.status, 0) << c.what << "\n" << ra.err;
        ASSERT_EQ(rb.status, 0) << c.what << "\n" << rb.err;
        // Compared inside EXPECT_TRUE so that a failure prints the case's name and not the bytes
        // of two pictures.
        EXPECT_TRUE(read_all(path("a.png")) == read_all(path("b.png"))) << c.what;
    }
}

TEST_F(OptionsTest, VersionHelpAndUsage) {
    RunResult version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output is compared, so an extra line or a missing newline fails too.
    EXPECT_EQ(version.out, std::string("korvatel ") + KORVATEL_VERSION + "\n");
    RunResult usage = run_tool({"mesh", "--help"});
    ASSERT_EQ(usage.status, 0);
    EXPECT_NE(usage.out.find("Usage: korvatel mesh"), std::string::npos) << usage.out;
    RunResult help = run_tool({"help", "mesh"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage.out) << "help COMMAND is COMMAND --help";
    // A command given nothing to work on shows its usage, as an error.
    RunResult bare = run_tool({"mesh"});
    // The text is the one --help prints, but with status 2 and on stderr. Stdout must stay empty,
    // so that a script reading it does not take the usage for a result.
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, usage.out);
    RunResult nothing = run_tool({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_NE(nothing.err.find("Usage: korvatel"), std::string::npos) << nothing.err;
    RunResult top = run_tool({"help"});
    EXPECT_EQ(top.status, 0);
    // With no command at all the same rule holds: help prints on stdout, with status 0, what the
    // bare program puts on stderr.
    EXPECT_EQ(top.out, nothing.err);
    // Every command has its help, help among them; --generate is listed.
    for (const char *command : {"check", "eval", "mesh", "render", "merge", "view", "help"}) {
        // Both ways of asking are run for each command and compared; the usage line must also name
        // that command, so one general text for all of them would not pass.
        RunResult asked = run_tool({"help", command});
        EXPECT_EQ(asked.status, 0) << command << "\n" << asked.err;
        EXPECT_EQ(asked.out, run_tool({command, "--help"}).out) << command;
        EXPECT_NE(asked.out.find(std::string("Usage: korvatel ") + command), std::string::npos) << asked.out;
    }
    EXPECT_NE(top.out.find("--generate bash|zsh|man"), std::string::npos) << top.out;
}

}  // namespace
