// Points where the model fails, in mesh, render and merge: they are
// counted, the first (by grid index, or the first pixel in row order) is
// shown with its run-time error, its source line and a caret, the same for
// any --jobs and any split into tiles, and they make the exit status 1
// after the output is written unless --allow-failures.
#include <sys/stat.h>

#include "support/tool_run.h"

namespace {

class FailuresTest : public ToolTest {};

const std::string BOX = "-1,-1,-1,1,1,1";

// The count the report gives: "failed at N points".
long long failed_count(const std::string &err) {
    const std::string mark = "failed at ";
    const size_t at = err.find(mark);
    return at == std::string::npos ? -1 : std::atoll(err.c_str() + at + mark.size());
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(FailuresTest, FailedPointsAreReportedWithTheFirstAndMakeTheStatusOne) {
    const std::string model = shared_model("failing.kv");
    const std::string text = shared_model_text("failing.kv");
    const std::string region_line = std::to_string(line_of(text, "  region = "));
    const std::string region_error = model + ":" + region_line + ":62: in body region: error: Array index out of range";
    const std::string region_source =
        "  region = 0.8 - x[1] * x[1] - x[2] * x[2] - x[3] * x[3] + c[i];\n"
        "                                                             ^\n";
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string first;  // the first failure's line and what follows it
        long long count;    // -1: any number above 0
    } cases[] = {
        // On a grid of 16 cells the lowest grid index with x > 0.5 is x =
        // -1 + 13 / 8 on the lowest row.
        {"a mesh failing in a region",
         {"mesh", model, "region", "-b", BOX, "-r", "16", "-j", "2", "-o", path("region.stl")},
         "the first, by grid index:\n" + region_error + " (at the point 0.625 -1 -1)\n" + region_source + model + ":" +
             region_line + ":62: note: 'c' is indexed outside its elements (they count from 1)\n",
         -1},
        {"a mesh failing everywhere",
         {"mesh", model, "everywhere", "-b", BOX, "-r", "16", "-j", "2", "-o", path("everywhere.stl")},
         "the first, by grid index:\n" + model + ":" + std::to_string(line_of(text, "  everywhere = ")) +
             ":16: in body everywhere: error: Unassigned identificator used in expression (at the point -1 -1 -1)\n"
             "  everywhere = c[1];\n               ^\n",
         17 * 17 * 17},
        {"a picture failing in a region",
         {"render", model, "region", "-b", BOX, "-s", "40x30", "-j", "2", "-o", path("region.png")},
         "the first, in row order (column ",
         -1},
        {"a picture failing everywhere",
         {"render", model, "everywhere", "-b", BOX, "-s", "20x10", "-j", "2", "-o", path("everywhere.png")},
         "the first, in row order (column ",
         -1},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(joined(c.args, {"-q"}));
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.first), std::string::npos) << c.what << "\n" << r.err;
        if (c.count >= 0) {
            EXPECT_EQ(failed_count(r.err), c.count) << c.what << "\n" << r.err;
        }
        EXPECT_GT(failed_count(r.err), 0) << c.what << "\n" << r.err;
        // A model failing everywhere is not also said to miss the box.
        EXPECT_EQ(r.err.find("no surface"), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find("--allow-failures accepts them"), std::string::npos) << c.what;
        struct stat st;
        EXPECT_EQ(stat(c.args[c.args.size() - 1].c_str(), &st), 0) << c.what << ": the output is written";
        // Accepted, they are still reported, as a warning.
        RunResult allowed = run_tool(joined(c.args, {"-q", "--allow-failures"}));
        EXPECT_EQ(allowed.status, 0) << c.what << "\n" << allowed.err;
        EXPECT_EQ(failed_count(allowed.err), failed_count(r.err)) << c.what;
        EXPECT_NE(allowed.err.find("korvatel: warning: the model failed at"), std::string::npos) << c.what;
        // The summary counts them.
        RunResult summary = run_tool(c.args);
        EXPECT_NE(summary.err.find(" failed point"), std::string::npos) << c.what << "\n" << summary.err;
    }
}

TEST_F(FailuresTest, TheReportIsTheSameForAnyJobsAndWithThePluginOnlyThePoint) {
    const std::string model = shared_model("failing.kv");
    for (const char *command : {"mesh", "render"}) {
        const std::vector<std::string> base = {command,
                                               model,
                                               "region",
                                               "-b",
                                               BOX,
                                               "-q",
                                               std::string(command) == "mesh" ? "-r" : "-s",
                                               std::string(command) == "mesh" ? "20" : "30x20"};
        const std::string out = path(std::string("out") + (std::string(command) == "mesh" ? ".stl" : ".png"));
        RunResult one = run_tool(joined(base, {"-j", "1", "-o", out}));
        RunResult four = run_tool(joined(base, {"-j", "4", "-o", out}));
        EXPECT_EQ(one.status, 1) << command;
        EXPECT_EQ(one.err, four.err) << command;
        // The plug-in given with --plugin says nothing of why: the point and
        // the count only.
        RunResult plugin = run_tool(joined(base, {"--plugin", KORVATEL_PLUGIN, "-j", "2", "-o", out}));
        EXPECT_EQ(plugin.status, 1) << command;
        EXPECT_EQ(failed_count(plugin.err), failed_count(one.err)) << command;
        EXPECT_EQ(plugin.err.find("Array index out of range"), std::string::npos) << plugin.err;
        EXPECT_NE(plugin.err.find("(the plug-in given with --plugin does not say why)"), std::string::npos)
            << plugin.err;
    }
}

TEST_F(FailuresTest, TilesCarryTheFailuresAndMergeSumsThemAsOneRunWould) {
    const std::string model = shared_model("failing.kv");
    const struct {
        const char *command, *size_option, *size, *extension;
    } cases[] = {{"mesh", "-r", "18", ".stl"}, {"render", "-s", "30x21", ".png"}};
    for (const auto &c : cases) {
        const std::vector<std::string> base = {c.command,     model,  "region", "-b", BOX,
                                               c.size_option, c.size, "-j",     "2",  "-q"};
        const std::string single = path(std::string("single") + c.extension);
        RunResult whole = run_tool(joined(base, {"-o", single}));
        ASSERT_EQ(whole.status, 1) << c.command << "\n" << whole.err;
        std::vector<std::string> merge = {"merge", "-q"};
        long long tile_sum = 0;
        for (int k = 1; k <= 3; k++) {
            const std::string tile = path(std::string(c.command) + std::to_string(k) + ".kvtile");
            RunResult part = run_tool(joined(base, {"--tile", std::to_string(k) + "/3", "-o", tile}));
            // A tile of the region with x > 0.5 holds failures of its own.
            if (failed_count(part.err) > 0) {
                EXPECT_EQ(part.status, 1) << c.command << " tile " << k << "\n" << part.err;
                tile_sum += failed_count(part.err);
            }
            merge.push_back(tile);
        }
        EXPECT_EQ(tile_sum, failed_count(whole.err)) << c.command << ": the planes where slabs meet count once";
        const std::string merged = path(std::string("merged") + c.extension);
        RunResult m = run_tool(joined(merge, {"-o", merged}));
        EXPECT_EQ(m.status, 1) << c.command << "\n" << m.err;
        EXPECT_EQ(m.err, whole.err) << c.command << ": the merge reports as the whole run";
        EXPECT_TRUE(read_all(merged) == read_all(single)) << c.command;
        RunResult allowed = run_tool(joined(merge, {"--allow-failures", "-o", merged}));
        EXPECT_EQ(allowed.status, 0) << c.command << "\n" << allowed.err;
    }
}

// The count the NaN warning gives: "NaN at N points".
long long nan_count(const std::string &err) {
    const std::string mark = "value is NaN at ";
    const size_t at = err.find(mark);
    return at == std::string::npos ? -1 : std::atoll(err.c_str() + at + mark.size());
}

// Points where f is NaN count as outside, as before, but are said: a
// warning with their number and the first, exit status 0. A box is proven
// outside only where no point may give NaN, so the count is the same with
// and without pruning, for any --jobs, and from tiles merged.
TEST_F(FailuresTest, PointsOfNaNAreCountedAndTheFirstShownWhateverTheSplit) {
    const std::string model = shared_model("failing.kv");
    const struct {
        const char *command, *size_option, *size, *extension, *mesher, *first;
    } cases[] = {
        {"mesh", "-r", "18", ".stl", "dual", "the first, by grid index:\nat the point 0.7777777777777777 -1 -1\n"},
        {"mesh", "-r", "18", ".stl", "tetra", "the first, by grid index:\nat the point 0.7777777777777777 -1 -1\n"},
        {"render", "-s", "30x21", ".png", nullptr, "the first, in row order (column "},
    };
    for (const auto &c : cases) {
        std::vector<std::string> base = {c.command, model, "nan", "-b", BOX, c.size_option, c.size};
        if (c.mesher) base.insert(base.end(), {"--mesher", c.mesher});
        base.push_back("-q");
        const std::string what = std::string(c.command) + (c.mesher ? std::string(" ") + c.mesher : "");
        const std::string out = path(std::string("whole") + c.extension);
        RunResult whole = run_tool(joined(base, {"-j", "1", "-o", out}));
        EXPECT_EQ(whole.status, 0) << what << "\n" << whole.err;
        EXPECT_GT(nan_count(whole.err), 0) << what << "\n" << whole.err;
        EXPECT_NE(whole.err.find("where it counts as outside the solid; " + std::string(c.first)), std::string::npos)
            << what << "\n"
            << whole.err;
        EXPECT_EQ(failed_count(whole.err), -1) << what << ": NaN is no failure\n" << whole.err;
        const std::string full_grid = path(std::string("full") + c.extension);
        RunResult unpruned = run_tool(joined(base, {"--no-prune", "-j", "3", "-o", full_grid}));
        EXPECT_EQ(unpruned.err, whole.err) << what;
        EXPECT_TRUE(read_all(full_grid) == read_all(out)) << what;
        std::vector<std::string> merge = {"merge", "-q"};
        long long tile_sum = 0;
        for (int k = 1; k <= 3; k++) {
            const std::string tile = path(std::string(c.command) + std::to_string(k) + ".kvtile");
            RunResult part = run_tool(joined(base, {"-j", "2", "--tile", std::to_string(k) + "/3", "-o", tile}));
            EXPECT_EQ(part.status, 0) << what << " tile " << k << "\n" << part.err;
            tile_sum += std::max(nan_count(part.err), 0ll);
            merge.push_back(tile);
        }
        EXPECT_EQ(tile_sum, nan_count(whole.err)) << what;
        const std::string merged = path(std::string("merged") + c.extension);
        RunResult m = run_tool(joined(merge, {"-o", merged}));
        EXPECT_EQ(m.status, 0) << what << "\n" << m.err;
        EXPECT_EQ(m.err, whole.err) << what << ": the merge reports as the whole run";
        EXPECT_TRUE(read_all(merged) == read_all(out)) << what;
        // The summary counts them.
        RunResult summary = run_tool(joined(std::vector<std::string>(base.begin(), base.end() - 1), {"-o", out}));
        EXPECT_NE(summary.err.find(" points of NaN"), std::string::npos) << what << "\n" << summary.err;
    }
}

}  // namespace
