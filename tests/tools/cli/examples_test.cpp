// Every command works on every example of the gallery: it compiles, it
// evaluates without run-time errors, it meshes into a closed, oriented,
// manifold mesh and it renders; through the core linked in and through
// the built plug-in, the same bytes.
#include <fstream>
#include <sstream>

#include "support/tool_run.h"

namespace {

// Turns the rows of gallery.txt into command lines and judges the tool by its exit status, its
// printed text and the files it leaves under path(). gallery() feeds both tests. The first takes a
// row through check, eval, mesh and render before it moves to the next; the second runs one
// command twice, without and then with --plugin, and compares the output bytes. Output names are
// reused from run to run, so a file has to be read before the next run writes over it.
struct Example {
    std::string file, object, library, bounds, view;
};

// Fields are split on white space, so none may hold a space, and a row with fewer than five is
// dropped without a word. A file that does not open gives an empty list, which the callers have to
// catch.
std::vector<Example> gallery() {
    std::vector<Example> out;
    std::ifstream in(example("gallery.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Example e;
        if (fields >> e.file >> e.object >> e.library >> e.bounds >> e.view) out.push_back(e);
    }
    return out;
}

class ExamplesTest : public ToolTest {};

TEST_F(ExamplesTest, EveryCommandWorksOnEveryExample) {
    const std::vector<Example> examples = gallery();
    // Without this floor an unreadable gallery would leave the loop with nothing to do, and the
    // test would pass having run no command.
    ASSERT_GE(examples.size(), 6u);
    for (const Example &e : examples) {
        const std::string name = e.file + " " + e.object;
        std::vector<std::string> library;
        // A dash stands for no library, because an empty column would shift the later fields left
        // when the row is split.
        if (e.library != "-") library = {"--library", example(e.library)};
        std::vector<std::string> args = {"check", example(e.file)};
        args.insert(args.end(), library.begin(), library.end());
        RunResult check = run_tool(args);
        EXPECT_EQ(check.status, 0) << name << "\n" << check.out;

        args = {"eval", example(e.file), e.object, "--at", "0,0,0", "--at", "0.3,-0.2,0.1"};
        args.insert(args.end(), library.begin(), library.end());
        RunResult eval = run_tool(args);
        EXPECT_EQ(eval.status, 0) << name << "\n" << eval.err;
        // Both searches are over the printed text, so one call covers the two points asked for,
        // but they depend on how the tool formats numbers.
        EXPECT_EQ(eval.out.find("-1e+100"), std::string::npos) << name;
        EXPECT_EQ(eval.out.find("-1111111111111"), std::string::npos) << name << ": a primitive refused its arguments";

        args = {"mesh", example(e.file), e.object, "-b", e.bounds, "-r", "20", "-j", "2", "-o", path("m.ply"), "-q"};
        args.insert(args.end(), library.begin(), library.end());
        RunResult mesh = run_tool(args);
        // Fatal, because m.ply may still be there from the row before and would be read as this
        // row's mesh.
        ASSERT_EQ(mesh.status, 0) << name << "\n" << mesh.err;
        TriMesh m;
        ASSERT_TRUE(read_ply(path("m.ply"), &m)) << name;
        Topology t = topology(m);
        // An empty mesh has no edge or vertex to fault and would pass the zero counts below.
        EXPECT_GT(m.triangles.size(), 0u) << name;
        EXPECT_EQ(t.edges_not_twice, 0) << name;
        EXPECT_EQ(t.edges_same_direction, 0) << name;
        EXPECT_EQ(t.vertices_not_fans, 0) << name << ": a vertex where the mesh is not manifold";
        EXPECT_EQ(t.degenerate, 0) << name;
        EXPECT_GT(t.volume, 0.0) << name;

        args = {"render", example(e.file), e.object, "-b", e.bounds, "--view",      e.view,
                "-s",     "32x24",         "-j",     "2",  "-o",     path("r.png"), "-q"};
        args.insert(args.end(), library.begin(), library.end());
        RunResult render = run_tool(args);
        ASSERT_EQ(render.status, 0) << name << "\n" << render.err;
        Picture p;
        ASSERT_TRUE(read_png(path("r.png"), &p)) << name;
        EXPECT_EQ(p.width, 32);
        EXPECT_EQ(p.height, 24);
    }
}

// The linked core hands many points a call where the plug-in's export
// takes one: the meshes, tiles and pictures must not tell them apart. A
// tile counts its evaluations, and --plugin proves no blocks by intervals:
// the tiled runs evaluate every point both ways.
TEST_F(ExamplesTest, TheLinkedCoreAndThePluginGiveTheSameBytes) {
    const std::vector<Example> examples = gallery();
    ASSERT_GE(examples.size(), 6u);
    // The arguments leave out the model, -o and --plugin, which the loop below adds, so both
    // passes differ in --plugin alone. Each example gives six runs, two for each of two job counts
    // and two tiles, hence twelve calls of the tool.
    struct Run {
        std::string what, output;
        std::vector<std::string> args;  // the command, then its options
    };
    for (const Example &e : examples) {
        std::vector<std::string> model = {example(e.file), e.object};
        if (e.library != "-") model.insert(model.end(), {"--library", example(e.library)});
        std::vector<Run> runs;
        for (const char *jobs : {"1", "3"}) {
            runs.push_back({std::string("mesh -j ") + jobs, "m.ply", {"mesh", "-b", e.bounds, "-r", "28", "-j", jobs}});
            runs.push_back({std::string("render -j ") + jobs,
                            "r.png",
                            {"render", "-b", e.bounds, "--view", e.view, "-s", "40x30", "-j", jobs}});
        }
        // Only the middle one of three tiles is made, and its file is compared as it stands,
        // without a merge.
        runs.push_back({"mesh --tile 2/3",
                        "m.kvtile",
                        {"mesh", "-b", e.bounds, "-r", "28", "-j", "2", "--tile", "2/3", "--no-prune"}});
        runs.push_back(
            {"render --tile 2/3",
             "r.kvtile",
             {"render", "-b", e.bounds, "--view", e.view, "-s", "40x30", "-j", "2", "--tile", "2/3", "--no-prune"}});
        for (const Run &r : runs) {
            const std::string name = e.file + " " + e.object + ", " + r.what;
            std::string bytes[2];
            for (int plugin = 0; plugin < 2; plugin++) {
                // The model goes between the command and its options, giving for instance: mesh,
                // file, object, --library and its path, -b and the rest, -o, -q.
                std::vector<std::string> args = {r.args[0]};
                args.insert(args.end(), model.begin(), model.end());
                args.insert(args.end(), r.args.begin() + 1, r.args.end());
                const std::string out = path(r.output);
                args.insert(args.end(), {"-o", out, "-q"});
                if (plugin) args.insert(args.end(), {"--plugin", KORVATEL_PLUGIN});
                RunResult run = run_tool(args);
                ASSERT_EQ(run.status, 0) << name << "\n" << run.err;
                bytes[plugin] = read_all(out);
            }
            // Two empty strings are equal, so the comparison alone would accept two runs that
            // wrote nothing.
            EXPECT_FALSE(bytes[0].empty()) << name;
            EXPECT_TRUE(bytes[0] == bytes[1]) << name << ": the linked core and the plug-in differ";
        }
    }
}

}  // namespace
