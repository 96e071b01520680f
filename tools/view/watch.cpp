// inotify on the directories of the files' paths, followed anew after
// each change, with a poll of stat() as the fallback.
#include "view/watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

namespace {

// Quiet time after an event before the change is reported, so that a save
// in several writes is one change.
constexpr int SETTLE_MS = 30;
constexpr int POLL_MS = 200;
constexpr int MOST_LINKS = 40;  // followed on one path, as the system follows them
constexpr uint32_t EVENTS = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MODIFY |
                            IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string directory_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string join(const std::string &dir, const std::string &name) { return (dir == "/" ? "" : dir) + "/" + name; }

std::deque<std::string> parts_of(const std::string &path) {
    std::deque<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// Adds each directory and name that the absolute path depends on, walking
// it as the system does: a symbolic link met on the way is read, and its
// target walked in its place.
void add_names(const std::string &path, std::set<std::pair<std::string, std::string>> *names) {
    std::deque<std::string> rest = parts_of(path);
    std::string dir = "/";
    int links = 0;
    while (!rest.empty()) {
        const std::string part = rest.front();
        rest.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            dir = directory_of(dir);
            continue;
        }
        names->insert({dir, part});
        const std::string full = join(dir, part);
        char target[PATH_MAX];
        const ssize_t n = readlink(full.c_str(), target, sizeof target - 1);
        // Not a link (or missing, or a loop): the walk goes on below it.
        if (n <= 0 || ++links > MOST_LINKS) {
            dir = full;
            continue;
        }
        target[n] = '\0';
        const std::deque<std::string> through = parts_of(target);
        rest.insert(rest.begin(), through.begin(), through.end());
        if (target[0] == '/') dir.assign(1, '/');
    }
}

FileStatus status_of(const std::string &path) {
    FileStatus s;
    s.exists = stat(path.c_str(), &s.st) == 0;
    return s;
}

int same(const FileStatus &a, const FileStatus &b) {
    if (a.exists != b.exists) return 0;
    if (!a.exists) return 1;
    return a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino && a.st.st_size == b.st.st_size &&
           a.st.st_mtim.tv_sec == b.st.st_mtim.tv_sec && a.st.st_mtim.tv_nsec == b.st.st_mtim.tv_nsec;
}

// Follows the paths anew and watches every directory they pass through,
// dropping the watches no path needs now; 0 when inotify cannot watch
// them (out of watches), 1 otherwise (a directory missing or closed to
// the user is watched from its parent, where it would appear).
int rewatch(Watcher *w) {
    w->names.clear();
    for (const std::string &f : w->files) add_names(f, &w->names);
    std::set<std::string> dirs;
    for (const auto &[dir, name] : w->names) dirs.insert(dir);
    std::map<int, std::string> now;
    for (const std::string &dir : dirs) {
        const int wd = inotify_add_watch(w->inotify_fd, dir.c_str(), EVENTS);
        if (wd >= 0) now[wd] = dir;
        if (wd < 0 && errno == ENOSPC) return 0;
    }
    for (const auto &[wd, dir] : w->directories)
        if (!now.count(wd)) inotify_rm_watch(w->inotify_fd, wd);
    w->directories.swap(now);
    return 1;
}

// Whether the buffer of inotify events touches a file's path.
int touches_a_file(const Watcher &w, const char *buffer, ssize_t length) {
    int hit = 0;
    for (ssize_t at = 0; at < length;) {
        const inotify_event *e = reinterpret_cast<const inotify_event *>(buffer + at);
        // A watch dropped by rewatch says so (IN_IGNORED) after it is gone from the map.
        const auto dir = w.directories.find(e->wd);
        const int watched = dir != w.directories.end();
        if ((e->mask & IN_Q_OVERFLOW) || (watched && (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)))) hit = 1;
        if (e->len && watched && w.names.count({dir->second, e->name})) hit = 1;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    return hit;
}

int wait_readable(const Watcher &w, int timeout_ms) {
    pollfd p[2] = {{w.wake_fd, POLLIN, 0}, {w.inotify_fd, POLLIN, 0}};
    const int n = poll(p, w.inotify_fd >= 0 ? 2 : 1, timeout_ms);
    if (n > 0 && p[0].revents) return -1;  // stop
    return n > 0 && w.inotify_fd >= 0 && p[1].revents;
}

void run_inotify(Watcher *w, const std::function<void()> &on_change) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        int ready = wait_readable(*w, -1);
        if (ready < 0) return;
        if (!ready) continue;
        int hit = 0;
        // Read this event and every one that follows within the settling time.
        while (ready > 0) {
            const ssize_t got = read(w->inotify_fd, buffer, sizeof buffer);
            if (got > 0) hit |= touches_a_file(*w, buffer, got);
            ready = wait_readable(*w, hit ? SETTLE_MS : 0);
            if (ready < 0) return;
        }
        if (!hit) continue;
        rewatch(w);
        on_change();
    }
}

void run_poll(Watcher *w, const std::function<void()> &on_change) {
    for (;;) {
        if (wait_readable(*w, POLL_MS) < 0) return;
        int changed = 0;
        for (size_t i = 0; i < w->files.size(); i++) {
            const FileStatus now = status_of(w->files[i]);
            if (!same(now, w->last[i])) changed = 1;
            w->last[i] = now;
        }
        if (changed) on_change();
    }
}

}  // namespace

int watch_open(Watcher *w, const std::vector<std::string> &files, int force_poll, std::string *error) {
    w->files = files;
    w->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w->wake_fd < 0) {
        *error = std::strerror(errno);
        return 0;
    }
    if (!force_poll) w->inotify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (w->inotify_fd >= 0 && !rewatch(w)) {
        close(w->inotify_fd);
        w->inotify_fd = -1;
        w->directories.clear();
    }
    w->polling = w->inotify_fd < 0;
    w->last.clear();
    for (const std::string &f : files) w->last.push_back(status_of(f));
    return 1;
}

void watch_run(Watcher *w, const std::function<void()> &on_change) {
    if (w->polling)
        run_poll(w, on_change);
    else
        run_inotify(w, on_change);
    // The stop is taken: the watcher may run again.
    uint64_t stops;
    if (read(w->wake_fd, &stops, sizeof stops) < 0) {
    }
}

void watch_stop(Watcher *w) {
    const uint64_t one = 1;
    if (write(w->wake_fd, &one, sizeof one) < 0) {
    }
}

void watch_close(Watcher *w) {
    if (w->inotify_fd >= 0) close(w->inotify_fd);
    if (w->wake_fd >= 0) close(w->wake_fd);
    w->inotify_fd = w->wake_fd = -1;
}
