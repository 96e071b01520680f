// Watch mode: a builder thread runs the command as a child process for
// each generation, the watcher bumps the generation on a save and stops
// the child in progress (SIGTERM: it removes its working directory and
// temporary output as on any signal, and the last output stays whole), and
// a signal to korvatel ends both. The child shares the terminal and the
// process group, so it prints its errors, progress and summary as the
// command does, and a Ctrl-C reaches it too.
#include "cli/watch.h"

#include "cli/commands.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/messages.h"
#include "host/status.h"
#include "view/watch.h"

extern char **environ;

namespace {

// The watcher a signal stops; set while watch_command runs.
Watcher *signalled = nullptr;

void on_signal(int) {
    if (signalled) watch_stop(signalled);
}

struct Runs {
    std::mutex lock;
    std::condition_variable changed;
    int64_t generation = 1, done = 0;
    int stopping = 0;
    pid_t child = 0;
};

// Starts korvatel with arguments, signals at their defaults; the pid, or
// 0 with *error set.
pid_t start(const std::vector<std::string> &arguments, std::string *error) {
    std::vector<std::string> argv = {"korvatel"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> pointers;
    for (std::string &a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, "/proc/self/exe", nullptr, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed) {
        *error = std::strerror(failed);
        return 0;
    }
    return pid;
}

// Runs a child for each generation until the end.
void builder(Runs *r, const std::vector<std::string> &arguments, const std::string &files, int quiet) {
    for (;;) {
        std::unique_lock<std::mutex> hold(r->lock);
        r->changed.wait(hold, [r] { return r->stopping || r->generation != r->done; });
        if (r->stopping) return;
        r->done = r->generation;
        std::string error;
        r->child = start(arguments, &error);
        if (!r->child) {
            hold.unlock();
            error_report(error_of(ERROR_SYSTEM, message_format(MSG_CANNOT_START_WORKER, error.c_str())));
            continue;
        }
        const pid_t child = r->child;
        hold.unlock();
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        hold.lock();
        r->child = 0;
        // A run stopped for a newer one says nothing; the others end with
        // the promise of the next.
        if (!quiet && !r->stopping && r->generation == r->done)
            note_report(message_format(MSG_WATCH_WAITING, files.c_str()));
    }
}

// The model's files as the watcher follows them: absolute, links resolved.
int watched_files(const ModelOptions &o, std::vector<std::string> *files, std::string *names, Error *error) {
    for (const std::string *path : {&o.model, &o.library}) {
        if (path->empty()) continue;
        char *real = realpath(path->c_str(), nullptr);
        if (!real)
            return error_set(error, ERROR_USAGE, message_format(MSG_CANNOT_READ, path->c_str(), std::strerror(errno)));
        files->push_back(real);
        std::free(real);
        *names += (names->empty() ? "" : " or ") + *path;
    }
    return 1;
}

}  // namespace

int watch_check(const ModelOptions &model, const std::string &output, const std::string &tile, Error *error) {
    if (!tile.empty()) return error_set(error, ERROR_USAGE, MSG_WATCH_TILE);
    if (output == "-") return error_set(error, ERROR_USAGE, MSG_WATCH_STANDARD_OUTPUT);
    if (!model.spec.empty() || !model.test_field.empty() || model.model.empty())
        return error_set(error, ERROR_USAGE, MSG_WATCH_MODEL);
    return 1;
}

int watch_command(const std::vector<std::string> &arguments, const ModelOptions &model) {
    std::vector<std::string> files;
    std::string names, why;
    Error error;
    if (!watched_files(model, &files, &names, &error)) return error_report(error);
    Watcher watcher;
    if (!watch_open(&watcher, files, std::getenv("KORVATEL_VIEW_POLL") != nullptr, &why))
        return error_report(error_of(ERROR_SYSTEM, "cannot watch " + names + ": " + why));
    signalled = &watcher;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    if (!model.quiet) note_report(message_format(MSG_WATCHING, names.c_str()));
    Runs runs;
    std::thread build(builder, &runs, std::cref(arguments), std::cref(names), model.quiet ? 1 : 0);
    watch_run(&watcher, [&runs] {
        std::lock_guard<std::mutex> hold(runs.lock);
        runs.generation++;
        if (runs.child > 0) kill(runs.child, SIGTERM);
        runs.changed.notify_all();
    });
    {
        std::lock_guard<std::mutex> hold(runs.lock);
        runs.stopping = 1;
        // A Ctrl-C reached the child too; another signal reached only us.
        if (runs.child > 0) kill(runs.child, SIGTERM);
        runs.changed.notify_all();
    }
    build.join();
    signalled = nullptr;
    watch_close(&watcher);
    return 0;
}

int command_watched(const std::vector<std::string> &arguments, const ModelOptions &model, const std::string &output,
                    const std::string &tile, int (*prepare)(const CommandOptions &options, Error *error),
                    const CommandOptions &options) {
    Error error;
    if (!watch_check(model, output, tile, &error) || !prepare(options, &error)) return error_report(error);
    std::vector<std::string> once;
    for (const std::string &a : arguments)
        if (a != "--watch") once.push_back(a);
    return watch_command(once, model);
}
