// The signal handler and the lists it removes.
#include "host/cleanup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Changed only with the signals blocked; the handler reads them.
std::vector<std::string> files, directories;
std::vector<pid_t> workers;
pid_t owner = 0;
int blocked = 0;
sigset_t saved_mask;
// KORVATEL_TEST_REMOVAL_DELAY_MS: a pause between removing the files and
// the directories, for the tests to widen the window in which a worker
// still running would write into the working directory.
long removal_delay_ms = 0;

// Kills and reaps the workers, then removes the files and directories;
// safe in a signal handler.
void remove_all() {
    for (pid_t pid : workers) kill(pid, SIGKILL);
    for (pid_t pid : workers)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    for (const std::string &file : files) unlink(file.c_str());
    if (removal_delay_ms > 0) {
        timespec pause = {removal_delay_ms / 1000, (removal_delay_ms % 1000) * 1000000};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    for (auto d = directories.rbegin(); d != directories.rend(); ++d) rmdir(d->c_str());
}

void on_signal(int number) {
    if (getpid() == owner) remove_all();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    raise(number);  // delivered when the handler returns
}

sigset_t handled() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : SIGNALS) sigaddset(&set, s);
    return set;
}

void install() {
    if (owner == getpid()) return;
    owner = getpid();
    if (const char *delay = std::getenv("KORVATEL_TEST_REMOVAL_DELAY_MS")) removal_delay_ms = std::atol(delay);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    action.sa_mask = handled();  // one signal at a time
    for (int s : SIGNALS) sigaction(s, &action, nullptr);
}

void forget_in(std::vector<std::string> *list, const std::string &path) {
    list->erase(std::remove_if(list->begin(), list->end(),
                               [&](const std::string &p) {
                                   return p == path || (p.size() > path.size() &&
                                                        p.compare(0, path.size(), path) == 0 && p[path.size()] == '/');
                               }),
                list->end());
}

}  // namespace

void cleanup_block() {
    if (blocked++ > 0) return;
    const sigset_t set = handled();
    sigprocmask(SIG_BLOCK, &set, &saved_mask);
}

void cleanup_unblock() {
    if (--blocked > 0) return;
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

void cleanup_add_file(const std::string &path) {
    cleanup_block();
    install();
    files.push_back(path);
    cleanup_unblock();
}

void cleanup_add_directory(const std::string &path) {
    cleanup_block();
    install();
    directories.push_back(path);
    cleanup_unblock();
}

void cleanup_forget(const std::string &path) {
    cleanup_block();
    forget_in(&files, path);
    forget_in(&directories, path);
    cleanup_unblock();
}

void cleanup_add_worker(pid_t pid) {
    cleanup_block();
    install();
    workers.push_back(pid);
    cleanup_unblock();
}

void cleanup_forget_worker(pid_t pid) {
    cleanup_block();
    workers.erase(std::remove(workers.begin(), workers.end(), pid), workers.end());
    cleanup_unblock();
}

void cleanup_forget_in_worker() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : SIGNALS) sigaction(s, &action, nullptr);
    blocked = 0;
    const sigset_t set = handled();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void cleanup_now() {
    cleanup_block();
    if (getpid() == owner) remove_all();
    files.clear();
    directories.clear();
    workers.clear();
    cleanup_unblock();
}
