// Results a user would call empty or doubtful get a word on standard error
// and keep the exit status 0: no surface in the box, a solid filling it,
// small pieces beside a large one, a solid thinner than the cells or the
// step; and a solid where f is positive but too small for a float is
// meshed as a solid.
#include <algorithm>
#include <cmath>

#include "support/tool_run.h"

namespace {

// Runs the mesh and render commands on small formulas written to a model file, and judges them by
// exit status, by standard error and, in one test, by the mesh itself. The first test walks a
// table pairing command lines with the warning each must give, or with silence, so ordinary runs
// guard against warnings given too freely. The second meshes one ball at two scales of f and
// compares the two files vertex by vertex.
class ResultsTest : public ToolTest {};

// A cell of the 32-cell grid is 2 / 32 = 0.0625 wide and a speck's radius is 0.04, so f is
// positive at the grid point in the speck's centre and at none of that point's neighbours. Moving
// a centre off the grid, or changing the resolution, could make a speck vanish from the mesh. The
// peak of faint, 0.5e-300, turns to zero when stored as a float, whose smallest positive value is
// about 1.4e-45.
const char SHAPES[] =
    "ball(x[3], a[0]) {\n"
    "  ball = 0.5 - x[1] * x[1] - x[2] * x[2] - x[3] * x[3];\n"
    "}\n"
    "-- the same ball, its values far below the smallest float\n"
    "faint(x[3], a[0]) {\n"
    "  faint = 1e-300 * (0.5 - x[1] * x[1] - x[2] * x[2] - x[3] * x[3]);\n"
    "}\n"
    "-- a disc 0.004 thick\n"
    "disc(x[3], a[0]) {\n"
    "  z = 0.3 * x[1] + 0.2 * x[2] + x[3];\n"
    "  disc = (0.002 - abs(z)) & (0.8 - sqrt(x[1] * x[1] + x[2] * x[2]));\n"
    "}\n"
    "-- a ball and, on grid points of a 32-cell grid of [-1, 1], specks\n"
    "-- smaller than a cell\n"
    "specks(x[3], a[0]) {\n"
    "  array c[3], d[3], e[3], o[3];\n"
    "  o = [0, 0, 0];\n"
    "  c = [0.75, 0.75, 0.75];\n"
    "  d = [-0.75, 0.75, 0.75];\n"
    "  e = [0.75, -0.75, -0.75];\n"
    "  specks = kvsphere(x, o, 0.5) | kvsphere(x, c, 0.04) | kvsphere(x, d, 0.04) | kvsphere(x, e, 0.04);\n"
    "}\n";

TEST_F(ResultsTest, DoubtfulResultsAreNamedWithStatusZero) {
    const std::string model = write("shapes.kv", SHAPES);
    const std::string box = "-1,-1,-1,1,1,1", stl = path("o.stl"), png = path("o.png");
    // The boxes follow from the ball's formula. At (2, 2, 2), the nearest corner of the box beside
    // it, f is 0.5 - 12 = -11.5; at the corners of the small box it is 0.5 - 0.03 = 0.47. Neither
    // box therefore has a surface in it, for opposite reasons.
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string message;  // empty: no warning at all
    } cases[] = {
        {"a box beside the ball",
         {"mesh", model, "ball", "-b", "2,2,2,3,3,3", "-o", stl},
         "korvatel: warning: no surface in the box: f is positive at none of its grid points"},
        {"the same, rendered",
         {"render", model, "ball", "-b", "2,2,2,3,3,3", "-o", png},
         "korvatel: warning: no surface in the box: none of the rays that cross it meets the solid"},
        {"a box inside the ball",
         {"mesh", model, "ball", "-b", "-0.1,-0.1,-0.1,0.1,0.1,0.1", "-o", stl},
         "korvatel: warning: the solid fills the whole box"},
        {"the same, rendered",
         {"render", model, "ball", "-b", "-0.1,-0.1,-0.1,0.1,0.1,0.1", "-o", png},
         "korvatel: warning: the solid fills the box: every ray meets it where it enters the box"},
        {"specks beside a ball",
         {"mesh", model, "specks", "-b", box, "-r", "32", "-o", stl},
         "korvatel: warning: the mesh has 3 small pieces (under 100 triangles each) beside its largest"},
        {"a thin disc",
         {"mesh", model, "disc", "-b", box, "-o", stl},
         "korvatel: hint: the solid is less than two cells thick at"},
        {"the disc rendered",
         {"render", model, "disc", "-b", box, "-s", "256x256", "-o", png},
         "pixels meet the solid where both their neighbours in the row miss it"},
        {"the disc rendered with a step below its thickness",
         {"render", model, "disc", "-b", box, "-s", "256x256", "--step", "0.001", "-o", png},
         ""},
        {"a ball", {"mesh", model, "ball", "-b", box, "-o", stl}, ""},
        {"a ball rendered", {"render", model, "ball", "-b", box, "-o", png}, ""},
        {"smooth blobs, finely",
         {"mesh", example("blobs.kv"), "molecule", "-b", "-1.2,-1.3,-0.6,1.4,1.3,0.9", "-r", "128", "-o", stl},
         ""},
        {"smooth blobs rendered",
         {"render", example("blobs.kv"), "molecule", "-b", "-1.2,-1.3,-0.6,1.4,1.3,0.9", "-s", "96x96", "-o", png},
         ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        // Warnings must come through even with -q, and -q is also what lets the runs without a
        // message demand an empty standard error.
        args.insert(args.end(), {"-j", "2", "-q"});
        RunResult r = run_tool(args);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        // An expected message is looked for as a part of the output, so the table can leave out
        // the count of pixels or the place that the tool adds. An empty one is compared whole,
        // because finding an empty string would succeed on any output.
        if (c.message.empty())
            EXPECT_EQ(r.err, "") << c.what;
        else
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    }
}

TEST_F(ResultsTest, ASolidOfValuesBelowTheSmallestFloatIsMeshed) {
    const std::string model = write("shapes.kv", SHAPES);
    const std::string ball = path("ball.ply"), faint = path("faint.ply");
    // The tetrahedral mesher, whose triangles follow the signs alone.
    const std::vector<std::string> options = {"-b", "-1,-1,-1,1,1,1", "-r", "24", "--mesher", "tetra", "-j", "2", "-q",
                                              "-o"};
    std::vector<std::string> args = {"mesh", model, "ball"};
    // The options end in "-o", so the file name has to be the very next argument pushed.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(ball);
    RunResult a = run_tool(args);
    args = {"mesh", model, "faint"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(faint);
    RunResult b = run_tool(args);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.err, "") << "no warning of an empty box";
    TriMesh m, reference;
    ASSERT_TRUE(read_ply(faint, &m));
    ASSERT_TRUE(read_ply(ball, &reference));
    const Topology t = topology(m);
    // The bound counts three entries a triangle, so it asks for more than 300 triangles and an
    // empty or nearly empty mesh fails.
    EXPECT_GT(m.triangles.size(), 3u * 300);
    EXPECT_EQ(t.edges_not_twice, 0);
    // Vertices minus edges plus triangles is 2 for a single closed surface without holes, such as
    // a sphere.
    EXPECT_EQ(t.euler, 2);
    EXPECT_GT(t.volume, 0.0);
    // f has the ball's signs everywhere: the same triangles, and vertices
    // placed by bisection on f within a small part of a cell (2 / 24) of
    // the ball's.
    EXPECT_TRUE(m.triangles == reference.triangles);
    // This has to stop the test on a mismatch, since the loop below indexes both arrays by the
    // size of the first.
    ASSERT_EQ(m.positions.size(), reference.positions.size());
    float farthest = 0.0f;
    for (size_t i = 0; i < m.positions.size(); i++)
        farthest = std::max(farthest, std::fabs(m.positions[i] - reference.positions[i]));
    // The largest difference is taken per coordinate, not as a distance; 0.01 is about an eighth
    // of a cell of 2 / 24 = 0.083.
    EXPECT_LT(farthest, 0.01f);
}

}  // namespace
