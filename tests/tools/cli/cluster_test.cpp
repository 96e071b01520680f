// Runs split into tiles: korvatel mesh and render --tile K/N, korvatel
// merge, and the MPI driver. Every merged output must be byte for byte
// what one machine writes (merge's refusals are in merge_test.cpp).
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/tool_run.h"

namespace {

class ClusterTest : public ToolTest {
public:
    std::string file(const std::string &name) const { return path(name); }
};

const char SHAPES[] =
    "-- a ball\n"
    "ball(x[3], a[0]) {\n"
    "  array c[3];\n"
    "  c = [0.1, 0, 0];\n"
    "  ball = kvsphere(x, c, 0.9);\n"
    "}\n"
    "-- a torus about z\n"
    "ring(x[3], a[0]) {\n"
    "  array c[3];\n"
    "  c = [0, 0, 0];\n"
    "  ring = kvtorusz(x, c, 0.7, 0.3);\n"
    "}\n"
    "-- a ball cut by the plane x = y: on the grid of [-1, 1]^3 every sample\n"
    "-- of the plane inside the ball is exactly 0 (p & 0 = p - |p|), and the\n"
    "-- plane crosses every slab boundary\n"
    "diagonal(x[3], a[0]) {\n"
    "  array c[3];\n"
    "  c = [0, 0, 0];\n"
    "  diagonal = kvsphere(x, c, 0.85) & (x[1] - x[2]);\n"
    "}\n"
    "-- the same ball cut by z = 0, which lies on the slab boundary of two tiles\n"
    "flat(x[3], a[0]) {\n"
    "  array c[3];\n"
    "  c = [0, 0, 0];\n"
    "  flat = kvsphere(x, c, 0.85) & x[3];\n"
    "}\n";

struct SplitCase {
    const char *name;
    const char *field;   // a compiled-in field, or
    const char *object;  // a body of SHAPES
    const char *bounds;
    const char *resolution;  // mesh: cells along the longest side; render: WxH
    const char *extension;
    const char *mesher = nullptr;  // mesh: --mesher, when given
};

const int SPLITS[] = {1, 2, 3, 7};

// The source options of a case.
std::vector<std::string> source(const SplitCase &c, const std::string &model) {
    if (c.field) return {"--test-field", c.field};
    return {model, c.object};
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs command without --tile and with every --tile K/N of SPLITS, merges
// the tiles given in reverse order, and compares the bytes.
void expect_merge_gives_the_same_bytes(ClusterTest *t, const std::string &command, const SplitCase &c,
                                       const std::string &model) {
    const std::string size_option = command == "mesh" ? "-r" : "-s";
    std::vector<std::string> base = joined(joined({command}, source(c, model)),
                                           {"-b", c.bounds, size_option, c.resolution, "-j", "2", "-q"});
    if (c.mesher) base = joined(base, {"--mesher", c.mesher});
    const std::string single = t->file(std::string(c.name) + "-single" + c.extension);
    RunResult r = run_tool(joined(base, {"-o", single}));
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const std::string expected = read_all(single);
    ASSERT_GT(expected.size(), 100u) << c.name;
    for (int n : SPLITS) {
        std::vector<std::string> merge = {"merge", "-q"};
        for (int k = n; k >= 1; k--) {
            const std::string tile = t->file(std::string(c.name) + "-" + std::to_string(k) + "of" + std::to_string(n) +
                                             ".kvtile");
            r = run_tool(joined(base, {"--tile", std::to_string(k) + "/" + std::to_string(n), "-o", tile}));
            ASSERT_EQ(r.status, 0) << c.name << " tile " << k << "/" << n << ": " << r.err;
            merge.push_back(tile);
        }
        const std::string merged = t->file(std::string(c.name) + "-merged" + std::to_string(n) + c.extension);
        r = run_tool(joined(merge, {"-o", merged}));
        ASSERT_EQ(r.status, 0) << c.name << " N=" << n << ": " << r.err;
        EXPECT_TRUE(read_all(merged) == expected) << c.name << ": the merge of " << n << " tiles differs";
    }
}

// Boxes whose longest side is z (a cube: z wins ties), x and y, so that
// tiles are cut across each axis; the drift field's values depend on the
// points evaluated since the last initialize, so a tile must repeat the
// single run's chunks exactly.
const SplitCase MESH_CASES[] = {
    {"sphere", "sphere", nullptr, "-1.2,-1.2,-1.2,1.2,1.2,1.2", "20", ".stl"},
    {"drift", "drift", nullptr, "-1.3,-1.1,-1.1,1.3,1.1,1.1", "24", ".ply"},
    {"torus", "torus", nullptr, "-1.1,-1.1,-0.4,1.1,1.1,0.4", "28", ".obj"},
    {"ball", nullptr, "ball", "-1,-1.1,-1,1.2,1.1,1", "16", ".stl"},
    {"ring", nullptr, "ring", "-1.1,-1.1,-0.4,1.1,1.1,0.4", "20", ".ply"},
    {"diagonal", nullptr, "diagonal", "-1,-1,-1,1,1,1", "16", ".stl"},
    {"flat", nullptr, "flat", "-1,-1,-1,1,1,1", "16", ".obj"},
    // The dual mesher's tiles sample beyond their slabs as far as its merged
    // cells reach (16 cells), much farther than these tiles are thick.
    {"dual-sphere", "sphere", nullptr, "-1.2,-1.2,-1.2,1.2,1.2,1.2", "20", ".stl", "dual"},
    {"dual-drift", "drift", nullptr, "-1.3,-1.1,-1.1,1.3,1.1,1.1", "24", ".ply", "dual"},
    {"dual-ring", nullptr, "ring", "-1.1,-1.1,-0.4,1.1,1.1,0.4", "20", ".ply", "dual"},
    {"dual-diagonal", nullptr, "diagonal", "-1,-1,-1,1,1,1", "16", ".stl", "dual"},
    {"dual-flat", nullptr, "flat", "-1,-1,-1,1,1,1", "16", ".obj", "dual"},
};

TEST_F(ClusterTest, MergedMeshTilesAreTheSingleMachineMesh) {
    const std::string model = write("shapes.kv", SHAPES);
    // The fixture's claim: grid samples on the plane are exactly 0.
    RunResult r = run_tool({"eval", model, "diagonal", "--at", "0.25,0.25,-0.75", "--at", "-0.25,-0.25,0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\n0\n");
    for (const SplitCase &c : MESH_CASES) expect_merge_gives_the_same_bytes(this, "mesh", c, model);
}

TEST_F(ClusterTest, MergedPictureTilesAreTheSingleMachinePicture) {
    const std::string model = write("shapes.kv", SHAPES);
    const SplitCase cases[] = {
        {"drift", "drift", nullptr, "-1,-1,-1,1,1,1", "36x28", ".png"},
        {"ring", nullptr, "ring", "-1.1,-1.1,-0.4,1.1,1.1,0.4", "30x24", ".png"},
    };
    for (const SplitCase &c : cases) expect_merge_gives_the_same_bytes(this, "render", c, model);
}

TEST_F(ClusterTest, TileOptionIsChecked) {
    const std::vector<std::string> mesh = {"mesh", "--test-field", "sphere", "-b", "-1,-1,-1,1,1,2", "-r", "8"};
    const std::vector<std::string> render = {"render", "--test-field", "sphere", "-b", "-1,-1,-1,1,1,1", "-s", "10x6"};
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {joined(mesh, {"--tile", "0/3", "-o", path("t.kvtile")}), "--tile takes K/N with K from 1 to N"},
        {joined(mesh, {"--tile", "4/3", "-o", path("t.kvtile")}), "--tile takes K/N"},
        {joined(mesh, {"--tile", "2", "-o", path("t.kvtile")}), "--tile takes K/N"},
        {joined(mesh, {"--tile", "1/9", "-o", path("t.kvtile")}), "at most the grid's 8 cells along its longest side"},
        {joined(mesh, {"--tile", "1/2", "-o", path("t.stl")}), "with --tile the mesh's part is written as a tile file"},
        {joined(render, {"--tile", "1/7", "-o", path("t.kvtile")}), "at most the picture's 6 rows"},
        {joined(render, {"--tile", "1/2", "-o", path("t.png")}),
         "with --tile the picture's rows are written as a tile"},
    };
    for (const Case &c : cases) {
        RunResult r = run_tool(c.args);
        EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

bool on_path(const std::string &program) { return run_program("sh", {"-c", "command -v " + program}).status == 0; }

#ifdef KORVATEL_MPI_TOOL
// mpirun refuses to run as root unless told, as CI does.
void allow_mpi() {
    setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
    setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    // In a sanitizer build, OpenMPI's components keep memory to the end
    // and are unloaded before the leak check runs, so it cannot tell
    // their allocations apart: the ranks skip it (the tool's own code is
    // checked in korvatel's tests).
    const char *asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
}
#endif

// The scripts of examples/cluster, as docs/cluster.md runs them: GNU
// parallel, the Slurm array's tasks one after the other and its merge, and
// MPI, each against one korvatel mesh.
TEST_F(ClusterTest, ExampleScriptsGiveTheSingleMachineMesh) {
    setenv("KORVATEL", KORVATEL_TOOL, 1);
    const std::string scripts = std::string(KORVATEL_SOURCE_DIR) + "/examples/cluster/";
    const std::vector<std::string> mesh = {"--test-field", "drift", "-b", "-1.2,-1.2,-1.2,1.2,1.2,1.3",
                                           "-r",           "20",    "-q"};
    RunResult r = run_tool(joined(joined({"mesh"}, mesh), {"-j", "2", "-o", path("one.stl")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = read_all(path("one.stl"));
    ASSERT_GT(expected.size(), 100u);
    std::vector<std::string> made;
    if (on_path("parallel")) {
        r = run_program("bash", joined({scripts + "parallel.sh", "5", path("parallel.stl")}, joined(mesh, {"-j", "1"})),
                        "", dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        made.push_back("parallel.stl");
    }
    // A task's processors are its jobs.
    setenv("SLURM_CPUS_PER_TASK", "2", 1);
    for (int k = 1; k <= 3; k++) {
        setenv("SLURM_ARRAY_TASK_ID", std::to_string(k).c_str(), 1);
        r = run_program("bash", joined({scripts + "slurm-tiles.sh", "3", path("tiles")}, mesh), "", dir_);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    unsetenv("SLURM_ARRAY_TASK_ID");
    unsetenv("SLURM_CPUS_PER_TASK");
    r = run_program("bash", {scripts + "slurm-merge.sh", path("tiles"), path("slurm.stl")}, "", dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    made.push_back("slurm.stl");
#ifdef KORVATEL_MPI_TOOL
    allow_mpi();
    setenv("KORVATEL_MPI", KORVATEL_MPI_TOOL, 1);
    setenv("MPIRUN_OPTIONS", "--oversubscribe", 1);
    r = run_program("bash", joined({scripts + "mpi.sh", "3", path("mpi.stl")}, joined(mesh, {"-j", "1"})), "", dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    made.push_back("mpi.stl");
#endif
    for (const std::string &name : made) EXPECT_TRUE(read_all(path(name)) == expected) << name;
}

#ifdef KORVATEL_MPI_TOOL
TEST_F(ClusterTest, MpiDriverWritesTheSingleMachineOutput) {
    allow_mpi();
    const std::string model = write("shapes.kv", SHAPES);
    struct Case {
        const char *what;
        std::vector<std::string> args;    // after korvatel-mpi
        std::vector<std::string> single;  // after korvatel
        const char *extension;
    };
    const Case cases[] = {
        {"mesh, a tile per rank",
         {"mesh", model, "ring", "-b", "-1.1,-1.1,-0.4,1.1,1.1,0.4", "-r", "24"},
         {"mesh", model, "ring", "-b", "-1.1,-1.1,-0.4,1.1,1.1,0.4", "-r", "24"},
         ".stl"},
        {"mesh, more tiles than ranks",
         {"mesh", "--test-field", "drift", "-b", "-1.2,-1.2,-1.2,1.2,1.2,1.2", "-r", "20", "--tiles", "7", "-j", "2"},
         {"mesh", "--test-field", "drift", "-b", "-1.2,-1.2,-1.2,1.2,1.2,1.2", "-r", "20"},
         ".ply"},
        {"mesh with the dual mesher, tiles thinner than its merged cells",
         {"mesh", model, "ring", "-b", "-1.1,-1.1,-0.4,1.1,1.1,0.4", "-r", "64", "--mesher", "dual", "--tiles", "9"},
         {"mesh", model, "ring", "-b", "-1.1,-1.1,-0.4,1.1,1.1,0.4", "-r", "64", "--mesher", "dual"},
         ".ply"},
        {"picture",
         {"render", model, "diagonal", "-b", "-1,-1,-1,1,1,1", "-s", "32x24"},
         {"render", model, "diagonal", "-b", "-1,-1,-1,1,1,1", "-s", "32x24"},
         ".png"},
        // Every rank finds the same box. A rank works with one job, unless the
        // case says otherwise: the ranks are the parallel part.
        {"mesh in the box found",
         {"mesh", model, "ball", "-b", "auto", "-r", "20"},
         {"mesh", model, "ball", "-b", "auto", "-r", "20"},
         ".obj"},
        {"picture in the box found",
         {"render", model, "ring", "-b", "auto", "-s", "30x20"},
         {"render", model, "ring", "-b", "auto", "-s", "30x20"},
         ".png"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string mpi_out = path("mpi" + std::to_string(n) + c.extension);
        const std::string one_out = path("one" + std::to_string(n++) + c.extension);
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "-j") == args.end()) args.insert(args.end(), {"-j", "1"});
        RunResult r = run_program(KORVATEL_MPIEXEC, joined({"--oversubscribe", "-np", "4", KORVATEL_MPI_TOOL},
                                                           joined(args, {"-o", mpi_out})));
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("4 ranks"), std::string::npos) << r.err;
        r = run_tool(joined(c.single, {"-q", "-j", "2", "-o", one_out}));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string expected = read_all(one_out);
        ASSERT_GT(expected.size(), 100u);
        EXPECT_TRUE(read_all(mpi_out) == expected) << c.what;
    }
    // A model that does not load is reported once, by rank 0, and no rank
    // goes on.
    const std::string bad = write("bad.kv", "bad(x[3], a[0]) {\n  bad = ;\n}\n");
    RunResult r = run_program(KORVATEL_MPIEXEC, {"--oversubscribe", "-np", "3", KORVATEL_MPI_TOOL, "mesh", bad, "bad",
                                                 "-b", "0,0,0,1,1,1", "-o", path("bad.stl")});
    EXPECT_NE(r.status, 0);
    size_t first = r.err.find("error: Expression expected");
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("error: Expression expected", first + 1), std::string::npos) << r.err;
    EXPECT_TRUE(read_all(path("bad.stl")).empty());
    // Points where the model fails are reported by rank 0 as one run
    // reports them, after the output is written, and make the status 1.
    const std::string failing =
        write("failing.kv",
              "half(x[3], a[0]) {\n  array c[1];\n  c = [0];\n  i = 1;\n  if x[1] > 0.5 then\n"
              "    i = 2;\n  endif;\n  half = 0.8 - x[1] * x[1] - x[2] * x[2] + c[i] * 0;\n}\n");
    const std::vector<std::string> half = {"mesh", failing, "half", "-b", "-1,-1,-1,1,1,1",
                                           "-r",   "16",    "-j",   "1",  "-q"};
    r = run_program(KORVATEL_MPIEXEC, joined({"--oversubscribe", "-np", "3", KORVATEL_MPI_TOOL},
                                             joined(half, {"-o", path("half-mpi.stl")})));
    RunResult one = run_tool(joined(half, {"-o", path("half.stl")}));
    EXPECT_EQ(one.status, 1) << one.err;
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(one.err), std::string::npos) << r.err << "\n" << one.err;
    EXPECT_TRUE(read_all(path("half-mpi.stl")) == read_all(path("half.stl")));
    // An output that cannot be written is refused once, before the ranks
    // work.
    mkdir(path("dir.stl").c_str(), 0700);
    RunResult dir = run_program(KORVATEL_MPIEXEC, {"--oversubscribe", "-np", "3", KORVATEL_MPI_TOOL, "mesh", model,
                                                   "ring", "-b", "-1,-1,-1,1,1,1", "-r", "8", "-o", path("dir.stl")});
    EXPECT_EQ(dir.status, 2) << dir.err;
    first = dir.err.find("cannot write " + path("dir.stl") + ": Is a directory");
    ASSERT_NE(first, std::string::npos) << dir.err;
    EXPECT_EQ(dir.err.find("cannot write", first + 1), std::string::npos) << dir.err;
    EXPECT_EQ(dir.err.find("evaluations"), std::string::npos) << dir.err;
}
#endif

}  // namespace
