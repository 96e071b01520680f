// korvatel mesh: closed, consistently oriented, manifold meshes of the
// right volume and genus, in the three formats, the same for any --jobs.
#include <cmath>

#include "support/tool_run.h"

namespace {

constexpr double PI = 3.14159265358979323846;

struct MeshCase {
    const char *field;
    const char *bounds;
    const char *resolution;
    double volume;
    long euler;
};

// The compiled-in fields check the host's geometry on its own: a sphere
// inside the box, a torus (genus 1), and a cylinder that the box cuts, so
// that it is closed by caps.
const MeshCase FIELD_CASES[] = {
    {"sphere", "-1.2,-1.2,-1.2,1.2,1.2,1.2", "128", 4.0 / 3.0 * PI, 2},
    {"torus", "-1.1,-1.1,-0.4,1.1,1.1,0.4", "96", 2.0 * PI *PI * 0.7 * 0.3 * 0.3, 0},
    {"cylinder", "-0.6,-0.6,-1,0.6,0.6,1", "48", PI * 0.25 * 2.0, 2},
    {"cylinder", "-0.3,-0.6,-1,0.6,0.2,1.3", "40", 0.0, 2},  // cut on five sides; volume not checked
};

class MeshTest : public ToolTest {};

void expect_closed(const TriMesh &mesh, const MeshCase &c) {
    Topology t = topology(mesh);
    EXPECT_GT(mesh.triangles.size(), 100u) << c.field;
    EXPECT_EQ(t.edges_not_twice, 0) << c.field << ": every edge must be shared by exactly two triangles";
    EXPECT_EQ(t.edges_same_direction, 0) << c.field << ": neighbours must run their shared edge in opposite ways";
    EXPECT_EQ(t.degenerate, 0) << c.field;
    EXPECT_EQ(t.euler, c.euler) << c.field;
    if (c.volume > 0) {
        EXPECT_NEAR(t.volume, c.volume, 0.01 * c.volume) << c.field;
    }
    EXPECT_GT(t.volume, 0.0) << c.field << ": normals point outwards";
}

TEST_F(MeshTest, CompiledInFieldsGiveClosedOrientedMeshes) {
    for (const MeshCase &c : FIELD_CASES) {
        const std::string out = path(std::string(c.field) + ".stl");
        RunResult r = run_tool(
            {"mesh", "--test-field", c.field, "-b", c.bounds, "-r", c.resolution, "-j", "2", "-o", out, "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        TriMesh mesh;
        ASSERT_TRUE(read_stl(out, &mesh));
        expect_closed(mesh, c);
    }
}

TEST_F(MeshTest, TheThreeFormatsHoldTheSameMesh) {
    TriMesh meshes[3];
    const char *names[3] = {"t.stl", "t.obj", "t.ply"};
    for (int i = 0; i < 3; i++) {
        RunResult r = run_tool({"mesh", "--test-field", "torus", "-b", "-1.1,-1.1,-0.4,1.1,1.1,0.4", "-r", "40", "-j",
                                "2", "-o", path(names[i]), "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    ASSERT_TRUE(read_stl(path(names[0]), &meshes[0]));
    ASSERT_TRUE(read_obj(path(names[1]), &meshes[1]));
    ASSERT_TRUE(read_ply(path(names[2]), &meshes[2]));
    for (int i = 0; i < 3; i++) {
        Topology t = topology(meshes[i]);
        EXPECT_EQ(t.edges_not_twice, 0) << names[i];
        EXPECT_EQ(t.euler, 0) << names[i];
        EXPECT_EQ(meshes[i].triangles.size(), meshes[0].triangles.size()) << names[i];
        EXPECT_NEAR(t.volume, topology(meshes[0]).volume, 1e-6) << names[i];
    }
    // The indexed formats keep every vertex once: no merging needed.
    EXPECT_EQ(meshes[1].positions.size(), meshes[0].positions.size());
    EXPECT_EQ(meshes[2].positions.size(), meshes[0].positions.size());
}

TEST_F(MeshTest, OutputIsTheSameForAnyNumberOfJobs) {
    // The drift field changes with every point evaluated since the last
    // initialize, as a model that writes into its parameters does.
    for (const char *jobs : {"1", "3", "4"}) {
        RunResult r = run_tool({"mesh", "--test-field", "drift", "-b", "-1.1,-1.1,-1.1,1.1,1.1,1.1", "-r", "40", "-j",
                                jobs, "-o", path(std::string("drift") + jobs + ".ply"), "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string one = read_all(path("drift1.ply"));
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one, read_all(path("drift3.ply")));
    EXPECT_EQ(one, read_all(path("drift4.ply")));
}

// The summary says how the grid was sampled: many points a call through
// the core linked in for a model that leaves no state behind (one where
// the processor has no vector lanes), one a call for a model that writes
// into its parameters and through a plug-in. Either way the mesh is the
// plug-in's, for any --jobs.
TEST_F(MeshTest, TheSummarySaysHowThePointsWereEvaluated) {
    const std::string model = shared_model("shapes.kv");
    const struct {
        const char *object;
        int plugin;
        const char *says;
    } cases[] = {
        {"ball", 0, " a call through the core, "},
        {"drift", 0, "evaluated one point a call through the core, "},
        {"ball", 1, "evaluated one point a call through the plug-in, "},
        {"drift", 1, "evaluated one point a call through the plug-in, "},
    };
    for (const auto &c : cases) {
        for (const char *jobs : {"1", "3"}) {
            const std::string name = std::string(c.object) + (c.plugin ? " --plugin" : "") + " -j " + jobs;
            std::vector<std::string> args = {"mesh", model, c.object, "-b", "-1.3,-1.1,-1.1,1.3,1.1,1.1", "-r",
                                             "24",   "-j",  jobs,     "-o", path(std::string("e.ply")),   "--verbose"};
            if (c.plugin) args.insert(args.end(), {"--plugin", KORVATEL_PLUGIN});
            RunResult r = run_tool(args);
            ASSERT_EQ(r.status, 0) << name << "\n" << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << name << "\n" << r.err;
            const std::string mesh = read_all(path("e.ply"));
            const std::string first = path(std::string(c.object) + ".ply");
            if (c.plugin == 0 && std::string(jobs) == "1") {
                ASSERT_EQ(std::rename(path("e.ply").c_str(), first.c_str()), 0);
                continue;
            }
            EXPECT_TRUE(mesh == read_all(first)) << name << ": not the mesh of the core on one job";
        }
    }
}

// Through the plug-in, end to end, with the shapes of tests/models.
TEST_F(MeshTest, SphereModelAtResolution128IsWatertightWithTheRightVolume) {
    const std::string model = shared_model("shapes.kv");
    const std::string out = path("ball.stl");
    RunResult r = run_tool(
        {"mesh", model, "ball", "-b", "-1.2,-1.2,-1.2,1.2,1.2,1.2", "-r", "128", "-j", "2", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("triangles"), std::string::npos) << "a one-line summary";
    TriMesh mesh;
    ASSERT_TRUE(read_stl(out, &mesh));
    expect_closed(mesh, {"ball", "", "", 4.0 / 3.0 * PI, 2});
}

TEST_F(MeshTest, TorusModelHasEulerCharacteristicZero) {
    const std::string model = shared_model("shapes.kv");
    const std::string out = path("ring.obj");
    RunResult r = run_tool(
        {"mesh", model, "ring", "-b", "-1.1,-1.1,-0.4,1.1,1.1,0.4", "-r", "64", "-j", "2", "-o", out, "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    TriMesh mesh;
    ASSERT_TRUE(read_obj(out, &mesh));
    expect_closed(mesh, {"ring", "", "", 2.0 * PI * PI * 0.7 * 0.09, 0});
}

TEST_F(MeshTest, ModelWithStateGivesTheSameBytesForOneAndFourJobs) {
    const std::string model = shared_model("shapes.kv");
    for (const char *jobs : {"1", "4"}) {
        RunResult r = run_tool({"mesh", model, "drift", "-b", "-1.2,-1.2,-1.2,1.2,1.2,1.2", "-r", "48", "-j", jobs,
                                "-o", path(std::string("d") + jobs + ".stl"), "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string one = read_all(path("d1.stl"));
    ASSERT_GT(one.size(), 84u);
    EXPECT_EQ(one, read_all(path("d4.stl")));
}

}  // namespace
