// Reading the mesh command's standard error as the viewer gets it, on a
// terminal: every phase it names is followed, in order, and what it says
// besides (its summary, the report of the points where the model failed)
// comes out without the progress drawn around it.
#include "view/command_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "support/shared_models.h"
#include "view/child.h"

namespace {

TEST(CommandText, FollowsEveryPhaseOfTheMeshCommandAndKeepsItsMessages) {
    char dir[] = "/tmp/korvatel-command-text.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string model = std::string(dir) + "/m.kv", output = std::string(dir) + "/m.ply";
    // Its body region fails where x > 0.5.
    const std::string text = shared_model_text("failing.kv");
    std::ofstream(model) << text;
    // Its working directory in ours: what other runs left in /tmp is not
    // this run's to report.
    const char *saved = getenv("TMPDIR");
    const std::string saved_tmpdir = saved ? saved : "";
    setenv("TMPDIR", dir, 1);
    Child child;
    std::string error;
    ASSERT_TRUE(child_start({KORVATEL_TOOL, "mesh", model, "region", "--bounds=-1,-1,-1,1,1,1", "--resolution=48",
                             "--jobs=2", "--allow-failures", "-o", output},
                            1, &child, &error))
        << error;
    ChildResult r;
    child_finish(&child, &r, nullptr, nullptr);
    if (saved)
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
    unlink(model.c_str());
    unlink(output.c_str());
    rmdir(dir);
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
    EXPECT_EQ(phases, (std::vector<std::string>{"proving", "sampling", "vertices", "surface", "writing"})) << r.err;
    EXPECT_EQ(last, (std::vector<int>{-1, 100, 100, 100, -1})) << r.err;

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
