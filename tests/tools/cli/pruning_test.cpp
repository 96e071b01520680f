// Evaluating only near the surface: korvatel mesh skips the blocks the
// model's intervals prove outside or inside (render the steps in boxes
// proven outside), and writes byte for byte the mesh of the full grid
// (--no-prune), with the same warnings, failed points and first failure,
// but for a hint of a solid hidden between grid points where a proof rules
// it out; the summary says how many samples it took, or why it sampled
// every point.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/gallery.h"
#include "support/tool_run.h"

namespace {

class PruningTest : public ToolTest {
public:
    std::string file(const std::string &name) const { return path(name); }
};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Subject {
    std::string name;
    std::vector<std::string> source;  // MODEL OBJECT and --library
    std::string bounds;
};

// The gallery with its bounds, and the benchmark models.
std::vector<Subject> subjects() {
    std::vector<Subject> out;
    for (const GalleryExample &e : gallery_examples()) out.push_back({e.name(), e.source(), e.bounds});
    const char *const bench[][2] = {{"m1_sphere", "sphere"},
                                    {"m1_sphere_arith", "spherearith"},
                                    {"m2_spheres64", "spheres64"},
                                    {"m2_spheres64_loop", "spheres64loop"},
                                    {"m2_spheres64_nested", "spheres64nested"},
                                    {"m3_blobs32", "blobs32"},
                                    {"m4_twisted", "twisted"},
                                    {"calls3", "calls3"},
                                    {"skeleton", "skeleton"},
                                    {"mesh", "mesh"},
                                    {"spline", "spline"}};
    for (const auto &b : bench)
        out.push_back({b[0],
                       {std::string(KORVATEL_SOURCE_DIR) + "/bench/models/" + b[0] + ".txt", b[1]},
                       "-1.5,-1.5,-1.5,1.5,1.5,1.5"});
    return out;
}

// Standard error without the warning of pieces between the grid points,
// which only a pruned run searches for.
std::string unsearched(const std::string &err) {
    std::string out;
    for (size_t at = 0; at < err.size();) {
        const size_t end = std::min(err.find('\n', at), err.size());
        const std::string line = err.substr(at, end - at + 1);
        if (line.find("pieces of the solid thinner than") == std::string::npos) out += line;
        at = end + 1;
    }
    return out;
}

// Meshes (or renders) with and without pruning and expects the same bytes,
// status and words on standard error (-q leaves only warnings and failures
// there), but for the pieces between the grid points.
void expect_same_as_full_grid(PruningTest *t, const std::string &name, const std::vector<std::string> &args,
                              const std::string &output) {
    RunResult pruned = run_tool(joined(args, {"-q", "-o", t->file("pruned-" + output)}));
    RunResult full = run_tool(joined(args, {"-q", "--no-prune", "-o", t->file("full-" + output)}));
    EXPECT_EQ(pruned.status, full.status) << name << "\n" << pruned.err << full.err;
    EXPECT_EQ(unsearched(pruned.err), full.err) << name;
    const std::string bytes = read_all(t->file("full-" + output));
    EXPECT_GT(bytes.size(), 84u) << name;
    EXPECT_TRUE(read_all(t->file("pruned-" + output)) == bytes) << name << ": the meshes differ";
}

TEST_F(PruningTest, EveryExampleAndBenchModelMeshesAndRendersToTheBytesOfTheFullGrid) {
    for (const Subject &s : subjects()) {
        for (const char *mesher : {"tetra", "dual"})
            expect_same_as_full_grid(this, s.name + " by the " + mesher + " mesher",
                                     joined(joined({"mesh"}, s.source),
                                            {"-b", s.bounds, "-r", "24", "-j", "3", "--mesher", mesher}),
                                     "m.ply");
        expect_same_as_full_grid(this, s.name + " rendered",
                                 joined(joined({"render"}, s.source), {"-b", s.bounds, "-s", "40x30", "-j", "3"}),
                                 "r.png");
    }
}

// A model that leaves no state behind: each worker initializes it once and
// evaluates all its chunks from there, so the bytes do not depend on how
// the chunks fall to the workers.
TEST_F(PruningTest, AnyNumberOfJobsGivesTheBytesOfOneJobOnTheFullGrid) {
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *output;
    } cases[] = {
        {"spheres64 mesh",
         {"mesh", std::string(KORVATEL_SOURCE_DIR) + "/bench/models/m2_spheres64.txt", "spheres64", "-b",
          "-1.5,-1.5,-1.5,1.5,1.5,1.5", "-r", "40", "--mesher", "tetra"},
         "s.ply"},
        {"spheres64 dual mesh",
         {"mesh", std::string(KORVATEL_SOURCE_DIR) + "/bench/models/m2_spheres64.txt", "spheres64", "-b",
          "-1.5,-1.5,-1.5,1.5,1.5,1.5", "-r", "40", "--mesher", "dual"},
         "d.ply"},
        {"twisted picture",
         {"render", std::string(KORVATEL_SOURCE_DIR) + "/bench/models/m4_twisted.txt", "twisted", "-b",
          "-1.5,-1.5,-1.5,1.5,1.5,1.5", "-s", "48x36"},
         "t.png"},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(
            joined(c.args, {"-q", "--no-prune", "-j", "1", "-o", path(std::string("1-") + c.output)}));
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        const std::string one = read_all(path(std::string("1-") + c.output));
        ASSERT_GT(one.size(), 84u) << c.name;
        for (const char *jobs : {"1", "2", "4", "7"}) {
            const std::string out = path(std::string(jobs) + "-pruned-" + c.output);
            r = run_tool(joined(c.args, {"-q", "-j", jobs, "-o", out}));
            ASSERT_EQ(r.status, 0) << c.name << " on " << jobs << " jobs\n" << r.err;
            EXPECT_TRUE(read_all(out) == one) << c.name << " on " << jobs << " jobs differs from one job";
        }
    }
}

// A block where a point may fail is sampled: the failed points, their count
// and the first of them are those of the full grid, in one run and in
// tiles merged.
TEST_F(PruningTest, FailedPointsAreThoseOfTheFullGrid) {
    const std::string model = shared_model("failing.kv");
    for (const char *mesher : {"tetra", "dual"})
        for (const char *body : {"corner", "region", "divides"}) {
            const std::string name = std::string(body) + " by the " + mesher + " mesher";
            const std::vector<std::string> args = {"mesh",     model,  body, "-b", "-1,-1,-1,1,1,1", "-r", "20",
                                                   "--mesher", mesher, "-j", "2"};
            RunResult r = run_tool(joined(args, {"-q", "-o", path("check.stl")}));
            EXPECT_EQ(r.status, 1) << name << ": the fixture fails somewhere\n" << r.err;
            EXPECT_NE(r.err.find("the model failed at"), std::string::npos) << name << "\n" << r.err;
            expect_same_as_full_grid(this, name, args, std::string(body) + ".stl");
            if (mesher == std::string("tetra"))
                expect_same_as_full_grid(this, std::string(body) + " rendered",
                                         {"render", model, body, "-b", "-1,-1,-1,1,1,1", "-s", "48x40", "--view",
                                          "40,30", "-j", "2"},
                                         std::string(body) + ".png");
            // The tiles' headers count what each took; their merge is the mesh.
            RunResult merged[2];
            for (int prune = 0; prune < 2; prune++) {
                std::vector<std::string> merge = {"merge", "-q", "-o", path(std::to_string(prune) + body + ".obj")};
                for (int k = 1; k <= 3; k++) {
                    const std::string tile = path(std::to_string(prune) + body + std::to_string(k) + ".kvtile");
                    std::vector<std::string> run = joined(args, {"-q", "--tile", std::to_string(k) + "/3", "-o", tile});
                    if (!prune) run.push_back("--no-prune");
                    r = run_tool(run);
                    EXPECT_EQ(r.status, 1) << name << " tile " << k << "\n" << r.err;
                    merge.push_back(tile);
                }
                merged[prune] = run_tool(merge);
            }
            EXPECT_EQ(merged[0].status, 1) << merged[0].err;
            EXPECT_EQ(merged[0].err, merged[1].err) << name;
            EXPECT_TRUE(read_all(path(std::string("0") + body + ".obj")) ==
                        read_all(path(std::string("1") + body + ".obj")))
                << name << ": the merged tiles differ";
        }
}

// "N samples (the full grid M; ...)" of the summary line.
long long samples_of(const std::string &err) {
    const size_t at = err.find(" samples (");
    if (at == std::string::npos) return -1;
    size_t from = at;
    while (from > 0 && std::isdigit(static_cast<unsigned char>(err[from - 1]))) from--;
    return std::atoll(err.c_str() + from);
}

// The convolution surfaces and the spline volumes prove their blocks as the
// other solids do: at 128 the intervals leave at most a third of the grid
// sampled (the full grid is eight to twenty times the samples at 256).
// The chain's arcs write only into its own arrays, so it leaves no state
// behind and is pruned too (each worker initializes it once).
TEST_F(PruningTest, SkeletonsAndSplineVolumesProveMostOfTheGrid) {
    int seen = 0;
    for (const GalleryExample &e : gallery_examples()) {
        if (e.file != "skeletons.kv" && e.file != "volumes.kv") continue;
        seen++;
        RunResult r = run_tool(
            joined(joined({"mesh"}, e.source()), {"-b", e.bounds, "-r", "128", "-j", "2", "-o", path("m.stl")}));
        ASSERT_EQ(r.status, 0) << e.name() << "\n" << r.err;
        const size_t at = r.err.find(" samples (the full grid ");
        ASSERT_NE(at, std::string::npos) << e.name() << "\n" << r.err;
        const long long full = std::atoll(r.err.c_str() + at + std::string(" samples (the full grid ").size());
        EXPECT_GT(samples_of(r.err), 0) << e.name() << "\n" << r.err;
        EXPECT_LT(samples_of(r.err) * 3, full) << e.name() << "\n" << r.err;
    }
    EXPECT_EQ(seen, 7);
}

// Beside the ball, where no grid point is inside, the full grid's largest
// value comes near 0 and hints at a solid thinner than a cell; the proof
// that no point of the box is inside rules that out, and the pruned run
// does not hint at it.
TEST_F(PruningTest, NoHintOfAHiddenSolidWhereTheIntervalsRuleItOut) {
    const std::string model = shared_model("shapes.kv");
    const std::vector<std::string> beside = {"mesh",
                                             model,
                                             "ball",
                                             "-b",
                                             "1.02,-0.2,-0.2,1.3,0.2,0.2",
                                             "-r",
                                             "16",
                                             "-j",
                                             "2",
                                             "-q",
                                             "-o",
                                             path("beside.stl")};
    RunResult full = run_tool(joined(beside, {"--no-prune"}));
    RunResult pruned = run_tool(beside);
    ASSERT_EQ(full.status, 0) << full.err;
    ASSERT_EQ(pruned.status, 0) << pruned.err;
    const std::string hint = "korvatel: hint: f comes within";
    EXPECT_NE(full.err.find(hint), std::string::npos) << full.err;
    EXPECT_EQ(pruned.err.find(hint), std::string::npos) << pruned.err;
    EXPECT_NE(pruned.err.find("korvatel: warning: no surface in the box"), std::string::npos) << pruned.err;
}

TEST_F(PruningTest, TheSummarySaysHowManySamplesOrWhyEveryPointIsSampled) {
    const std::string model = shared_model("shapes.kv");
    const std::string drift_line = std::to_string(line_of(shared_model_text("shapes.kv"), "  s = kvshift3d"));
    const std::vector<std::string> ball = {"mesh", model, "ball", "-b", "-1.2,-1.2,-1.2,1.2,1.2,1.2",
                                           "-r",   "64",  "-j",   "2",  "-v"};
    RunResult r = run_tool(joined(ball, {"-o", path("b.stl")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(" samples (the full grid 274625; "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" blocks proven outside or inside)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", searched "), std::string::npos) << r.err;
    // The surface crosses a few blocks of the 16^3.
    EXPECT_GT(samples_of(r.err), 0) << r.err;
    EXPECT_LT(samples_of(r.err) * 4, 274625) << r.err;
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string why;
    } off[] = {
        {"--no-prune", joined(ball, {"--no-prune"}), "--no-prune asks for every point"},
        {"a model that leaves state behind",
         {"mesh", model, "drift", "-b", "-1.2,-1.2,-1.2,1.2,1.2,1.2", "-r", "32", "-j", "2", "-v"},
         "kvshift3d at line " + drift_line +
             ", column 7 writes into a, whose values are kept from one point to the next"},
        {"--plugin", joined(ball, {"--plugin", KORVATEL_PLUGIN}), "--plugin evaluates another build"},
        {"a test field",
         {"mesh", "--test-field", "sphere", "-b", "-1.2,-1.2,-1.2,1.2,1.2,1.2", "-r", "32", "-j", "2", "-v"},
         "a compiled-in test field has no intervals"},
    };
    for (const auto &c : off) {
        r = run_tool(joined(c.args, {"-o", path("off.stl")}));
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(" samples (every grid point: " + c.why), std::string::npos) << c.what << "\n" << r.err;
        // Nor is anything searched for pieces between the grid points.
        EXPECT_NE(r.err.find("no search for pieces between the grid points: " + c.why), std::string::npos)
            << c.what << "\n"
            << r.err;
    }
}

}  // namespace
