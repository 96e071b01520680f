// What no input or option may do: hang a run, take the machine's memory,
// abort, leave anything behind, or write a mesh whose file cannot hold its
// vertices apart. A run that would need more memory than a process may
// map (ulimit -v) or than the run may have (--memory, else what the
// machine has available) exits 2 before the work, saying how much it
// needs; a model whose interval states or workers would pass it proves on
// fewer threads and runs fewer workers, and says so. Files that are not
// regular (a named pipe, a device, a directory) or too large are refused
// before they are read, a tile by its fixed header before its body; a
// grid finer than the coordinates of the file written is refused, and the
// double formats write it exactly. Each
// row gives the exit status, the message and where it matters the peak
// memory of the run's largest process, and the run leaves no output, no
// temporary file and no working directory; the rows under an address
// space limit (as ulimit -v sets it) are skipped in a sanitizer's build,
// whose shadow memory no such limit admits.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "mesh/mesh_file.h"
#include "support/tool_run.h"
#include "tiles/tile_file.h"

namespace {

const char BOX[] = "-1.1,-1.1,-1.1,1.1,1.1,1.1";
constexpr long long MIB = 1ll << 20, GIB = 1ll << 30;
// What a run refused before its work holds at most.
constexpr long long UNREAD = 64 * MIB;
// A hang is bounded by this, never awaited: a row passes by its status.
constexpr double HANG = 60.0;

// The bytes of "870 MiB" or "1.5 GiB" following mark in text; 0 if none.
double bytes_said(const std::string &text, const std::string &mark) {
    const size_t at = text.find(mark);
    if (at == std::string::npos) return 0;
    char *unit = nullptr;
    const double n = std::strtod(text.c_str() + at + mark.size(), &unit);
    const std::string u(unit, std::min<size_t>(4, std::strlen(unit)));
    return n * (u == " GiB" ? GIB : u == " MiB" ? 1 << 20 : u == " KiB" ? 1 << 10 : 1);
}

struct Row {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::string says;
    long long address = 0;  // the address space limit, 0 for none
    long long peak = 0;     // the most its largest process may hold, 0: unchecked
};

class LimitsTest : public ToolTest {
protected:
    // Runs every row: the output of -o exists afterwards only when the row
    // succeeds, and the run leaves no working directory or
    // temporary file.
    void run_rows(const std::vector<Row> &rows) const;
};

void LimitsTest::run_rows(const std::vector<Row> &rows) const {
    for (const Row &row : rows) {
        if (row.address > 0 && SANITIZED_BUILD) continue;
        const LimitedResult r = run_tool_limited(row.address, HANG, row.args);
        EXPECT_FALSE(r.timed_out) << row.what << ": it hung";
        EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << row.what << "\n" << r.err;
        // A sanitizer's shadow memory is resident too.
        if (row.peak > 0 && !SANITIZED_BUILD) {
            EXPECT_LE(r.peak_kib * 1024ll, row.peak) << row.what << ": its peak resident set";
        }
        EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << row.what << "\n" << r.err;
        EXPECT_EQ(entries(tmp()), std::vector<std::string>{}) << row.what << ": a working directory is left";
        for (size_t i = 0; row.status != 0 && i + 1 < row.args.size(); i++) {
            struct stat st;
            if (row.args[i] == "-o") {
                EXPECT_NE(stat(row.args[i + 1].c_str(), &st), 0)
                    << row.what << ": " << row.args[i + 1] << " is written";
            }
        }
        for (const std::string &name : entries(path("")))
            EXPECT_EQ(name.find(".korvatel-tmp."), std::string::npos) << row.what << ": " << name << " is left";
    }
}

TEST_F(LimitsTest, InputsThatAreNotRegularFilesOrTooLargeAreRefusedUnread) {
    const std::string model = shared_model("shapes.kv");
    ASSERT_EQ(mkfifo(path("pipe.kv").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", path("zero.kv").c_str()), 0);
    // Sparse: as large as they say, holding nothing on the disk.
    ASSERT_EQ(truncate(write("huge.kv", "").c_str(), (64ll << 20) + 1), 0);
    ASSERT_EQ(truncate(write("zeros.kvtile", "").c_str(), 3 * GIB), 0);
    const std::string stl = path("out.stl");
    const std::vector<Row> rows = {
        {"check of /dev/zero",
         {"check", "/dev/zero"},
         2,
         "cannot read /dev/zero: it is a character device",
         2 * GIB,
         UNREAD},
        {"eval of /dev/urandom",
         {"eval", "/dev/urandom", "ball", "--at", "0,0,0"},
         2,
         "cannot read /dev/urandom: it is a character device",
         2 * GIB,
         UNREAD},
        {"mesh of a link to /dev/zero",
         {"mesh", path("zero.kv"), "ball", "-b", BOX, "-o", stl},
         2,
         "zero.kv: it is a character device",
         2 * GIB,
         UNREAD},
        {"a library from /dev/zero",
         {"mesh", model, "ball", "-l", "/dev/zero", "-b", BOX, "-o", stl},
         2,
         "cannot read /dev/zero"},
        {"check of a named pipe", {"check", path("pipe.kv")}, 2, "pipe.kv: it is a named pipe"},
        {"render of a named pipe",
         {"render", path("pipe.kv"), "ball", "-b", BOX, "-o", path("out.png")},
         2,
         "pipe.kv: it is a named pipe"},
        {"a directory as the model", {"check", path("")}, 2, "it is a directory"},
        {"a model past 64 MiB",
         {"eval", path("huge.kv"), "ball", "--at", "0,0,0"},
         2,
         "huge.kv: it is 67108865 bytes, more than the 64 MiB"},
        {"merge of a named pipe", {"merge", path("pipe.kv"), "-o", stl}, 2, "pipe.kv: it is a named pipe"},
        {"merge of a device", {"merge", "/dev/zero", "-o", stl}, 2, "/dev/zero: it is a character device"},
        {"merge of 3 GB of zeros",
         {"merge", path("zeros.kvtile"), "-o", stl},
         2,
         "is not a korvatel tile file",
         2 * GIB,
         UNREAD},
    };
    run_rows(rows);
}

// A ball of resolution 4096 takes some 5 GB; a model of one body
// whose array of 16777000 elements is within the plug-in's frame limit
// takes some 450 MB for each interval state and 200 MB in each worker (and
// a tenth of a second for each box proven: its picture frames the bounds,
// not the solid, which would take hundreds of proofs).
TEST_F(LimitsTest, RunsThatWouldPassTheMemoryExitBeforeTheWorkOrTakeFewerThreads) {
    const std::string ball = shared_model("shapes.kv");
    const std::string array = write("array.kv",
                                    "big(x[3], a[0]) {\n  array c[16777000];\n  c[1] = 1;\n"
                                    "  big = c[1] - x[1] * x[1] - x[2] * x[2] - x[3] * x[3];\n}\n");
    // A tile whose head holds, 3 GB long as it says, its body never read.
    const std::string small = path("small.kvtile");
    ASSERT_EQ(run_tool({"mesh", ball, "ball", "-b", BOX, "-r", "8", "-q", "--tile", "1/1", "-o", small}).status, 0);
    std::string head = read_all(small).substr(0, TILE_HEADER_BYTES);
    const uint64_t length = 3 * GIB;
    for (int i = 0; i < 8; i++) head[16 + static_cast<size_t>(i)] = static_cast<char>(length >> (8 * i));
    const std::string huge = write("huge.kvtile", head);
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(length)), 0);
    const std::string stl = path("out.stl");
    const std::vector<std::string> r4096 = {"mesh", ball, "ball", "-b", BOX, "-r", "4096", "-j", "4", "-q", "-o", stl};
    auto with = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::string> arrays = {"mesh", array, "big", "-b",           BOX,        "-r", "4",
                                             "-j",   "8",   "-o",  path("ok.stl"), "--verbose"};
    std::vector<std::string> fifteen = arrays;
    fifteen[8] = "15";
    const std::vector<Row> rows = {
        {"a ball at 4096 under ulimit -v 4000000", r4096, 2, "than the 3.8 GiB that ulimit -v lets a process map",
         4000000ll * 1024, GIB},
        {"a ball at 2048 in 1 GiB",
         {"mesh", ball, "ball", "-b", BOX, "-r", "2048", "--memory", "1G", "-o", stl},
         2,
         "more than the 1.0 GiB of --memory"},
        {"the ways out",
         {"mesh", ball, "ball", "-b", BOX, "-r", "2048", "--memory", "1G", "-o", stl},
         2,
         "korvatel: to need less: a coarser --resolution (now 2048), --tile K/N to mesh it in parts across runs, "
         "or fewer --jobs"},
        {"a tile of the ball at 2048",
         {"mesh", ball, "ball", "-b", BOX, "-r", "2048", "--memory", "512M", "--tile", "2/3", "-o", path("t.kvtile")},
         2,
         "a coarser --resolution (now 2048), more tiles"},
        {"the array's states and workers in 1 GiB", with(arrays, {"--memory", "1G"}), 0,
         "workers of the 8 of --jobs fit in the memory, the model's state taking"},
        {"the array's proving in 1 GiB", with(arrays, {"--memory", "1G"}), 0,
         "of the 8 threads (the model's intervals take"},
        {"the array at 15 jobs under ulimit -v 3000000", fifteen, 0,
         "of the 15 threads (the model's intervals take 448 MiB on each; the memory holds no more)", 3000000ll * 1024},
        {"the array's picture in 1 GiB",
         {"render", array,       "big", "-b", BOX, "-s",       "8x8", "--step",    "0.5", "--frame",
          "bounds", "--samples", "1",   "-j", "8", "--memory", "1G",  "--verbose", "-o",  path("ok.png")},
         0,
         "of the 8 threads (the model's intervals take"},
        {"a 3 GB tile in 1 GiB",
         {"merge", huge, "--memory", "1G", "-o", stl},
         2,
         "more than the 1.0 GiB of --memory (the tiles and the mesh they make",
         0,
         UNREAD},
        {"a 3 GB tile under ulimit -v 2000000",
         {"merge", huge, "-o", stl},
         2,
         "that ulimit -v lets a process map (the tiles and the mesh they make",
         2000000ll * 1024,
         UNREAD},
        {"a size that is none",
         {"mesh", ball, "ball", "-b", BOX, "--memory", "lots", "-o", stl},
         2,
         "--memory takes a size, as 8G, 512M or 1.5G, not 'lots'"},
    };
    run_rows(rows);
    // The summary's need counts the states the proving threads held, the
    // run's largest part here (more than the workers' models), and stays
    // within the budget.
    const RunResult fewer = run_tool(with(arrays, {"--memory", "1G"}));
    const double state = bytes_said(fewer.err, "intervals take ");
    EXPECT_GT(state, 0) << fewer.err;
    EXPECT_LE(bytes_said(fewer.err, "more), about "), static_cast<double>(GIB)) << fewer.err;
    std::vector<std::string> three = with(arrays, {"--memory", "4G"});
    three[8] = "3";
    const RunResult all = run_tool(three);
    EXPECT_EQ(all.err.find("proving on"), std::string::npos) << all.err;
    // Three states, to the figure's rounding; the workers' models are
    // less than half of it.
    EXPECT_GE(bytes_said(all.err, "jobs, about "), 2.9 * state) << all.err;
}

// The vertices of a mesh file in double precision, and whether every one
// lies apart from the others and no triangle names one position twice.
struct Placed {
    std::vector<std::array<double, 3>> vertices;
    bool apart = false;
};

Placed placed(const std::string &file) {
    Placed out;
    const std::string bytes = read_all(file);
    std::vector<int64_t> triangles;
    if (file.size() > 4 && file.substr(file.size() - 4) == ".ply") {
        Mesh mesh;
        std::string why;
        if (!mesh_read_ply(bytes, &mesh, &why)) return out;
        for (size_t v = 0; v < mesh.positions.size(); v += 3)
            out.vertices.push_back({mesh.positions[v], mesh.positions[v + 1], mesh.positions[v + 2]});
        triangles.assign(mesh.triangles.begin(), mesh.triangles.end());
    } else {
        std::istringstream lines(bytes);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            std::array<double, 3> v{};
            if (kind == "v" && words >> v[0] >> v[1] >> v[2]) out.vertices.push_back(v);
            int64_t k[3];
            if (kind == "f" && words >> k[0] >> k[1] >> k[2])
                for (int64_t n : k) triangles.push_back(n - 1);
        }
    }
    std::vector<std::array<double, 3>> sorted = out.vertices;
    std::sort(sorted.begin(), sorted.end());
    out.apart = !sorted.empty() && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    for (size_t t = 0; out.apart && t < triangles.size(); t += 3) {
        const auto &a = out.vertices[triangles[t]], &b = out.vertices[triangles[t + 1]],
                   &c = out.vertices[triangles[t + 2]];
        out.apart = a != b && b != c && a != c;
    }
    return out;
}

// A ball of radius 0.4 a million units from the origin: a cell of 1/64 is
// a quarter of a float's step there, but millions of a double's.
TEST_F(LimitsTest, CellsFinerThanTheFilesCoordinatesAreRefusedAndTheDoubleFormatsHoldThem) {
    const std::string model = write("far.kv",
                                    "far(x[3], a[0]) {\n  array c[3];\n  c = [1000000.5, 1000000.5, 1000000.5];\n"
                                    "  far = kvsphere(x, c, 0.4);\n}\n");
    const std::vector<std::string> far = {"mesh", model, "far", "-r", "64", "-q"};
    const std::string box = "1000000,1000000,1000000,1000001,1000001,1000001";
    auto with = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string single =
        "x side is too short for where it lies: its cells would be finer than the file's single-precision "
        "coordinates can place vertices apart (a cell of 0.015625 at 1000001) at --resolution 64; --format "
        "ply-double or obj-double writes them in double precision";
    for (const std::string mesher : {"dual", "tetra"}) {
        const std::vector<std::string> base = with(far, {"--mesher", mesher, "-b", box});
        auto out = [&](const std::string &name) { return path(mesher + "-" + name); };
        std::vector<std::string> merge = {"merge", "-q"};
        for (int k = 1; k <= 2; k++) {
            const std::string tile = out(std::to_string(k) + ".kvtile");
            ASSERT_EQ(run_tool(with(base, {"--tile", std::to_string(k) + "/2", "-o", tile})).status, 0) << mesher;
            merge.push_back(tile);
        }
        const std::vector<Row> rows = {
            {"STL", with(base, {"-o", out("far.stl")}), 2, "--bounds: the box's " + single},
            {"PLY", with(base, {"-o", out("far.ply")}), 2, single},
            {"OBJ on standard output", with(base, {"--format", "obj", "-o", "-"}), 2, single},
            {"glTF", with(base, {"-o", out("far.glb")}), 2, single},
            {"the double PLY", with(base, {"--format", "ply-double", "-o", out("far.ply")}), 0, ""},
            {"the double OBJ", with(base, {"--format", "obj-double", "-o", out("far.obj")}), 0, ""},
            {"merged into STL", with(merge, {"-o", out("merged.stl")}), 2, "the tiles' box's " + single},
            {"merged into the double PLY", with(merge, {"--format", "ply-double", "-o", out("merged.ply")}), 0, ""},
            {"a box of subnormal size",
             with(far, {"--mesher", mesher, "-b", "0,0,0,1e-320,1e-320,1e-320", "--format", "ply-double", "-o",
                        out("tiny.ply")}),
             2,
             "x side is too short for where it lies: its cells would be finer than its coordinates can place "
             "vertices apart (a cell of 1.6e-322 at 1e-320)"},
        };
        run_rows(rows);
        const Placed ply = placed(out("far.ply")), obj = placed(out("far.obj"));
        EXPECT_TRUE(ply.apart) << mesher << ": the double PLY's vertices are apart";
        EXPECT_TRUE(obj.apart) << mesher << ": the double OBJ's vertices are apart";
        EXPECT_EQ(obj.vertices, ply.vertices) << mesher << ": 17 digits give back the doubles";
        EXPECT_GT(ply.vertices.size(), 1000u) << mesher;
        EXPECT_TRUE(read_all(out("merged.ply")) == read_all(out("far.ply"))) << mesher;
    }
    // 3MF's text keeps six decimals: a ball in a box of a thousandth, which
    // floats place at any resolution, it cannot.
    const std::string tiny = write("tiny.kv",
                                   "tiny(x[3], a[0]) {\n  array c[3];\n  c = [0.0005, 0.0005, 0.0005];\n"
                                   "  tiny = kvsphere(x, c, 0.0004);\n}\n");
    const std::vector<std::string> thousandth = {"mesh", tiny, "tiny", "-b", "0,0,0,0.001,0.001,0.001",
                                                 "-r",   "16", "-q"};
    const std::vector<Row> rows = {
        {"3MF of a box of a thousandth", with(thousandth, {"-o", path("tiny.3mf")}), 2,
         "x side is too short for where it lies: its cells would be finer than the file's coordinates of six "
         "decimals can place vertices apart (a cell of 6.25e-05 at 0.001) at --resolution 16; --format ply-double or "
         "obj-double"},
        {"its STL", with(thousandth, {"-o", path("tiny.stl")}), 0, ""},
        {"its glTF", with(thousandth, {"-o", path("tiny.glb")}), 0, ""},
    };
    run_rows(rows);
}

}  // namespace
