// Runs that are stopped: on SIGINT, SIGTERM or SIGHUP the workers are
// killed and reaped before the working directory goes, and nothing is left
// (no working directory, no temporary output); after SIGKILL the next run
// removes what is left, once its lock can be taken, and says so. A run to
// be stopped evaluates a model that never ends, so it is still at work
// when the signal comes, on any machine.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/tool_run.h"

namespace {

class InterruptTest : public ToolTest {};

const char BOX[] = "-1,-1,-1,1,1,1";
// slow.kv's a[1] for a run whose points never end.
const char ENDLESS[] = "1e18";

// The processes whose parent is pid, from /proc: a run's workers.
size_t children_of(pid_t pid) {
    size_t count = 0;
    DIR *proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent *e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        const std::string stat = read_all(std::string("/proc/") + e->d_name + "/stat");
        // pid (name) state ppid ...: the name may hold anything but the last ')'.
        const size_t name_end = stat.rfind(')');
        int parent = 0;
        if (name_end != std::string::npos && std::sscanf(stat.c_str() + name_end + 1, " %*c %d", &parent) == 1 &&
            parent == pid)
            count++;
    }
    closedir(proc);
    return count;
}

// The working directory of the one run in tmp, or "".
std::string workspace_in(const std::string &tmp) {
    for (const std::string &name : entries(tmp))
        if (name.rfind("korvatel.", 0) == 0) return tmp + "/" + name;
    return "";
}

std::vector<std::string> temporaries_in(const std::string &dir) {
    std::vector<std::string> found;
    for (const std::string &name : entries(dir))
        if (name.find(".korvatel-tmp.") != std::string::npos) found.push_back(name);
    return found;
}

// Whether the lock of the file at path can be taken (and it is let go).
bool lock_is_free(const std::string &path) {
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

TEST_F(InterruptTest, ASignalLeavesNothingBehind) {
    const std::string model = shared_model("slow.kv");
    // Every point is sampled and nothing proved (nor is the picture framed
    // on the solid): the workers start at once, and never finish.
    const std::vector<std::string> mesh = {"mesh", model, "slow", "-p", ENDLESS,      "-b", BOX,
                                           "-r",   "32",  "-j",   "2",  "--no-prune", "-o", path("out.stl")};
    const std::vector<std::string> render = {"render",  model,    "slow",  "-p",           ENDLESS, "-b",
                                             BOX,       "-s",     "64x64", "-j",           "2",     "--no-prune",
                                             "--frame", "bounds", "-o",    path("out.png")};
    const struct {
        const char *what;
        const std::vector<std::string> *args;
        int signal;
        bool group;  // to the whole process group, as Ctrl-C sends it
    } cases[] = {
        {"SIGINT to the tool alone", &mesh, SIGINT, false},
        {"SIGINT to the group", &mesh, SIGINT, true},
        {"SIGTERM", &mesh, SIGTERM, false},
        {"SIGHUP", &render, SIGHUP, false},
    };
    for (const auto &c : cases) {
        // The pause between removing the files and the directories gives a
        // worker that still ran the time to write its report into them.
        Started run = start_tool(*c.args, dir_, path("err.txt"), -1, -1, {{"KORVATEL_TEST_REMOVAL_DELAY_MS", "400"}});
        // The output and the working directory are made before the workers start.
        ASSERT_TRUE(eventually(60.0, [&] { return children_of(run.pid) == 2; })) << c.what << ": " << read_all(run.err);
        ASSERT_EQ(temporaries_in(dir_).size(), 1u) << c.what << ": the output is written through a temporary";
        ASSERT_NE(workspace_in(tmp()), "") << c.what;
        kill(c.group ? -run.pid : run.pid, c.signal);
        const int status = reap(&run, 60.0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.what << ": " << read_all(run.err);
        EXPECT_EQ(entries(tmp()), std::vector<std::string>{}) << c.what << ": no working directory";
        EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{}) << c.what << ": no temporary output";
        struct stat st;
        EXPECT_NE(stat(path("out.stl").c_str(), &st), 0) << c.what;
        EXPECT_NE(stat(path("out.png").c_str(), &st), 0) << c.what;
        // No worker outlives the tool.
        EXPECT_TRUE(eventually(60.0, [&] { return kill(-run.pid, 0) != 0; })) << c.what;
    }
}

// Stopped while it waits for its next point, after it answered one.
TEST_F(InterruptTest, EvalReadingItsInputLeavesNothingBehind) {
    const std::string model = shared_model("slow.kv");
    int feed[2], answers[2];
    ASSERT_EQ(pipe(feed), 0);
    ASSERT_EQ(pipe(answers), 0);
    Started run = start_tool({"eval", model, "slow", "-p", "1"}, dir_, path("err.txt"), feed[0], answers[1]);
    close(feed[0]);
    close(answers[1]);
    ASSERT_EQ(::write(feed[1], "0 0 0\n", 6), 6);
    std::string answer;
    char c = 0;
    while (c != '\n') {
        pollfd p{answers[0], POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 60000), 1) << "no answer: " << read_all(run.err);
        ASSERT_EQ(read(answers[0], &c, 1), 1) << read_all(run.err);
        answer += c;
    }
    EXPECT_EQ(answer, "1\n");
    EXPECT_NE(workspace_in(tmp()), "");
    kill(run.pid, SIGINT);
    const int status = reap(&run, 60.0);
    close(feed[1]);
    close(answers[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << read_all(run.err);
    EXPECT_EQ(entries(tmp()), std::vector<std::string>{});
}

TEST_F(InterruptTest, TheNextRunRemovesWhatAKilledRunLeft) {
    const std::string model = shared_model("slow.kv");
    Started killed = start_tool({"mesh", model, "slow", "-p", ENDLESS, "-b", BOX, "-r", "32", "-j", "2", "--no-prune",
                                 "-o", path("big.stl")},
                                dir_, path("err.txt"));
    ASSERT_TRUE(eventually(60.0, [&] { return children_of(killed.pid) == 2; })) << read_all(killed.err);
    const std::string workspace = workspace_in(tmp());
    ASSERT_EQ(temporaries_in(dir_).size(), 1u);
    const std::string temporary = path(temporaries_in(dir_)[0]);
    kill(killed.pid, SIGKILL);
    reap(&killed, 60.0);
    // The workers die with the tool; their locks end with them.
    ASSERT_TRUE(eventually(60.0, [&] { return lock_is_free(workspace + "/lock") && lock_is_free(temporary); }));
    ASSERT_FALSE(workspace_in(tmp()).empty()) << "SIGKILL leaves the working directory";

    RunResult next = run_tool(
        {"mesh", model, "slow", "-p", "1", "-b", BOX, "-r", "8", "-j", "2", "-o", path("small.stl")});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("removed " + workspace + ", the working directory of a run that ended"), std::string::npos)
        << next.err;
    EXPECT_NE(next.err.find("removed " + temporary + ", the unfinished output of a run that ended"), std::string::npos)
        << next.err;
    EXPECT_EQ(entries(tmp()), std::vector<std::string>{});
    EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{});
}

// A leftover is one whose lock can be taken: a run elsewhere (here, the
// test holding the locks) keeps its files, whatever its process id.
TEST_F(InterruptTest, OnlyWhatNoRunHoldsIsRemoved) {
    const std::string model = write("m.kv", "ball(x[3], a[0]) {\n  ball = 1 - x[1] * x[1];\n}\n");
    const std::string held_dir = tmp() + "/korvatel.Held00", free_dir = tmp() + "/korvatel.Free00";
    const std::string lockless = tmp() + "/korvatel.NoLock", other = tmp() + "/korvatel-view.Other0";
    for (const std::string &d : {held_dir, free_dir, lockless, other}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    write("tmp/korvatel.Held00/lock", "");
    write("tmp/korvatel.Free00/lock", "");
    write("tmp/korvatel.Free00/model.kv", "left over");
    write("tmp/korvatel-view.Other0/lock", "");
    write("out.stl.korvatel-tmp.Held00", "partial");
    write("out.stl.korvatel-tmp.Free00", "partial");
    write("notes.tmp.Free00", "not ours");
    const int dir_lock = open((held_dir + "/lock").c_str(), O_RDWR);
    const int file_lock = open(path("out.stl.korvatel-tmp.Held00").c_str(), O_RDWR);
    ASSERT_EQ(flock(dir_lock, LOCK_EX), 0);
    ASSERT_EQ(flock(file_lock, LOCK_EX), 0);

    RunResult r = run_tool({"mesh", model, "ball", "-b", BOX, "-r", "8", "-j", "2", "-q", "-o", path("out.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entries(tmp()), (std::vector<std::string>{"korvatel-view.Other0", "korvatel.Held00", "korvatel.NoLock"}));
    EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{"out.stl.korvatel-tmp.Held00"});
    EXPECT_EQ(read_all(path("notes.tmp.Free00")), "not ours");
    EXPECT_NE(r.err.find("removed " + free_dir), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("removed " + path("out.stl.korvatel-tmp.Free00")), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Held00"), std::string::npos) << r.err;

    close(dir_lock);
    close(file_lock);
    RunResult after = run_tool({"mesh", model, "ball", "-b", BOX, "-r", "8", "-j", "2", "-q", "-o", path("out.stl")});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(entries(tmp()), (std::vector<std::string>{"korvatel-view.Other0", "korvatel.NoLock"}));
    EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{});
}

}  // namespace
