// korvatel check and eval, the help texts, and the exit status 2 for bad
// options and unreadable files.
#include <sys/stat.h>

#include "support/tool_run.h"

namespace {

// Runs the tool with argument lists a user might type and pins its exit status, standard output
// and standard error. Tests write small models with write(), hand the returned path to run_tool()
// and compare the fields of the RunResult. The status tells the kinds of failure apart: 0 for
// success, 1 when a model or object line fails in compiling, initializing or evaluating, 2 when
// the arguments or the points on standard input cannot be used. Expected places are LINE:COLUMN
// counted from 1, so editing a model's text moves the numbers its test expects.
class CommandTest : public ToolTest {};

// The characters of outside text an error message shows at most.
constexpr size_t ECHO_SHOWN = 80;

TEST_F(CommandTest, HelpDescribesEveryCommandAndOption) {
    RunResult top = run_tool({"--help"});
    EXPECT_EQ(top.status, 0);
    // Only the presence of each name is tested, so the help can be reworded freely, but renaming
    // or dropping a command fails here.
    for (const char *command : {"eval", "mesh", "render", "view"}) EXPECT_NE(top.out.find(command), std::string::npos);
    const struct {
        const char *command;
        std::vector<const char *> options;
    } cases[] = {
        {"eval", {"--at", "--library", "--xyz", "--param", "--spec", "--plugin", "--quiet"}},
        {"mesh", {"--bounds", "--resolution", "--output", "--format", "--jobs", "--spec", "--plugin", "--quiet"}},
        {"render", {"--bounds", "--size", "--view", "--step", "--jobs", "--output"}},
        {"view", {"--bounds", "--library", "--param", "--view", "--port", "--open", "--jobs"}},
    };
    // The help of a command is asked for without a model or its other arguments, so --help has to
    // be answered before those are required.
    for (const auto &c : cases) {
        RunResult r = run_tool({c.command, "--help"});
        EXPECT_EQ(r.status, 0) << c.command;
        for (const char *option : c.options)
            EXPECT_NE(r.out.find(option), std::string::npos) << c.command << " " << option;
    }
}

TEST_F(CommandTest, BadOptionsAndUnreadableFilesExitWithStatusTwo) {
    // The model is valid, so a case that names it fails because of its other arguments and not
    // because of a compile error, which would exit with 1.
    const std::string model = write("m.kv", "ball(x[3], a[0]) {\n  ball = 1 - x[1] * x[1];\n}\n");
    // The box lists the three lower bounds and then the three upper ones. Cases that are not about
    // bounds use it so that a missing or bad box cannot be the reason for their status 2.
    const std::string box = "-1,-1,-1,1,1,1", out = path("out.stl"), png = path("out.png");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"mesh", model, "ball", "-o", out},                          // no --bounds
        {"mesh", model, "ball", "-b", "1,2,3", "-o", out},           // three numbers
        {"mesh", model, "ball", "-b", "1,-1,-1,-1,1,1", "-o", out},  // lower above upper
        {"mesh", model, "ball", "-b", box, "-r", "1", "-o", out},
        {"mesh", model, "ball", "-b", box, "-r", "many", "-o", out},
        {"mesh", model, "ball", "-b", box, "-o", path("out.xyz")},
        {"mesh", model, "ball", "-b", box, "-j", "-2", "-o", out},
        {"mesh", path("missing.kv"), "ball", "-b", box, "-o", out},
        {"mesh", model, "ball", "-l", path("missing.kv"), "-b", box, "-o", out},
        {"mesh", model, "bad-name", "-b", box, "-o", out},
        {"mesh", model, "ball", "--xyz", "1,2", "-b", box, "-o", out},
        {"mesh", model, "ball", "--xyz", "0,1,2", "-b", box, "-o", out},
        {"mesh", model, "ball", "--plugin", path("no-plugin.so"), "-b", box, "-o", out},
        {"mesh", model, "ball", "--spec", "kv_program=m.kv kv_object=ball x=1 y=2 z=3", "-b", box, "-o", out},
        {"mesh", "--test-field", "cube", "-b", box, "-o", out},
        {"mesh", "-b", box, "-o", out},  // neither a model nor --spec
        {"mesh", "--test-field", "sphere", "-b", box, "-o", path("no/such/dir/out.stl")},
        {"render", "--test-field", "sphere", "-b", box, "-s", "0x10", "-o", png},
        {"render", "--test-field", "sphere", "-b", box, "-s", "wide", "-o", png},
        {"render", "--test-field", "sphere", "-b", box, "--view", "north", "-o", png},
        {"render", "--test-field", "sphere", "-b", box, "--step", "-1", "-o", png},
        {"render", "--test-field", "sphere", "-b", box, "-o", path("out.jpg")},
        {"eval", model, "ball", "--at", "1,2"},
        {"eval", model, "ball", "--at", "1,2,x"},
        {"eval", path("missing.kv"), "ball", "--at", "0,0,0"},
        {"eval", model, "ball", "--unknown"},
    };
    // Each case has to fail in the same three ways: status 2, a message that names the tool, and
    // nothing on standard output, so that a script reading the output gets no partial result. The
    // joined arguments only label a failing case.
    for (const auto &args : cases) {
        RunResult r = run_tool(args);
        std::string line;
        for (const std::string &a : args) line += a + " ";
        EXPECT_EQ(r.status, 2) << line << "\n" << r.err;
        EXPECT_NE(r.err.find("korvatel"), std::string::npos) << line << ": a message on standard error";
        EXPECT_EQ(r.out, "") << line;
    }
    // The mesh cases that get a usable output name share this one path, so a single stat after the
    // loop covers them: it fails only if the file is not there, which shows that none of them
    // created it before rejecting its arguments.
    struct stat st;
    EXPECT_NE(stat(out.c_str(), &st), 0) << "nothing written";
}

TEST_F(CommandTest, CheckPrintsEveryErrorWithFileLineAndColumn) {
    const std::string model = write("broken.kv",
                                    "f(x[3], a[0]) {\n"
                                    "  b = 1 + * 2;\n"
                                    "  c = 2;\n"
                                    "  d = (3 4;\n"
                                    "  f = b;\n"
                                    "}\n");
    RunResult r = run_tool({"check", model});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, model +
                         ":2:11: error: Expression expected\n"
                         "  b = 1 + * 2;\n"
                         "          ^\n" +
                         model +
                         ":4:9: error: Right parenthes expected\n"
                         "  d = (3 4;\n"
                         "        ^\n"
                         "2 errors\n");
    // The JSON form keeps the status and the place of the text form. Looking for the second error
    // shows that the list does not stop at the first.
    RunResult json = run_tool({"check", model, "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("\"line\": 4, \"column\": 9, \"message\": \"Right parenthes expected\""), std::string::npos)
        << json.out;
}

TEST_F(CommandTest, CheckKeepsTabsUnderTheCaretAndNamesTheLibrary) {
    const std::string library = write("lib.kv", "g(x[3], a[0]) {\n\tg = 1 + # 2;\n}\n");
    const std::string model = write("m.kv", "f(x[3], a[0]) {\n  f = g(x, a);\n}\n");
    // A tab counts as one column, which puts the '#' of '\tg = 1 + # 2;' at column 10. The caret
    // line repeats the tab and adds eight spaces, so the caret stays under the '#' at whatever
    // width a terminal gives tabs.
    RunResult r = run_tool({"check", model, "-l", library});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 can match only at the start, so this asks that the output begins with
    // the library's error. What follows is left open, since the model calls g, which did not
    // compile.
    EXPECT_EQ(r.out.rfind(library + ":2:10: error: Unknown lexem found\n\tg = 1 + # 2;\n\t        ^\n", 0), 0u)
        << r.out;
}

TEST_F(CommandTest, CheckListsTheBodiesOfAGoodModel) {
    const std::string library = write("lib.kv", "g(x[3], a[2]) {\n  g = a[1] - a[2];\n}\n");
    const std::string model = write("m.kv", "f(x[3], a[2]) {\n  f = g(x, a);\n}\nh(x[4], a[0]) {\n  h = 1;\n}\n");
    RunResult r = run_tool({"check", model, "--library", library});
    EXPECT_EQ(r.status, 0) << r.out;
    // Each body is listed under the file that defines it, with its declared sizes. That h takes
    // four coordinates and no parameters while f takes three and two shows that the sizes are read
    // per body.
    EXPECT_NE(r.out.find(library + ": g(x[3], a[2])"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(model + ": f(x[3], a[2])"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(model + ": h(x[4], a[0])"), std::string::npos) << r.out;
}

const char EVAL_MODEL[] =
    "ball(x[3], a[1]) {\n"
    "  array c[3];\n"
    "  c = [0, 0, 0];\n"
    "  ball = kvsphere(x, c, a[1]);\n"
    "}\n"
    "digits(x[3], a[0]) {\n"
    "  digits = x[1] * 100 + x[2] * 10 + x[3];\n"
    "}\n"
    "ratio(x[3], a[0]) {\n"
    "  ratio = 1 / x[1];\n"
    "}\n";

// With parameter 2, ball gives 2 * 2 minus the squared distance from the origin: 4 at the centre,
// 4 - 3 = 1 at 1,1,1 and 4 - 9 = -5 at 0 0 3. Without --at the points come from standard input,
// where blank lines and '#' lines give no output and commas or spaces separate the numbers. DIGITS
// finds digits, so body names ignore case.
TEST_F(CommandTest, EvalPrintsKnownValues) {
    const std::string model = write("m.kv", EVAL_MODEL);
    const struct {
        std::vector<std::string> args;
        std::string input, out;
    } cases[] = {
        {{"ball", "-p", "2", "--at", "0,0,0", "--at", "1,1,1"}, "", "4\n1\n"},
        {{"ball", "-p", "2"}, "0 0 0\n# a comment\n\n1, 0, 0\n0 0 3\n", "4\n3\n-5\n"},
        {{"digits", "--at", "1,2,3"}, "", "123\n"},
        {{"digits", "--xyz", "2,3,1", "--at", "1,2,3"}, "", "312\n"},
        {{"DIGITS", "--at", "0.5,0,0"}, "", "50\n"},
        {{"--spec", "kv_program=m.kv kv_object=digits x=3 y=1 z=2", "--at", "1,2,3"}, "", "231\n"},
    };
    // An axis order names the x element each coordinate goes to. With --xyz 2,3,1 the point 1,2,3
    // sets x[2] = 1, x[3] = 2 and x[1] = 3, so digits gives 300 + 10 + 2 = 312. The spec line x=3
    // y=1 z=2 sets x[3] = 1, x[1] = 2 and x[2] = 3, which gives 231.
    for (const auto &c : cases) {
        std::vector<std::string> args = {"eval"};
        // A spec line names its own model file, so the path is left out for that case. It names it
        // as plain m.kv, which is found because the run is given dir_ to work in.
        if (c.args[0] != "--spec") args.push_back(model);
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_tool(args, c.input, dir_);
        EXPECT_EQ(r.status, 0) << c.args[0] << " " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
    // A line naming files below the current directory, and values for a
    // separated by commas.
    mkdir(path("models").c_str(), 0700);
    write("models/lib.kv", "pair(x[3], a[2]) {\n  pair = a[1] * 10 + a[2];\n}\n");
    write("models/use.kv",
          "use(x[4], a[2]) {\n  array p[3];\n  p[1] = x[1];\n  p[2] = x[2];\n  p[3] = x[3];\n"
          "  use = pair(p, a) + x[1] + x[4];\n}\n");
    // With a[1] = 3 and a[2] = -4, pair gives 3 * 10 - 4 = 26, and x[1] adds 0.5. The object line
    // maps no coordinate to x[4], so the total of 26.5 also shows that an unmapped element counts
    // as 0.
    RunResult spec = run_tool({"eval", "--spec",
                               "kv_library=models/lib.kv kv_program=models/use.kv kv_object=use x=1 "
                               "y=2 z=3",
                               "-p", "3,-4", "--at", "0.5,0,0"},
                              "", dir_);
    EXPECT_EQ(spec.status, 0) << spec.err;
    EXPECT_EQ(spec.out, "26.5\n");
}

TEST_F(CommandTest, EvalShowsTheRunTimeErrorWithItsPlace) {
    const std::string model = write("m.kv", EVAL_MODEL);
    RunResult r = run_tool({"eval", model, "ratio", "--at", "0,0,0", "--at", "2,0,0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "-1e+100\n0.5\n") << "the next point evaluates normally";
    EXPECT_NE(r.err.find(model + ":10:13: in body ratio: error: Division by zero"), std::string::npos) << r.err;
    // A library body's error is placed in the library.
    const std::string library = write("lib.kv", "g(x[3], a[0]) {\n  g = sqrt(x[1]);\n}\n");
    const std::string user = write("u.kv", "f(x[3], a[0]) {\n  f = g(x, a);\n}\n");
    // The failing sqrt is reached through a call from the user's model, yet the place is 2:7 of
    // the library, where the operation is written, and not the call in u.kv.
    RunResult lib = run_tool({"eval", user, "f", "-l", library, "--at", "-1,0,0"});
    EXPECT_EQ(lib.status, 1);
    EXPECT_NE(lib.err.find(library + ":2:7: in body g: error: Negative value for square root"), std::string::npos)
        << lib.err;
    // The plug-in alone can only give the value.
    RunResult plugin = run_tool({"eval", model, "ratio", "--plugin", KORVATEL_PLUGIN, "--at", "0,0,0"});
    EXPECT_EQ(plugin.status, 1);
    EXPECT_EQ(plugin.out, "-1e+100\n");
    EXPECT_EQ(plugin.err.find("Division"), std::string::npos) << plugin.err;
}

TEST_F(CommandTest, FailedInitializeShowsTheReportWithTheUsersNames) {
    // The directory has a space and the file name has capitals, so a path that is split at spaces
    // or folded to lower case on its way to the plug-in would not be found. The body is declared
    // as Part and assigned as part, which works because case is ignored.
    mkdir(path("My Models").c_str(), 0700);
    const std::string model = write("My Models/Part-1.KV", "Part(x[3], a[0]) {\n  part = 1 - x[1];\n}\n");
    RunResult good = run_tool({"eval", model, "Part", "--at", "0.25,0,0"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, "0.75\n");
    // A body that is not there is a usage error: the plug-in's report, and
    // the bodies there are.
    RunResult missing = run_tool({"eval", model, "wheel", "--at", "0,0,0"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("Object not found in the Korvatel input file\n Object: wheel\n"
                               "korvatel: " +
                               model + " defines the body part\n"),
              std::string::npos)
        << missing.err;
    // Compile errors are shown as check prints them, with the user's file
    // name, in place of the report's line.
    const std::string broken = write("My Models/Broken.kv", "b(x[3], a[0]) {\n  b = ;\n}\n");
    RunResult syntax = run_tool({"mesh", broken, "b", "-b", "-1,-1,-1,1,1,1", "-o", path("b.stl")});
    EXPECT_EQ(syntax.status, 1);
    EXPECT_EQ(syntax.err, broken + ":2:7: error: Expression expected\n  b = ;\n      ^\n1 error\n");
    // Unlike 0,1,2, which is refused as a bad option with status 2, this order gets as far as
    // initialize and is rejected there, hence status 1 and the report's own wording.
    RunResult xyz = run_tool({"eval", model, "part", "--xyz", "1,2,4", "--at", "0,0,0"});
    EXPECT_EQ(xyz.status, 1);
    EXPECT_NE(xyz.err.find("X, Y, Z must be unique"), std::string::npos) << xyz.err;
    // Only where compile errors stopped initialize: not for a line it
    // rejects before compiling.
    EXPECT_EQ(xyz.err.find("error:"), std::string::npos) << xyz.err;
    // The file is broken on purpose. The object line has no x=, y= or z=, so it is rejected first,
    // and a tool that compiled the file anyway to explain the failure would print an unrelated
    // 'error:' here.
    write("broken.kv", "b(x[3], a[0]) {\n  b = ;\n}\n");
    RunResult line = run_tool({"eval", "--spec", "kv_program=broken.kv kv_object=b", "--at", "0,0,0"}, "", dir_);
    EXPECT_EQ(line.status, 1);
    EXPECT_NE(line.err.find("X is absent"), std::string::npos) << line.err;
    EXPECT_EQ(line.err.find("error:"), std::string::npos) << line.err;
    // No report is left behind in the user's directory.
    struct stat st;
    EXPECT_NE(stat(path("Korvatel.err").c_str(), &st), 0);
}

TEST_F(CommandTest, StandardInputMustHoldPoints) {
    const std::string model = write("m.kv", "ball(x[3], a[0]) {\n  ball = 1 - x[1] * x[1];\n}\n");
    RunResult r = run_tool({"eval", model, "ball"}, "0 0 0\n1 2\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
    // A bad line comes back cut short and with its control bytes escaped.
    const struct {
        std::string line, shown;
    } cases[] = {
        {"1 2 \x1b[2J\x07", "got '1 2 \\x1b[2J\\x07'"},
        {std::string(4 << 20, '9') + " 1", "got '" + std::string(ECHO_SHOWN, '9') + "...' (4194306 bytes)"},
    };
    // The oversized line is 4 << 20 = 4194304 nines plus ' 1', 4194306 bytes in all, of which
    // ECHO_SHOWN are echoed before the dots. The other line is short enough to be shown whole,
    // with its two control bytes spelt out as \x1b and \x07.
    for (const auto &c : cases) {
        RunResult bad = run_tool({"eval", model, "ball"}, "0 0 0\n" + c.line + "\n");
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find("line 2: expected 'x y z', " + c.shown + "\n"), std::string::npos)
            << bad.err.substr(0, 300);
        // The size limit catches a long line echoed a second time elsewhere in the message, and
        // the next check catches a raw escape byte that would reach the terminal.
        EXPECT_LT(bad.err.size(), 300u);
        EXPECT_EQ(bad.err.find('\x1b'), std::string::npos);
    }
}

}  // namespace
