// Watching the model and library files: inotify on every directory their
// paths pass through, the directories of the symbolic links they follow
// among them (an editor that saves by renaming a new file over the old one
// is seen, and so is a link re-pointed or a directory on the way
// replaced, after which the watches follow the paths anew), or, where
// inotify is missing, a poll every 200 ms of the status of what the paths
// lead to. A burst of events (a save in several writes) makes one change.
// The watcher never opens the files.
#pragma once
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What a path leads to, as the poll compares it.
struct FileStatus {
    int exists = 0;
    struct stat st {};
};

struct Watcher {
    std::vector<std::string> files;  // absolute, their links not followed
    int inotify_fd = -1;
    int wake_fd = -1;  // an eventfd that ends watch_run
    int polling = 0;
    // Each directory and name in it that a file's path depends on: every
    // part of the path, and of the links it follows.
    std::set<std::pair<std::string, std::string>> names;
    std::map<int, std::string> directories;  // inotify's watches
    std::vector<FileStatus> last;            // polling: of each file, at the last look
};

// Takes the first look at the files, so that a change from then on is
// seen however late watch_run starts; 1, or 0 with *error set.
int watch_open(Watcher *w, const std::vector<std::string> &files, int force_poll, std::string *error);
// Calls on_change after each change until watch_stop; it may run again
// after, and reports what changed in between.
void watch_run(Watcher *w, const std::function<void()> &on_change);
void watch_stop(Watcher *w);
void watch_close(Watcher *w);
