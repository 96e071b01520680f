// --bounds auto: mesh and render find the box around the solid with the
// model's intervals, print it as a --bounds value, and use it as if it were
// given; every tile finds the same. Where the intervals cannot give a box
// they exit with status 2 and ask for --bounds.
#include <cmath>
#include <cstdio>

#include "support/gallery.h"
#include "support/tool_run.h"

namespace {

class AutoBoundsTest : public ToolTest {};

// The half space below z = 0.5: no box holds it. And layers a nanometre
// apart, which no box of the search is narrow enough to tell apart.
const char BELOW[] =
    "below(x[3], a[0]) {\n  below = 0.5 - x[3];\n}\n"
    "layers(x[3], a[0]) {\n  layers = sin(x[1] * 1e9);\n}\n";

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The box of "--bounds auto found --bounds X0,Y0,Z0,X1,Y1,Z1"; 1, or 0.
int found_box(const std::string &err, double box[6], std::string *text) {
    const std::string mark = "--bounds auto found --bounds ";
    const size_t at = err.find(mark);
    if (at == std::string::npos) return 0;
    *text = err.substr(at + mark.size(), err.find('\n', at) - at - mark.size());
    return std::sscanf(text->c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &box[0], &box[1], &box[2], &box[3], &box[4],
                       &box[5]) == 6;
}

// The unit ball's box holds [-1, 1]^3 padded by a step and lies within two
// steps of it: the step of the grid (the longest side / the resolution),
// or of the picture (/ 256).
TEST_F(AutoBoundsTest, TheBoxOfAUnitBallIsWithinTwoStepsOfIt) {
    const std::string model = shared_model("shapes.kv");
    const struct {
        std::vector<std::string> args;
        double steps;  // along the longest side
    } cases[] = {
        {{"mesh", model, "ball", "--bounds", "auto", "-r", "64", "-j", "2", "-o", path("m.stl")}, 64},
        {{"mesh", model, "ball", "--bounds", "auto:30", "-r", "400", "-j", "2", "-o", path("m.stl")}, 400},
        {{"render", model, "ball", "--bounds", "auto", "-s", "40x30", "-j", "2", "-o", path("r.png")}, 256},
        // Without --bounds, as with auto.
        {{"mesh", model, "ball", "-r", "64", "-j", "2", "-o", path("m.stl")}, 64},
        {{"render", model, "ball", "-s", "40x30", "-j", "2", "-o", path("r.png")}, 256},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        double box[6];
        std::string text;
        ASSERT_TRUE(found_box(r.err, box, &text)) << r.err;
        double longest = 0.0;
        for (int i = 0; i < 3; i++) longest = std::fmax(longest, box[i + 3] - box[i]);
        const double step = longest / c.steps;
        for (int i = 0; i < 3; i++) {
            EXPECT_LE(box[i], -1.0 - step) << text;
            EXPECT_GE(box[i + 3], 1.0 + step) << text;
            EXPECT_GE(box[i], -1.0 - 2.0 * step) << text;
            EXPECT_LE(box[i + 3], 1.0 + 2.0 * step) << text;
        }
    }
}

// The box printed, given as --bounds, makes the same mesh; the tiles of a
// run with auto find it too, and merge into the same bytes.
TEST_F(AutoBoundsTest, ThePrintedBoxAndEveryTileAgree) {
    const std::string model = shared_model("shapes.kv");
    const std::vector<std::string> run = {"mesh", model, "ball", "-r", "24", "-j", "2"};
    RunResult r = run_tool(joined(run, {"--bounds", "auto", "-o", path("auto.obj")}));
    ASSERT_EQ(r.status, 0) << r.err;
    double box[6];
    std::string text;
    ASSERT_TRUE(found_box(r.err, box, &text)) << r.err;
    const std::string expected = read_all(path("auto.obj"));
    r = run_tool(joined(run, {"--bounds", text, "-o", path("given.obj")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_all(path("given.obj")) == expected);
    std::vector<std::string> merge = {"merge", "-q", "-o", path("merged.obj")};
    for (const char *tile : {"1/3", "2/3", "3/3"}) {
        const std::string name = path(std::string("t") + tile[0] + ".kvtile");
        r = run_tool(joined(run, {"--bounds", "auto", "-q", "--tile", tile, "-o", name}));
        ASSERT_EQ(r.status, 0) << r.err;
        merge.push_back(name);
    }
    r = run_tool(merge);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_all(path("merged.obj")) == expected);
}

// Every example of the gallery gets a box, and it holds the solid: every
// vertex of the example's mesh over the gallery's own box lies in it.
TEST_F(AutoBoundsTest, EveryGalleryExampleGetsABoxHoldingItsSolid) {
    for (const GalleryExample &e : gallery_examples()) {
        RunResult r = run_tool(
            joined(joined({"mesh"}, e.source()), {"--bounds", "auto", "-r", "32", "-j", "2", "-o", path("auto.stl")}));
        ASSERT_EQ(r.status, 0) << e.name() << "\n" << r.err;
        double box[6];
        std::string text;
        ASSERT_TRUE(found_box(r.err, box, &text)) << e.name() << "\n" << r.err;
        r = run_tool(joined(joined({"mesh"}, e.source()),
                            {"--bounds", e.bounds, "-r", "32", "-j", "2", "-q", "-o", path("given.obj")}));
        ASSERT_EQ(r.status, 0) << e.name() << "\n" << r.err;
        TriMesh mesh;
        ASSERT_TRUE(read_obj(path("given.obj"), &mesh)) << e.name();
        ASSERT_GT(mesh.positions.size(), 0u) << e.name();
        int outside = 0;
        for (size_t v = 0; v < mesh.positions.size(); v += 3)
            for (int k = 0; k < 3; k++)
                if (!(mesh.positions[v + k] >= box[k] && mesh.positions[v + k] <= box[k + 3])) outside++;
        EXPECT_EQ(outside, 0) << e.name() << ": vertices beyond " << text;
    }
}

TEST_F(AutoBoundsTest, WithoutABoxFromTheIntervalsItAsksForBounds) {
    const std::string model = shared_model("shapes.kv"), below = write("below.kv", BELOW);
    const std::string drift_line = std::to_string(line_of(shared_model_text("shapes.kv"), "  s = kvshift3d"));
    const std::string give = "; give the box with --bounds X0,Y0,Z0,X1,Y1,Z1";
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"a cube too small",
         {"mesh", model, "ball", "--bounds", "auto:0.9"},
         "--bounds auto: the solid may reach the faces of the search cube" + give},
        {"a half space",
         {"render", below, "below", "--bounds", "auto"},
         "--bounds auto: the solid may reach the faces of the search cube" + give},
        {"a model that leaves state behind",
         {"mesh", model, "drift", "--bounds", "auto"},
         "--bounds auto: kvshift3d at line " + drift_line + ", column 7 writes into a"},
        {"intervals that prove nothing",
         {"mesh", below, "layers", "--bounds", "auto"},
         "--bounds auto: the model's intervals prove nothing about where it is positive" + give},
        {"a test field",
         {"mesh", "--test-field", "sphere", "--bounds", "auto"},
         "--bounds auto: a compiled-in test field has no intervals" + give},
        {"--plugin",
         {"render", model, "ball", "--bounds", "auto", "--plugin", KORVATEL_PLUGIN},
         "--bounds auto: --plugin evaluates another build"},
        {"no size", {"mesh", model, "ball", "--bounds", "auto:"}, "--bounds auto:S takes the half side S"},
        {"a size of 0", {"mesh", model, "ball", "--bounds", "auto:0"}, "--bounds auto:S takes the half side S"},
    };
    for (const auto &c : cases) {
        const std::string out = path(c.args[0] == "mesh" ? "o.stl" : "o.png");
        RunResult r = run_tool(joined(c.args, {"-o", out}));
        EXPECT_EQ(r.status, 2) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(entries(dir_).size(), 3u) << c.what << ": no output is left";  // the models and tmp
    }
}

}  // namespace
