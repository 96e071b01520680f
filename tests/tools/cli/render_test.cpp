// korvatel render: a PNG of the requested size showing the solid in the
// middle and the background at the corners, the same for any --jobs; the
// solid framed however large the bounds, edges smoothed by the rays
// across each pixel, and tiles of any look merged into one run's bytes.
#include <algorithm>

#include "support/tool_run.h"

namespace {

class RenderTest : public ToolTest {};

// The background colour of every picture.
const unsigned char BACKGROUND[3] = {238, 240, 243};

bool is_background(const unsigned char *p) {
    return p[0] == BACKGROUND[0] && p[1] == BACKGROUND[1] && p[2] == BACKGROUND[2];
}

void expect_solid_in_the_middle(const std::string &file, int width, int height) {
    Picture picture;
    ASSERT_TRUE(read_png(file, &picture)) << file;
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_FALSE(is_background(picture.at(width / 2, height / 2))) << "the centre shows the solid";
    EXPECT_TRUE(is_background(picture.at(0, 0)));
    EXPECT_TRUE(is_background(picture.at(width - 1, height - 1)));
}

TEST_F(RenderTest, CompiledInSphereFillsTheCentre) {
    const std::string out = path("s.png");
    RunResult r = run_tool(
        {"render", "--test-field", "sphere", "-b", "-1,-1,-1,1,1,1", "-s", "64x40", "-j", "2", "-v", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_solid_in_the_middle(out, 64, 40);
    EXPECT_NE(r.err.find("largest change of f per unit length"), std::string::npos) << r.err;
}

TEST_F(RenderTest, PictureIsTheSameForAnyNumberOfJobs) {
    for (const char *jobs : {"1", "4"}) {
        RunResult r = run_tool({"render", "--test-field", "drift", "-b", "-1,-1,-1,1,1,1", "-s", "48x48", "-j", jobs,
                                "-o", path(std::string("d") + jobs + ".png"), "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "--quiet";
    }
    EXPECT_EQ(read_all(path("d1.png")), read_all(path("d4.png")));
}

TEST_F(RenderTest, ModelThroughThePlugin) {
    const std::string model = write("Ring Model.KV",
                                    "Ring(x[3], a[2]) {\n  array c[3];\n  c = [0, 0, 0];\n"
                                    "  ring = kvtorusz(x, c, a[1], a[2]);\n}\n");
    const std::string out = path("ring.png");
    RunResult r = run_tool({"render", model, "RING", "-p", "0.6", "-p", "0.35", "-b", "-1,-1,-1,1,1,1", "-s", "60x50",
                            "--view", "0,90", "-j", "2", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // Seen from above the torus has a hole in the middle: the tube shows
    // half way between the centre and the edge.
    Picture picture;
    ASSERT_TRUE(read_png(out, &picture));
    EXPECT_EQ(picture.width, 60);
    EXPECT_TRUE(is_background(picture.at(30, 25))) << "the hole";
    EXPECT_FALSE(is_background(picture.at(30 + 10, 25))) << "the tube";
    EXPECT_TRUE(is_background(picture.at(0, 0)));
}

// The columns and rows of the picture that show anything but the
// background, as a share of its width and height.
void solid_extent(const Picture &p, const unsigned char background[3], double *across, double *down) {
    int x0 = p.width, x1 = -1, y0 = p.height, y1 = -1;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const unsigned char *c = p.at(x, y);
            if (c[0] == background[0] && c[1] == background[1] && c[2] == background[2]) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    *across = x1 < 0 ? 0.0 : (x1 - x0 + 1.0) / p.width;
    *down = y1 < 0 ? 0.0 : (y1 - y0 + 1.0) / p.height;
}

const char SMALL_BALL[] =
    "ball(x[3], a[0]) {\n  array c[3];\n  c = [0.5, -0.25, 0];\n  ball = kvsphere(x, c, 0.3);\n}\n";

TEST_F(RenderTest, TheSolidFillsThePictureHoweverLargeTheBounds) {
    const std::string model = write("ball.kv", SMALL_BALL);
    const struct {
        std::vector<std::string> frame;
        double least, most;  // the solid's share of the picture's height
    } cases[] = {
        // Framed on the ball's box, whose corners reach 94% of the frame.
        {{}, 0.45, 0.95},
        {{"--frame", "solid"}, 0.45, 0.95},
        {{"--frame", "bounds"}, 0.02, 0.15},  // a ball of 0.6 in a box of 8
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"render", model, "ball", "-b", "-4,-4,-4,4,4,4", "-s", "80x60",
                                         "-j",     "2",   "-q",   "-o", path("b.png")};
        args.insert(args.end(), c.frame.begin(), c.frame.end());
        RunResult r = run_tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Picture p;
        ASSERT_TRUE(read_png(path("b.png"), &p));
        double across = 0, down = 0;
        solid_extent(p, BACKGROUND, &across, &down);
        const std::string what = c.frame.empty() ? "the default" : c.frame[1];
        EXPECT_GE(down, c.least) << what;
        EXPECT_LE(down, c.most) << what;
        if (c.least > 0.4) EXPECT_FALSE(is_background(p.at(40, 30))) << what << ": the ball in the middle";
    }
}

TEST_F(RenderTest, RaysAcrossEachPixelSmoothTheEdgesAndTilesMergeToOneRun) {
    const std::string model = write("ball.kv", SMALL_BALL);
    // A dark ball on white: its own shades stay below 170 (its highlight
    // is 0.3 of white in linear light), so a pixel lighter than that and
    // not white is an edge's blend of the two.
    const std::vector<std::string> look = {"render",   model,      "ball",         "-b",     "-1,-1,-1,1,1,1",
                                           "-s",       "64x64",    "-j",           "2",      "-q",
                                           "--colour", "40,40,40", "--background", "#ffffff"};
    auto blends = [&](const std::string &file) {
        Picture p;
        EXPECT_TRUE(read_png(file, &p));
        int n = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                const unsigned char *c = p.at(x, y);
                n += c[0] > 170 && c[0] < 250 && c[1] > 170 && c[1] < 250 && c[2] > 170 && c[2] < 250;
            }
        return n;
    };
    for (const char *samples : {"1", "3"}) {
        std::vector<std::string> args = look;
        args.insert(args.end(), {"--samples", samples, "-o", path(std::string("s") + samples + ".png")});
        RunResult r = run_tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(blends(path("s1.png")), 0) << "one ray a pixel: the ball's shade or the background";
    EXPECT_GT(blends(path("s3.png")), 20) << "nine rays a pixel: the rim's pixels are blends";

    std::vector<std::string> merge = {"merge", "-q"};
    for (const char *tile : {"1/3", "2/3", "3/3"}) {
        const std::string name = path(std::string("t") + tile[0] + ".kvtile");
        std::vector<std::string> args = look;
        args.insert(args.end(), {"--samples", "3", "--camera", "2.5", "--view", "-40,60", "--tile", tile, "-o", name});
        ASSERT_EQ(run_tool(args).status, 0) << tile;
        merge.push_back(name);
    }
    std::vector<std::string> whole = look;
    whole.insert(whole.end(), {"--samples", "3", "--camera", "2.5", "--view", "-40,60", "-o", path("whole.png")});
    ASSERT_EQ(run_tool(whole).status, 0);
    merge.insert(merge.end(), {"-o", path("merged.png")});
    RunResult r = run_tool(merge);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(path("merged.png")), read_all(path("whole.png")));
}

}  // namespace
