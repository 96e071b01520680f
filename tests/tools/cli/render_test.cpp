// korvatel render: a PNG of the requested size showing the solid in the
// middle and the background at the corners, the same for any --jobs.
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
        {"render", "--test-field", "sphere", "-b", "-1,-1,-1,1,1,1", "-s", "64x40", "-j", "2", "-o", out});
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

}  // namespace
