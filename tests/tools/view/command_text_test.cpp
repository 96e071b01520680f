// Reading the mesh command's standard error as the viewer gets it, on a
// terminal: every phase it names is followed, in order, and what it says
// besides (its summary, its warnings and the report of the points where
// the model failed) comes out without the progress drawn around it.
#include "view/command_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "support/shared_models.h"
#include "view/child.h"

namespace {

// The mesh command run on a terminal as the viewer runs it, on the model
// text (written to *path) with the options given, and its working
// directory in one of ours: what other runs left in /tmp is not this run's
// to report.
ChildResult mesh_on_a_terminal(const std::string &text, const std::vector<std::string> &options,
                               std::string *path = nullptr) {
    char dir[] = "/tmp/korvatel-command-text.XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const std::string model = std::string(dir) + "/m.kv", output = std::string(dir) + "/m.ply";
    if (path) *path = model;
    std::ofstream(model) << text;
    const char *saved = getenv("TMPDIR");
    const std::string saved_tmpdir = saved ? saved : "";
    setenv("TMPDIR", dir, 1);
    std::vector<std::string> args = {KORVATEL_TOOL, "mesh", model};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", output});
    Child child;
    std::string error;
    ChildResult r;
    if (child_start(args, 1, &child, &error))
        child_finish(&child, &r, nullptr, nullptr);
    else
        ADD_FAILURE() << error;
    if (saved)
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
    unlink(model.c_str());
    unlink(output.c_str());
    rmdir(dir);
    return r;
}

TEST(CommandText, FollowsEveryPhaseOfTheMeshCommandAndKeepsItsMessages) {
    // Its body region fails where x > 0.5.
    const std::string text = shared_model_text("failing.kv");
    std::string model;
    ChildResult r = mesh_on_a_terminal(text,
                                       {"region", "--bounds=-1,-1,-1,1,1,1", "--resolution=48", "--jobs=2",
                                        "--allow-failures"},
                                       &model);
    ASSERT_EQ(r.status, 0) << r.err;

    // The phases in the order first drawn, each with its percent rising.
    std::vector<std::string> phases;
    std::vector<int> last;
    std::string line;
    for (char c : r.err + "\r") {
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        ProgressLine p;
        if (progress_line(line, &p)) {
            if (phases.empty() || phases.back() != p.label) {
                phases.push_back(p.label);
                last.push_back(-1);
            }
            EXPECT_GE(p.percent, last.back()) << line;
            last.back() = p.percent;
        }
        line.clear();
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"proving", "sampling", "searching", "vertices", "surface", "writing"}))
        << r.err;
    EXPECT_EQ(last, (std::vector<int>{-1, 100, -1, 100, 100, -1})) << r.err;

    const MeshReport report = mesh_report(r.err);
    EXPECT_EQ(report.summary.rfind("mesh: ", 0), 0u) << report.summary;
    EXPECT_EQ(report.summary.find(" -> "), std::string::npos) << report.summary;
    EXPECT_NE(report.summary.find("failed points"), std::string::npos) << report.summary;
    const std::string first = model + ":" + std::to_string(line_of(text, "  region = ")) +
                              ":62: in body region: error: Array index out of range (at the point ";
    const std::string source = "\n  region = 0.8 - x[1] * x[1] - x[2] * x[2] - x[3] * x[3] + c[i];\n" +
                               std::string(61, ' ') + "^\n";
    EXPECT_EQ(report.warnings.rfind("korvatel: warning: the model failed at ", 0), 0u) << report.warnings;
    EXPECT_NE(report.warnings.find(first), std::string::npos) << report.warnings;
    EXPECT_NE(report.warnings.find(source), std::string::npos) << report.warnings;
    EXPECT_EQ(report.warnings.find('\r'), std::string::npos);
}

// The warnings are the warnings: not the box --bounds auto found, not the
// summary (whose output is the viewer's own file), not what other runs left.
TEST(CommandText, WarningsAreOnlyTheWarnings) {
    ChildResult plain =
        mesh_on_a_terminal("ball(x[3], a[0]) {\n  ball = 0.8 - x[1] * x[1] - x[2] * x[2] - x[3] * x[3];\n}\n",
                           {"ball", "--bounds=auto", "--resolution=16", "--jobs=2"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const MeshReport report = mesh_report(plain.err);
    EXPECT_EQ(report.warnings, "");
    EXPECT_NE(report.summary.find(" triangles in "), std::string::npos) << report.summary;

    const MeshReport crafted = mesh_report(
        "proving      ...\r"
        "mesh: --bounds auto found --bounds -1,-1,-1,1,1,1\n"
        "korvatel: removed /tmp/korvatel-Xy12, the working directory of a run that ended without removing it\n"
        "mesh: 100 evaluations in 0.01 s, grid 8x8x8 -> /tmp/korvatel-view.Ab/coarse.ply\n"
        "korvatel: warning: the mesh has 2 small pieces\n"
        "korvatel: hint: the solid is less than two cells thick at 3 points\n");
    EXPECT_EQ(crafted.summary, "mesh: 100 evaluations in 0.01 s, grid 8x8x8");
    EXPECT_EQ(crafted.warnings,
              "korvatel: warning: the mesh has 2 small pieces\n"
              "korvatel: hint: the solid is less than two cells thick at 3 points\n");
}

// Lines that look like progress only in part are messages.
TEST(CommandText, TakesOnlyTheProgressFormsAsProgress) {
    const struct {
        const char *line;
        int progress;
        const char *label;
        int percent;
    } cases[] = {
        {"sampling     [###########...................]  37%  0:02 left", 1, "sampling", 37},
        {"vertices     [##############################] 100%              ", 1, "vertices", 100},
        {"triangles    ...                                                 ", 1, "triangles", -1},
        {"writing      ...", 1, "writing", -1},
        {"mesh: 1000 evaluations in 0.01 s (sampling 0.003 s, vertices 0.002 s) -> m.ply", 0, "", 0},
        {"korvatel: warning: no surface in the box: f is positive at none of its grid points", 0, "", 0},
        {"  ball = kvsphere(x, c, a[1]) ...", 0, "", 0},
        {"  c [1] = 5", 0, "", 0},
        {"sampling [#####] 250%", 0, "", 0},
        {"               ^", 0, "", 0},
        {"", 0, "", 0},
    };
    for (const auto &c : cases) {
        ProgressLine p;
        EXPECT_EQ(progress_line(c.line, &p), c.progress) << c.line;
        if (!c.progress) continue;
        EXPECT_EQ(p.label, c.label) << c.line;
        EXPECT_EQ(p.percent, c.percent) << c.line;
    }
}

}  // namespace
