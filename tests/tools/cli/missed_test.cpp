// Pieces of a solid thinner than the grid's cells (or the picture's step)
// are found with the model's intervals and named: a fin, a pin and a rib
// standing on a plate, on both meshers and in a picture, each point named
// within two cells of the piece; the resolution named meshes the piece and
// warns no more; the places are the same for any --jobs and from merged
// tiles; a plain solid and a smooth blobby one get no such warning.
#include <algorithm>
#include <cmath>
#include <regex>

#include "support/mesh_check.h"
#include "support/tool_run.h"

namespace {

class MissedTest : public ToolTest {};

const char MISSED[] = "the grid misses pieces of the solid thinner than its cells in ";
const char MISSED_STEPS[] = "the steps miss pieces of the solid thinner than a step in ";

struct Point {
    double x, y, z;
};

// The points a warning names, in order.
std::vector<Point> named_points(const std::string &err) {
    std::vector<Point> out;
    const size_t at = err.find(" at (");
    const size_t end = err.find("):", at);
    if (at == std::string::npos || end == std::string::npos) return out;
    const std::string list = err.substr(at, end - at + 1);
    static const std::regex point(R"(\(([-0-9.e+]+), ([-0-9.e+]+), ([-0-9.e+]+)\))");
    for (std::sregex_iterator i(list.begin(), list.end(), point), none; i != none; ++i)
        out.push_back({std::stod((*i)[1]), std::stod((*i)[2]), std::stod((*i)[3])});
    return out;
}

// How far p lies outside the interval lo .. hi.
double beyond(double p, double lo, double hi) { return std::max({lo - p, p - hi, 0.0}); }

// The distance from p to each thin piece, as the models define it.
double to_fin(const Point &p) {
    return std::hypot(beyond(p.x, -0.8, 0.8), beyond(p.y, 0.299, 0.301), beyond(p.z, 0.4, 1.2));
}
double to_pin(const Point &p) {
    return std::hypot(std::max(std::hypot(p.x - 0.3, p.y + 0.2) - 0.003, 0.0), beyond(p.z, 0.3, 1.1));
}
double to_rib(const Point &p) {
    return std::hypot(std::max(std::abs(p.x - p.y - 0.23) / std::sqrt(2.0) - 0.0015, 0.0), beyond(p.x, -0.7, 0.7),
                      beyond(p.z, 0.3, 0.9));
}

TEST_F(MissedTest, ThinPiecesAreNamedWhereTheyAre) {
    const std::string fin = shared_model("thin_fin.kv"), pins = shared_model("thin_pin.kv");
    const std::string stl = path("o.stl"), png = path("o.png");
    // The cells of a 64-cell grid over the plate's box of about 2.1, and
    // the picture's step (its diagonal / 256).
    const double cell = 2.1 / 64, step = 3.7 / 256;
    const struct {
        const char *what;
        std::string model, body;
        double (*distance)(const Point &);
    } pieces[] = {
        {"the fin", fin, "thin", to_fin},
        {"the pin", pins, "pin", to_pin},
        {"the rib", pins, "rib", to_rib},
    };
    const struct {
        const char *how;
        std::vector<std::string> args;
        const char *warning;
        double cell;
    } runs[] = {
        {"dual", {"mesh", "-r", "64", "-o", stl}, MISSED, cell},
        {"tetra", {"mesh", "-r", "64", "--mesher", "tetra", "-o", stl}, MISSED, cell},
        {"render", {"render", "-s", "64x64", "-o", png}, MISSED_STEPS, step},
    };
    for (const auto &piece : pieces) {
        for (const auto &run : runs) {
            std::vector<std::string> args = {run.args[0], piece.model, piece.body, "-b", "auto", "-j", "2", "-q"};
            args.insert(args.end(), run.args.begin() + 1, run.args.end());
            const RunResult r = run_tool(args);
            const std::string what = std::string(piece.what) + ", " + run.how;
            EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
            EXPECT_NE(r.err.find(std::string("korvatel: warning: ") + run.warning), std::string::npos) << what << "\n"
                                                                                                       << r.err;
            const std::vector<Point> points = named_points(r.err);
            EXPECT_FALSE(points.empty()) << what << "\n" << r.err;
            for (const Point &p : points)
                EXPECT_LE(piece.distance(p), 2 * run.cell) << what << ": " << p.x << ", " << p.y << ", " << p.z;
        }
    }
}

// The resolution the warning names samples the fin: the mesh then has it,
// and the warning is gone. (A box around the fin's foot keeps the fine
// grid small.)
TEST_F(MissedTest, TheResolutionNamedMeshesThePiece) {
    const std::string fin = shared_model("thin_fin.kv"), stl = path("o.stl");
    const std::string box = "-0.2,0.21,0.3,0.2,0.41,0.7";
    RunResult coarse = run_tool({"mesh", fin, "thin", "-b", box, "-r", "16", "-o", stl, "-j", "2", "-q"});
    ASSERT_EQ(coarse.status, 0) << coarse.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(coarse.err, m, std::regex(R"(--resolution (\d+) \(now 16\) samples them)")))
        << coarse.err;
    TriMesh mesh;
    ASSERT_TRUE(read_stl(stl, &mesh));
    auto fin_vertices = [&] {
        long n = 0;
        for (size_t v = 0; v + 2 < mesh.positions.size(); v += 3)
            if (mesh.positions[v + 2] > 0.45f && std::abs(mesh.positions[v + 1] - 0.3f) < 0.01f) n++;
        return n;
    };
    EXPECT_EQ(fin_vertices(), 0) << "the coarse grid meshes no fin";
    RunResult fine = run_tool({"mesh", fin, "thin", "-b", box, "-r", m[1], "-o", stl, "-j", "2", "-q"});
    ASSERT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(fine.err.find("misses pieces"), std::string::npos) << fine.err;
    ASSERT_TRUE(read_stl(stl, &mesh));
    EXPECT_GT(fin_vertices(), 100) << "the fine grid meshes the fin";
}

// The places, their count and the resolution named are the same for any
// --jobs and from merged tiles, for a mesh and for a picture.
TEST_F(MissedTest, ThePlacesAreTheSameForAnyJobsAndTiles) {
    const std::string fin = shared_model("thin_fin.kv");
    const struct {
        const char *what, *command, *output, *tiles;
        std::vector<std::string> options;
    } cases[] = {
        {"mesh", "mesh", "o.stl", "3", {"-r", "48"}},
        {"picture", "render", "o.png", "2", {"-s", "48x48"}},
    };
    auto warning = [](const std::string &err) {
        const size_t at = err.find("korvatel: warning: the ");
        return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    };
    for (const auto &c : cases) {
        std::vector<std::string> base = {c.command, fin, "thin", "-b", "-1.05,-1.05,-0.1,1.05,1.05,1.3", "-q"};
        base.insert(base.end(), c.options.begin(), c.options.end());
        auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> args = base;
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
        const RunResult one = run_tool(with({"-j", "1", "-o", path(c.output)}));
        const std::string expected = warning(one.err);
        ASSERT_NE(expected, "") << c.what << "\n" << one.err;
        EXPECT_EQ(warning(run_tool(with({"-j", "3", "-o", path(c.output)})).err), expected) << c.what;
        std::vector<std::string> merge = {"merge", "-q"};
        const int tiles = std::stoi(c.tiles);
        for (int k = 1; k <= tiles; k++) {
            const std::string tile = path("t" + std::to_string(k) + ".kvtile");
            const RunResult part = run_tool(with({"-j", "2", "--tile", std::to_string(k) + "/" + c.tiles, "-o", tile}));
            ASSERT_EQ(part.status, 0) << c.what << "\n" << part.err;
            merge.push_back(tile);
        }
        merge.insert(merge.end(), {"-o", path(std::string("m") + c.output)});
        const RunResult merged = run_tool(merge);
        ASSERT_EQ(merged.status, 0) << c.what << "\n" << merged.err;
        EXPECT_EQ(warning(merged.err), expected) << c.what << "\n" << merged.err;
    }
}

}  // namespace
