// Named parameters on the command line: check lists them with their names,
// --param NAME=V and a parameter file's set give the body the values the
// positional form does, a name that does not exist is an error with the
// nearest name, and the annotations' faults are warnings of every command
// that compiles the model.
#include "support/tool_run.h"

namespace {

class ParametersTest : public ToolTest {};

TEST_F(ParametersTest, NamesSetsAndPositionsGiveTheSameValues) {
    const std::string model = write("disc.kv",
                                    "-- param a[1] radius = 0.5, 0.1 .. 2: of the disc\n"
                                    "-- param a[2] height = 0.25\n"
                                    "disc(x[3], a[2]) {\n"
                                    "  disc = (a[1] - x[1]) & (a[2] - x[2]);\n"
                                    "}\n");
    RunResult check = run_tool({"check", model});
    ASSERT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, model + ": disc(x[3], a[2])\n  a[1] radius = 0.5, 0.1 .. 2: of the disc\n" +
                             "  a[2] height = 0.25\n" + model + " compiled: 1 body\n");
    const std::string sets = write("sets.json", R"({"sets": {"wide": {"radius": 1.5}, "tall": {"height": 3}}})");
    const struct {
        std::vector<std::string> options;
        std::string value;  // at the origin: the intersection of a[1] and a[2]
    } cases[] = {
        {{}, "0.19098300562505255"},  // the defaults 0.5 and 0.25
        {{"-p", "1.5,3"}, "1.1458980337503153"},
        {{"-p", "radius=1.5", "-p", "HEIGHT=3"}, "1.1458980337503153"},
        {{"--params", sets, "--set", "wide", "-p", "height=3"}, "1.1458980337503153"},
        {{"--params", sets, "--set", "tall", "-p", "1.5"}, "1.1458980337503153"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"eval", model, "disc", "--at", "0,0,0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = run_tool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.value + "\n") << (c.options.empty() ? "defaults" : c.options.back());
    }
    RunResult wrong = run_tool({"mesh", model, "disc", "-b", "-1,-1,-1,1,1,1", "-p", "radus=1", "-o", path("d.stl")});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--param radus=1: body disc has no parameter named 'radus' (did you mean 'radius'?)"),
              std::string::npos)
        << wrong.err;
    EXPECT_EQ(entries(dir_), std::vector<std::string>({"disc.kv", "sets.json", "tmp"}));
}

TEST_F(ParametersTest, FaultyAnnotationsAreWarningsWithTheirPlace) {
    const std::string model = write("ball.kv",
                                    "-- param a[2] radius\n"
                                    "ball(x[3], a[1]) {\n"
                                    "  ball = a[1] - x[1] * x[1];\n"
                                    "}\n");
    const std::string warning = model + ":1:10: warning: names a[2], but body ball has a[1]\n" +
                                "-- param a[2] radius\n" + "         ^\n";
    RunResult check = run_tool({"check", model});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out.substr(0, warning.size()), warning);
    RunResult eval = run_tool({"eval", model, "ball", "--at", "0,0,0", "-p", "2"});
    EXPECT_EQ(eval.status, 0);
    EXPECT_EQ(eval.out, "2\n");
    EXPECT_EQ(eval.err, warning);
}

}  // namespace
