// The watcher, with inotify and by polling: a save made before its thread
// runs is seen, and so are a link re-pointed and a directory on the path
// replaced, after which a save of what the path now leads to is seen too.
// Each phase runs the watcher's thread until a change is reported, then
// stops it, so the next phase starts from a known count.
#include "view/watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "host/locks.h"

namespace {

class WatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/korvatel-watch.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        watch_close(&watcher_);
        remove_tree(dir_);
    }

public:
    // The rows of a table below call these through the fixture.
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // A file whose modification time lies long past, so that any save
    // brings a new one, however coarse the file system's clock.
    void file(const std::string &name, const std::string &text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), past, 0), 0);
    }
    // A save in place: the same file, the same size.
    void save(const std::string &name) const {
        std::ofstream(path(name), std::ios::binary | std::ios::in | std::ios::out) << "saved";
    }
    // Points the link at name to target as `ln -sfn` would, by renaming a
    // new link over it.
    void link(const std::string &target, const std::string &name) const {
        ASSERT_EQ(symlink(target.c_str(), path(name + ".new").c_str()), 0);
        ASSERT_EQ(std::rename(path(name + ".new").c_str(), path(name).c_str()), 0);
    }
    void directory(const std::string &name) const { ASSERT_EQ(mkdir(path(name).c_str(), 0700), 0); }

protected:
    // Runs the watcher's thread, does what is asked, and waits for a change
    // to be reported (the time only bounds a hang); whether one was.
    bool reports_a_change(const std::function<void()> &action = nullptr) {
        const int before = changes_;
        std::thread watching([this] {
            watch_run(&watcher_, [this] {
                std::lock_guard<std::mutex> hold(lock_);
                changes_++;
                changed_.notify_all();
            });
        });
        if (action) action();
        bool seen;
        {
            std::unique_lock<std::mutex> hold(lock_);
            seen = changed_.wait_for(hold, std::chrono::seconds(30), [&] { return changes_ > before; });
        }
        watch_stop(&watcher_);
        watching.join();
        return seen;
    }

    std::string dir_;
    Watcher watcher_;
    std::mutex lock_;
    std::condition_variable changed_;
    int changes_ = 0;
};

TEST_F(WatchTest, ASaveBeforeTheThreadRunsIsSeen) {
    for (int poll : {0, 1}) {
        SCOPED_TRACE(poll ? "polling" : "inotify");
        file("m.kv", "model");
        std::string error;
        ASSERT_TRUE(watch_open(&watcher_, {path("m.kv")}, poll, &error)) << error;
        EXPECT_EQ(watcher_.polling, poll);
        save("m.kv");
        EXPECT_TRUE(reports_a_change());
        watch_close(&watcher_);
        watcher_ = Watcher();
    }
}

TEST_F(WatchTest, FollowsLinksAndDirectoriesOnThePathWhenTheyAreReplaced) {
    const struct {
        const char *what;
        std::function<void(WatchTest *)> before;  // makes the files
        const char *model;                        // the path watched
        std::function<void(WatchTest *)> replace;
        const char *now;  // what the path leads to after
    } cases[] = {
        {"a link re-pointed",
         [](WatchTest *t) {
             t->file("a.kv", "first");
             t->file("b.kv", "second");
             t->link("a.kv", "m.kv");
         },
         "m.kv", [](WatchTest *t) { t->link("b.kv", "m.kv"); }, "b.kv"},
        {"a link to a link re-pointed",
         [](WatchTest *t) {
             t->file("a.kv", "first");
             t->file("b.kv", "second");
             t->link("a.kv", "l.kv");
             t->link("l.kv", "m.kv");
         },
         "m.kv", [](WatchTest *t) { t->link("b.kv", "l.kv"); }, "b.kv"},
        {"a linked directory re-pointed",
         [](WatchTest *t) {
             t->directory("v1");
             t->directory("v2");
             t->file("v1/m.kv", "first");
             t->file("v2/m.kv", "second");
             t->link("v1", "current");
         },
         "current/m.kv", [](WatchTest *t) { t->link("v2", "current"); }, "v2/m.kv"},
        {"a directory on the path replaced",
         [](WatchTest *t) {
             t->directory("d");
             t->directory("d/sub");
             t->directory("new");
             t->file("d/sub/m.kv", "first");
             t->file("new/m.kv", "second");
         },
         "d/sub/m.kv",
         [](WatchTest *t) {
             ASSERT_EQ(std::rename(t->path("d/sub").c_str(), t->path("old").c_str()), 0);
             ASSERT_EQ(std::rename(t->path("new").c_str(), t->path("d/sub").c_str()), 0);
         },
         "d/sub/m.kv"},
    };
    for (const auto &c : cases)
        for (int poll : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (poll ? ", polling" : ", inotify"));
            remove_tree(dir_);
            ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
            c.before(this);
            std::string error;
            ASSERT_TRUE(watch_open(&watcher_, {path(c.model)}, poll, &error)) << error;
            EXPECT_TRUE(reports_a_change([&] { c.replace(this); }));
            save(c.now);
            EXPECT_TRUE(reports_a_change());
            watch_close(&watcher_);
            watcher_ = Watcher();
        }
}

}  // namespace
