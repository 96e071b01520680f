// korvatel mesh --mesher dual through the program, as a user runs it:
// closed, consistently oriented, manifold meshes of every example of the
// gallery and of the compiled-in fields, the same bytes for any --jobs,
// and the options checked.
#include <fstream>
#include <sstream>

#include "support/tool_run.h"

namespace {

// Drives the mesh command with the dual mesher and judges what it leaves behind: exit status,
// messages on stderr, and the file it wrote. Most tests read that file back into a TriMesh and
// pass it to expect_manifold, then add what they know of the shape, such as its Euler
// characteristic or volume. The tests on jobs and tiles compare raw bytes instead, so even a
// change in vertex order would fail them. Output names are reused inside the loops, so a mesh has
// to be read before the next run replaces it.
constexpr double PI = 3.14159265358979323846;

class MesherTest : public ToolTest {
protected:
    // The unit sphere on the box of side 2, with options.
    RunResult mesh_sphere(const std::vector<std::string> &options) {
        // The options go after these arguments, and the output is fixed at m.stl: a test that
        // wants the mesh reads it from there before calling again.
        std::vector<std::string> args = {"mesh", "--test-field", "sphere", "-b", "-1,-1,-1,1,1,1", "-o", path("m.stl")};
        args.insert(args.end(), options.begin(), options.end());
        return run_tool(args);
    }
};

// One row of gallery.txt. The bounds stay in the text form that -b takes, and a library of "-"
// stands for none, since a column read with >> cannot be left empty.
struct Example {
    std::string file, object, library, bounds;
};

std::vector<Example> gallery() {
    std::vector<Example> out;
    // If the file cannot be opened, the loop never runs and the list comes back empty; the
    // caller's check on the number of examples catches that.
    std::ifstream in(example("gallery.txt"));
    std::string line, view;
    while (std::getline(in, line)) {
        // The test for an empty line has to come first, as line[0] is then the terminator and not
        // a character of the line.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Example e;
        // Columns are split at white space, so the bounds must be written without blanks. The view
        // is read only to require a fifth column: a row with four is skipped without a message.
        if (fields >> e.file >> e.object >> e.library >> e.bounds >> view) out.push_back(e);
    }
    return out;
}

// Holds the checks that apply to any closed solid, whatever its genus; callers that know the Euler
// characteristic or the volume test those themselves. These are EXPECTs, so one bad mesh reports
// all its failures under its name.
void expect_manifold(const TriMesh &mesh, const std::string &name) {
    const Topology t = topology(mesh);
    // An empty mesh has no bad edges or vertices and would pass the zero counts below.
    EXPECT_GT(mesh.triangles.size(), 0u) << name;
    EXPECT_EQ(t.edges_not_twice, 0) << name << ": every edge must be shared by exactly two triangles";
    EXPECT_EQ(t.edges_same_direction, 0) << name << ": neighbours must run their shared edge in opposite ways";
    // The edge counts do not cover this: two cones that touch only at their tips share each edge
    // twice, yet the common vertex has two fans.
    EXPECT_EQ(t.vertices_not_fans, 0) << name << ": every vertex must have one fan of triangles";
    EXPECT_EQ(t.degenerate, 0) << name;
    // The volume is signed, so a mesh that is consistently oriented but inside out comes out
    // negative.
    EXPECT_GT(t.volume, 0.0) << name << ": normals point outwards";
}

TEST_F(MesherTest, EveryExampleMeshesClosedAndManifold) {
    const std::vector<Example> examples = gallery();
    // Keeps the loop from passing with nothing to mesh when the list is missing or badly read.
    ASSERT_GE(examples.size(), 6u);
    for (const Example &e : examples)
        for (const char *resolution : {"20", "44"}) {
            const std::string name = e.file + " " + e.object + " at " + resolution;
            std::vector<std::string> args =
                {"mesh",     example(e.file), e.object, "-b", e.bounds, "-r",          resolution,
                 "--mesher", "dual",          "-j",     "2",  "-o",     path("m.ply"), "-q"};
            // The option is added only for examples that name a library; "-" must not reach the
            // program as a file name.
            if (e.library != "-") args.insert(args.end(), {"--library", example(e.library)});
            RunResult r = run_tool(args);
            // Stops the test at the first failed run: m.ply would otherwise still hold the
            // previous example's mesh, and that would be checked under this name.
            ASSERT_EQ(r.status, 0) << name << "\n" << r.err;
            TriMesh mesh;
            ASSERT_TRUE(read_ply(path("m.ply"), &mesh)) << name;
            expect_manifold(mesh, name);
        }
}

TEST_F(MesherTest, CompiledInFieldsHaveTheirTopologyAndVolume) {
    const struct {
        const char *field, *bounds, *resolution;
        double volume;  // 0: not checked
        // V - E + F, which is 2 - 2 * genus for one closed surface: 2 for the sphere and the
        // capped cylinder, 0 for the torus.
        long euler;
    } cases[] = {
        {"sphere", "-1.2,-1.2,-1.2,1.2,1.2,1.2", "64", 4.0 / 3.0 * PI, 2},
        {"torus", "-1.1,-1.1,-0.4,1.1,1.1,0.4", "64", 2.0 * PI * PI * 0.7 * 0.3 * 0.3, 0},
        {"cylinder", "-0.6,-0.6,-1,0.6,0.6,1", "48", PI * 0.25 * 2.0, 2},
        {"cylinder", "-0.3,-0.6,-1,0.6,0.2,1.3", "40", 0.0, 2},  // cut on five sides
    };
    for (const auto &c : cases) {
        RunResult r = run_tool({"mesh", "--test-field", c.field, "-b", c.bounds, "-r", c.resolution, "--mesher", "dual",
                                "-j", "2", "-o", path("f.ply"), "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        TriMesh mesh;
        ASSERT_TRUE(read_ply(path("f.ply"), &mesh));
        expect_manifold(mesh, c.field);
        const Topology t = topology(mesh);
        EXPECT_EQ(t.euler, c.euler) << c.field;
        // The tolerance is one percent of the volume, about 0.042 for the sphere's 4.189. A volume
        // of 0 would leave no tolerance at all, so it marks the row whose cut shape has no simple
        // formula here.
        if (c.volume > 0) {
            EXPECT_NEAR(t.volume, c.volume, 0.01 * c.volume) << c.field;
        }
    }
}

TEST_F(MesherTest, OutputIsTheSameForAnyNumberOfJobs) {
    // The drift field changes with every point evaluated since the last
    // initialize: the chunks of crossings must be the same for any --jobs.
    for (const char *jobs : {"1", "3", "4"}) {
        RunResult r = run_tool({"mesh", "--test-field", "drift", "-b", "-1.1,-1.1,-1.1,1.1,1.1,1.1", "-r", "40",
                                "--mesher", "dual", "-j", jobs, "-o", path(std::string("d") + jobs + ".ply"), "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string one = read_all(path("d1.ply"));
    // Two empty strings would compare equal, so the reference must first be shown to hold a mesh.
    ASSERT_GT(one.size(), 1000u);
    EXPECT_EQ(one, read_all(path("d3.ply")));
    EXPECT_EQ(one, read_all(path("d4.ply")));
}

TEST_F(MesherTest, TheSummaryNamesTheMesherAndMergingLightensFlatFaces) {
    // A cube of side 1.6: its faces merge into large triangles.
    const std::string model = write("cube.kv",
                                    "cube(x[3], a[0]) {\n  array c[3];\n  c = [-0.8, -0.8, -0.8];\n"
                                    "  cube = kvblock(x, c, 1.6, 1.6, 1.6);\n}\n");
    // This run is verbose because its summary is searched below; the tetra run is quiet, as only
    // its mesh is used.
    RunResult dual = run_tool({"mesh", model, "cube", "-b", "-1.3,-1.3,-1.3,1.3,1.3,1.3", "-r", "64", "--mesher",
                               "dual", "-j", "2", "-v", "-o", path("dual.ply")});
    ASSERT_EQ(dual.status, 0) << dual.err;
    EXPECT_NE(dual.err.find("dual mesher"), std::string::npos) << dual.err;
    RunResult tetra = run_tool({"mesh", model, "cube", "-b", "-1.3,-1.3,-1.3,1.3,1.3,1.3", "-r", "64", "--mesher",
                                "tetra", "-j", "2", "-o", path("tetra.ply"), "-q"});
    ASSERT_EQ(tetra.status, 0) << tetra.err;
    TriMesh d, t;
    ASSERT_TRUE(read_ply(path("dual.ply"), &d));
    ASSERT_TRUE(read_ply(path("tetra.ply"), &t));
    expect_manifold(d, "cube");
    // The triangles are a flat list of indices, three to a triangle, hence the division in the
    // message. The factor of five is the same for indices and for triangles.
    EXPECT_LT(5 * d.triangles.size(), t.triangles.size())
        << d.triangles.size() / 3 << " against " << t.triangles.size() / 3;
    // The volume is 4.096, held far tighter than the one percent allowed for curved shapes:
    // merging must not move the flat faces or round the edges.
    EXPECT_NEAR(topology(d).volume, 1.6 * 1.6 * 1.6, 1e-4);
}

TEST_F(MesherTest, OptionsAreCheckedAndAccuracyChoosesTheGrid) {
    // --accuracy: cells of at most the accuracy over the tolerance (a
    // twentieth of a cell at least): on a box of side 2, 10 cells for
    // 0.01, 20 for 0.01 with a tolerance of a tenth of a cell.
    const struct {
        std::vector<std::string> options;
        int status;
        // Looked for as a part of stderr: the reason for a refused row, the grid in the verbose
        // summary for an accepted one.
        const char *message;
    } cases[] = {
        {{"--mesher", "marching"}, 2, "--mesher takes tetra or dual, not 'marching'"},
        {{"--mesher", "dual", "--tolerance", "-0.1"}, 2, "--tolerance takes a number of cells from 0 to 1, not '-0.1'"},
        {{"--mesher", "dual", "--tolerance", "nan"}, 2, "--tolerance takes a number of cells from 0 to 1"},
        {{"--tolerance", "2"}, 2, "--tolerance takes a number of cells from 0 to 1, not '2'"},
        {{"--mesher", "tetra", "--tolerance", "0.1"},
         2,
         "--tolerance is the dual mesher's: give it with --mesher dual"},
        {{"--accuracy", "0"}, 2, "--accuracy takes a distance in model units above 0, not '0'"},
        {{"--accuracy", "inf"}, 2, "--accuracy takes a distance in model units above 0, not 'inf'"},
        {{"--accuracy", "1e-3", "-r", "32"}, 2, "excludes"},
        {{"--mesher", "tetra", "--accuracy", "1e-3"}, 2, "--accuracy is the dual mesher's: give it with --mesher dual"},
        {{"--accuracy", "1e-7"},
         2,
         "--accuracy 1e-07 on this box needs a resolution above the largest, 4096 (1000000)"},
        {{"--accuracy", "0.01", "--verbose"}, 0, "grid 10x10x10"},
        {{"--accuracy", "0.01", "--tolerance", "0.1", "--verbose"}, 0, "grid 20x20x20"},
        {{"--accuracy", "0.01", "--tolerance", "0", "--verbose"}, 0, "grid 10x10x10"},
        {{"--accuracy", "0.0049", "--verbose"}, 0, "grid 21x21x21"},
    };
    // Worked through for the side of 2: 0.0049 / 0.05 gives cells of 0.098, and 2 / 0.098 = 20.4
    // is rounded up to 21. A tolerance of 0 falls back on the twentieth, so it gives 10 cells
    // again. 1e-7 needs cells of 2e-6, a million along the side, and is refused.
    for (const auto &c : cases) {
        const RunResult r = mesh_sphere(c.options);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
    }
}

TEST_F(MesherTest, AccuracysTilesMergeIntoTheWholeRunsMesh) {
    // The tiles find the resolution each on its own, and their header
    // holds it: merged, they are the whole run's mesh.
    const std::vector<std::string> field = {"--test-field", "sphere", "-b", "-1,-1,-1,1,1,1", "--accuracy", "0.004"};
    for (const char *tile : {"1/3", "2/3", "3/3"}) {
        // tile[0] is the tile's number, so "2/3" is written to t2.kvtile; this holds for single
        // digits only.
        std::vector<std::string> args = {"mesh", "--tile", tile, "-o", path(std::string("t") + tile[0] + ".kvtile")};
        args.insert(args.end(), field.begin(), field.end());
        const RunResult r = run_tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The merge is given the tiles and an output name, but no field, box or accuracy. The output
    // is STL because it is compared with m.stl byte for byte.
    const RunResult merged = run_tool(
        {"merge", path("t1.kvtile"), path("t2.kvtile"), path("t3.kvtile"), "-o", path("merged.stl")});
    ASSERT_EQ(merged.status, 0) << merged.err;
    const RunResult whole = mesh_sphere({"--accuracy", "0.004", "--verbose"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // 0.004 / 0.05 gives cells of 0.08, and 2 / 0.08 is 25.
    EXPECT_NE(whole.err.find("grid 25x25x25"), std::string::npos) << whole.err;
    EXPECT_EQ(read_all(path("merged.stl")), read_all(path("m.stl")));
}

}  // namespace
