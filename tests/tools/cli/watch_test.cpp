// korvatel mesh and render --watch: the output written again after every
// save of the model, a compile error printed while watching goes on, and
// Ctrl-C the end with exit status 0; what cannot be watched is refused.
// The test waits on what the run writes, never on the clock.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/tool_run.h"

namespace {

class WatchTest : public ToolTest {};

std::string ball(const char *radius) {
    return std::string("ball(x[3], a[0]) {\n  array c[3];\n  c = [0, 0, 0];\n  ball = kvsphere(x, c, ") + radius +
           ");\n}\n";
}

// Saves text over path as an editor does: a new file renamed over it.
void save(const std::string &path, const std::string &text) {
    const std::string next = path + ".saving";
    std::FILE *f = std::fopen(next.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
}

TEST_F(WatchTest, EverySaveWritesTheOutputAgainUntilCtrlC) {
    const std::string model = write("ball.kv", ball("0.5"));
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"mesh", model, "ball", "-b", "-1,-1,-1,1,1,1", "-r", "16", "-o", path("out.stl")},
          {"render", model, "ball", "-b", "-1,-1,-1,1,1,1", "-s", "24x16", "-o", path("out.png")}}) {
        const std::string out = command[command.size() - 1];
        std::vector<std::string> args = command;
        args.insert(args.end(), {"-j", "1", "--watch"});
        const std::string err = path(command[0] + ".err");
        Started run = start_tool(args, dir_, err);
        // The files are watched before the first run starts.
        ASSERT_TRUE(eventually(60.0, [&] { return read_all(err).find("waiting for a save") != std::string::npos; }))
            << read_all(err);
        const std::string first = read_all(out);
        ASSERT_FALSE(first.empty()) << read_all(err);
        save(model, ball("0.75;"));  // a compile error: printed, and watching goes on
        ASSERT_TRUE(eventually(60.0, [&] {
            return read_all(err).find("error: Right parenthes expected") != std::string::npos;
        })) << read_all(err);
        EXPECT_EQ(read_all(out), first) << "the last output stays";
        save(model, ball("0.75"));
        ASSERT_TRUE(eventually(60.0, [&] {
            const std::string now = read_all(out);
            return !now.empty() && now != first;
        })) << read_all(err);
        kill(-run.pid, SIGINT);  // Ctrl-C reaches the whole group
        const int status = reap(&run, 60.0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command[0] << ": " << status;
        EXPECT_EQ(entries(tmp()), std::vector<std::string>{}) << command[0] << ": no working directory left";
        save(model, ball("0.5"));
    }
}

TEST_F(WatchTest, WhatCannotBeWatchedIsRefused) {
    const std::string model = write("ball.kv", ball("0.5"));
    const std::vector<std::string> mesh = {"mesh", model, "ball", "-b", "-1,-1,-1,1,1,1", "--watch"};
    const struct {
        std::vector<std::string> extra;
        const char *message;
    } cases[] = {
        {{"-o", "-"}, "give -o a file, not -"},
        {{"--tile", "1/2", "-o", path("t.kvtile")}, "it takes no --tile"},
        {{"-r", "1", "-o", path("o.stl")}, "--resolution must be from 2"},  // checked once, before watching
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = mesh;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = run_tool(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    RunResult r = run_tool(
        {"render", "--test-field", "sphere", "-b", "-1,-1,-1,1,1,1", "-o", path("s.png"), "--watch"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--watch follows the saves of MODEL"), std::string::npos) << r.err;
}

}  // namespace
