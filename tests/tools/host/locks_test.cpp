// Runs sharing a temporary directory sweep it while others are making
// their files there: a sweep removes only what no run holds, and never a
// file in the moment between its creation and its locking.
#include "host/locks.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/korvatel-locks-test.XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempDir() { remove_tree(path); }
};

TEST(Locks, SweepsRemoveNothingOfRunsStillMakingTheirFiles) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    constexpr int MADE = 400;
    std::atomic<bool> done{false};
    std::vector<std::string> removed;
    std::thread sweeper([&] {
        while (!done) {
            sweep_workspaces(dir.path, &removed);
            sweep_temporary_outputs(dir.path, &removed);
        }
    });
    std::vector<int> fds;
    int failed = 0;
    for (int i = 0; i < MADE; i++) {
        std::vector<char> name;
        const std::string pattern = workspace_pattern(dir.path);
        name.assign(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        int fd = -1;
        if (locked_file_make(std::string(name.data()) + "/" + WORKSPACE_LOCK_NAME, &fd))
            fds.push_back(fd);
        else
            failed++;
        std::string made;
        if (locked_file_create(temporary_output_pattern(dir.path + "/out.stl"), &fd, &made))
            fds.push_back(fd);
        else
            failed++;
    }
    done = true;
    sweeper.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(removed, std::vector<std::string>{});
    for (int fd : fds) close(fd);

    // Once their runs are gone, the same files are leftovers.
    removed.clear();
    sweep_workspaces(dir.path, &removed);
    sweep_temporary_outputs(dir.path, &removed);
    EXPECT_EQ(removed.size(), 2u * MADE);
}

}  // namespace
