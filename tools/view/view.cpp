// korvatel view: options, the working directory, the threads (server,
// builder, watcher) and the end on Ctrl-C. The process never forks
// workers itself: every model is checked and meshed by a korvatel command
// of its own, started by a fork that does nothing but exec it, so no
// thread of the server shares a process with a worker.
#include "view/view.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/files.h"
#include "host/locks.h"
#include "host/messages.h"
#include "host/numbers.h"
#include "host/parameters.h"
#include "host/status.h"
#include "jobs/run_options.h"
#include "view/child.h"
#include "view/messages.h"
#include "view/server.h"
#include "view/state.h"
#include "view/watch.h"

extern char **environ;

namespace {

// Working directories made, when a sweeping run takes each new one for a leftover.
constexpr int MAKE_TRIES = 8;

// --param as mesh reads it, by place or by the names the model's
// annotations give (read as the model is when the viewer starts); the
// parameters not given take their defaults.
int view_parameters(const ViewOptions &o, std::vector<double> *params, Error *error) {
    CompiledFile library{o.library, "", {}, {}}, model{o.model, "", {}, {}};
    Error unread;  // the first build shows why
    std::vector<BodyParameters> annotated;
    std::vector<ParameterWarning> warnings;
    const BodyInfo *body = nullptr;
    std::string name;
    for (char ch : o.object) name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (compile_files(&library, &model, &unread)) {
        annotated = parameters_read(model, &warnings);
        for (const BodyInfo &b : model.bodies)
            if (b.name == name) body = &b;
    }
    return parameters_resolve(ParameterRequest{o.params, "", ""}, parameters_of(annotated, name),
                              body ? body->a_size : -1, name, params, error);
}

std::string format(const char *pattern, const std::string &a) {
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, pattern, a.c_str());
    return buffer;
}

int exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string self_directory() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    std::string p = path;
    return p.substr(0, p.rfind('/'));
}

// The page beside the program in a build tree, or under share/ of the
// installation; 1, or 0 with *error set.
int find_assets(const std::string &bin, std::string *assets, Error *error) {
    const std::string installed = KORVATEL_INSTALLED_VIEW_DIR;
    const std::string places[] = {bin + "/share/korvatel/view",
                                  installed[0] == '/' ? installed : bin + "/" + installed};
    for (const std::string &p : places)
        if (exists(p + "/index.html")) {
            *assets = p;
            for (int i = 0; i < ASSET_FILE_COUNT; i++)
                if (!exists(p + "/" + ASSET_FILES[i].path))
                    return error_set(error, ERROR_USAGE, format(view_text::NO_THREE, p));
            return 1;
        }
    return error_set(error, ERROR_USAGE, format(view_text::NO_PAGE, places[0] + " and " + places[1]));
}

std::string random_token() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    std::string token;
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    return token;
}

// The tokened URL goes to the browser in a file only the user can read,
// not on a command line every local user can see.
pid_t open_in_browser(const std::string &workdir, const std::string &url) {
    const std::string file = workdir + "/open.html";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const std::string page =
        "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
        "<meta http-equiv=\"refresh\" content=\"0;url=" +
        url + "\"><title>korvatel view</title>";
    const int written = write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    close(fd);
    if (!written) return 0;
    std::printf(view_text::OPENED, file.c_str());
    std::fflush(stdout);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A session of its own: a browser it starts must outlive a Ctrl-C here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    char *args[] = {const_cast<char *>("xdg-open"), const_cast<char *>(file.c_str()), nullptr};
    if (posix_spawnp(&pid, "xdg-open", &files, &attributes, args, environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (!pid) std::fputs(view_text::NO_OPENER, stdout);
    return pid;
}

// 1, or 0 with *error set.
int check_options(const ViewOptions &o, View *v, Error *error) {
    std::vector<double> numbers;
    std::string why;
    // The box is found (--bounds auto) unless it is given.
    BoundsOption bounds;
    if (!bounds_parse(o.bounds.empty() ? "auto" : o.bounds, &bounds, error)) return 0;
    if (bounds.automatic) v->find_bounds = o.bounds.empty() ? "auto" : o.bounds;
    for (int i = 0; i < 3; i++) {
        v->bounds[i] = bounds.lo[i];
        v->bounds[i + 3] = bounds.hi[i];
    }
    if (!parse_reals(o.view, 2, &numbers, &why) || !std::isfinite(numbers[0]) || !std::isfinite(numbers[1]))
        return error_set(error, ERROR_USAGE, view_text::VIEW_ANGLES);
    v->config.view[0] = numbers[0];
    v->config.view[1] = numbers[1];
    if (o.port < 0 || o.port > 65535) return error_set(error, ERROR_USAGE, view_text::PORT);
    // Read as mesh reads them, so that the viewer refuses what its meshes would.
    int jobs = 0;
    if (!o.jobs.empty() && !jobs_parse(o.jobs, 0, &jobs, error)) return 0;
    ViewConfig &c = v->config;
    c.model = o.model;
    c.library = o.library;
    c.object = o.object;
    c.xyz = o.xyz;
    c.plugin = o.plugin;
    c.jobs = jobs;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return error_set(error, ERROR_USAGE, std::string("getcwd: ") + std::strerror(errno));
    for (const auto &[given, absolute] :
         {std::pair{&c.model, &c.model_absolute}, std::pair{&c.library, &c.library_absolute}}) {
        if (given->empty()) continue;
        // As mesh reads them: a regular file of a model's size, opened
        // without waiting on a named pipe.
        int fd = -1;
        int64_t size = 0;
        if (!open_regular_file(*given, MODEL_FILE_MOST_BYTES, &fd, &size, error)) return 0;
        close(fd);
        // The watcher follows the path as given, its links included.
        *absolute = (*given)[0] == '/' ? *given : std::string(cwd) + "/" + *given;
    }
    // The annotations are read once the files are known to be regular.
    return view_parameters(o, &v->params, error);
}

// The viewer's private directory under $TMPDIR (or /tmp), a working
// directory as mesh and render make theirs: locked for the viewer's life,
// so that a later run of any command removes it once the viewer has gone,
// however it went. What killed runs left there goes first. 1 with *dir
// and *lock, or 0 with *error set.
int make_workdir(std::string *dir, int *lock, Error *error) {
    const char *tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    std::vector<std::string> removed;
    sweep_workspaces(base, &removed);
    for (const std::string &path : removed) note_report(message_format(MSG_REMOVED_WORKSPACE, path.c_str()));
    for (int attempt = 0; attempt < MAKE_TRIES; attempt++) {
        std::string made = workspace_pattern(base);
        if (!mkdtemp(made.data())) break;
        if (locked_file_make(made + "/" + WORKSPACE_LOCK_NAME, lock)) {
            *dir = made;
            return 1;
        }
        // EEXIST: a run sweeping base took the new directory for a
        // leftover, and removes it; another is made.
        if (errno != EEXIST) {
            const int why = errno;
            remove_tree(made);
            errno = why;
            break;
        }
    }
    return error_set(error, ERROR_SYSTEM,
                     message_format(MSG_CANNOT_MAKE_WORKSPACE, base.c_str(), std::strerror(errno)));
}

// Removes the working directory, its lock last, then lets the lock go.
void remove_workdir(const std::string &dir, int lock) {
    remove_tree(dir, WORKSPACE_LOCK_NAME);
    close(lock);
}

// Ctrl-C and its like are taken by this thread alone, with sigwait, into
// *stops; every thread started after inherits the mask.
void take_stop_signals(sigset_t *stops) {
    sigemptyset(stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(stops, s);
    pthread_sigmask(SIG_BLOCK, stops, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Serves the page, builds the meshes and follows the model's files until
// a stop signal comes, then stops them all.
void serve_until_stopped(View *v, Watcher *watcher, ViewServer *server, const std::string &url, int open,
                         const sigset_t &stops) {
    std::thread serving(server_run, server);
    std::thread building(builder_main, v);
    std::thread watching([&] { watch_run(watcher, [&] { view_request(v, "save"); }); });
    view_request(v, "start");
    std::printf(view_text::LISTENING, url.c_str());
    if (watcher->polling) std::printf(view_text::POLLING, v->config.model.c_str());
    std::fflush(stdout);
    const pid_t opener = open ? open_in_browser(v->config.workdir, url) : 0;
    std::fflush(stdout);

    int number = 0;
    sigwait(&stops, &number);

    {
        std::lock_guard<std::mutex> hold(v->lock);
        v->stopping = 1;
        child_kill(v->build_pid);
        child_kill(v->download_pid);
        v->changed.notify_all();
    }
    watch_stop(watcher);
    server_stop(server);
    serving.join();
    building.join();
    watching.join();
    if (opener) waitpid(opener, nullptr, WNOHANG);
}

}  // namespace

int command_view(const ViewOptions &o) {
    View v;
    Error failure;
    if (!check_options(o, &v, &failure)) return error_report(failure);
    const std::string bin = self_directory();
    if (bin.empty()) return error_report(error_of(ERROR_USAGE, view_text::SELF));
    v.config.korvatel = bin + "/korvatel";
    if (!find_assets(bin, &v.config.assets, &failure)) return error_report(failure);
    std::string refused;
    if (!parameters_fit(v.config, v.params.size(), &refused)) return error_report(error_of(ERROR_USAGE, refused));
    Watcher watcher;
    std::vector<std::string> files = {v.config.model_absolute};
    if (!v.config.library_absolute.empty()) files.push_back(v.config.library_absolute);
    std::string error;
    const char *force_poll = std::getenv("KORVATEL_VIEW_POLL");
    if (!watch_open(&watcher, files, force_poll && *force_poll, &error))
        return error_report(error_of(ERROR_USAGE, format(view_text::WATCH, v.config.model) + ": " + error));
    int lock = -1;
    if (!make_workdir(&v.config.workdir, &lock, &failure)) {
        watch_close(&watcher);
        return error_report(failure);
    }
    sigset_t stops;
    take_stop_signals(&stops);
    const std::string token = random_token();
    int port = 0;
    ViewServer *server = server_bind(&v, token, o.port, &port);
    if (!server) {
        remove_workdir(v.config.workdir, lock);
        watch_close(&watcher);
        char message[256];
        std::snprintf(message, sizeof message, view_text::BIND, o.port);
        return error_report(error_of(ERROR_USAGE, message));
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/" + token + "/";
    serve_until_stopped(&v, &watcher, server, url, o.open, stops);
    server_free(server);
    watch_close(&watcher);
    remove_workdir(v.config.workdir, lock);
    std::printf("%s", view_text::STOPPED);
    return 0;
}
