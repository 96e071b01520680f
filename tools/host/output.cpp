// Where an output path leads, and writing there.
#include "host/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "host/cleanup.h"
#include "host/locks.h"
#include "host/messages.h"

#ifndef PROC_SUPER_MAGIC
#define PROC_SUPER_MAGIC 0x9fa0
#endif

struct OutputSink {
    int fd = -1;
    int error = 0;  // errno of the first failed write
};

namespace {

// Symbolic links followed at most, as the system does.
constexpr int MAX_LINKS = 40;
constexpr size_t WRITE_BUFFER = size_t{1} << 20;

struct Plan {
    OutputKind kind;
    std::string target;  // OUTPUT_REPLACE: the file to replace; OUTPUT_DIRECT: what to open
    int exists;          // OUTPUT_REPLACE: the target exists
    struct stat st;      // of the target, when it exists
};

std::string directory_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int fail(Error *error, ErrorKind kind, const char *format, const std::string &path, int number) {
    return error_set(error, kind, message_format(format, path.c_str(), std::strerror(number)));
}

// Follows path's symbolic links by their text while they lead to a name
// of the file system: the final path, or where the system alone can
// follow them (the links of /proc, as /dev/stdout leads to), a direct
// target. 1, or 0 with *error set.
int plan_output(const std::string &path, Plan *plan, Error *error) {
    if (path.empty() || path.back() == '/') return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, path, EISDIR);
    std::string at = path;
    for (int hops = 0;; hops++) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, path, errno);
            *plan = Plan{OUTPUT_REPLACE, at, 0, {}};
            return 1;
        }
        if (S_ISDIR(st.st_mode)) return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, path, EISDIR);
        if (S_ISREG(st.st_mode)) {
            *plan = Plan{OUTPUT_REPLACE, at, 1, st};
            return 1;
        }
        if (!S_ISLNK(st.st_mode)) {
            *plan = Plan{OUTPUT_DIRECT, at, 1, st};
            return 1;
        }
        if (hops == MAX_LINKS) return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, path, ELOOP);
        struct statfs fs;
        if (statfs(directory_of(at).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
            // What the link stands for is an open file, not its name.
            struct stat followed;
            if (stat(at.c_str(), &followed) != 0) return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, path, errno);
            if (S_ISDIR(followed.st_mode)) return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, path, EISDIR);
            *plan = Plan{OUTPUT_DIRECT, at, 1, followed};
            return 1;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        if (n < 0) return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, path, errno);
        link[n] = '\0';
        at = link[0] == '/' ? std::string(link) : directory_of(at) + "/" + link;
    }
}

// Refuses an output that is one of the inputs, by device and inode.
int check_inputs(const std::string &path, const struct stat &st, const std::vector<std::string> &inputs, Error *error) {
    for (const std::string &input : inputs) {
        struct stat in;
        if (!input.empty() && stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
            return error_set(error, ERROR_USAGE, message_format(MSG_OUTPUT_IS_INPUT, path.c_str(), input.c_str()));
    }
    return 1;
}

int check_terminal(const std::string &path, int fd, const OutputWhat &what, Error *error) {
    if (what.binary && isatty(fd))
        return error_set(error, ERROR_USAGE, message_format(MSG_OUTPUT_TERMINAL, path.c_str(), what.name));
    return 1;
}

ssize_t sink_write(void *cookie, const char *data, size_t size) {
    OutputSink *sink = static_cast<OutputSink *>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(sink->fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!sink->error) sink->error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// A buffered stream over fd whose write errors keep their reason.
int open_stream(OutputFile *o, int fd) {
    o->sink = new OutputSink;
    o->sink->fd = fd;
    cookie_io_functions_t io = {nullptr, sink_write, nullptr, nullptr};
    o->file = fopencookie(o->sink, "wb", io);
    if (!o->file) return 0;
    setvbuf(o->file, nullptr, _IOFBF, WRITE_BUFFER);
    return 1;
}

// Closes the stream and the descriptor; the errno of the first failure,
// or 0.
int close_stream(OutputFile *o) {
    int failure = 0;
    if (o->file) {
        if (std::fflush(o->file) != 0 && !o->sink->error) failure = EIO;
        if (o->sink->error) failure = o->sink->error;
        std::fclose(o->file);
        o->file = nullptr;
    }
    if (o->sink) {
        if (o->sink->fd >= 0 && close(o->sink->fd) != 0 && !failure && errno != EINTR) failure = errno;
        delete o->sink;
        o->sink = nullptr;
    }
    return failure;
}

void note_removed(const std::vector<std::string> &removed) {
    for (const std::string &path : removed) note_report(message_format(MSG_REMOVED_TEMPORARY, path.c_str()));
}

int open_replace(OutputFile *o, const Plan &plan, Error *error) {
    std::vector<std::string> removed;
    sweep_temporary_outputs(directory_of(plan.target), &removed);
    note_removed(removed);
    int fd = -1;
    cleanup_block();
    const int made = locked_file_create(temporary_output_pattern(plan.target), &fd, &o->temporary);
    if (made) cleanup_add_file(o->temporary);
    cleanup_unblock();
    if (!made) return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, o->path, errno);
    // The file replaced keeps its mode (and, for root, its owner); a new
    // one gets the usual mode.
    if (plan.exists) {
        fchmod(fd, plan.st.st_mode & 07777);
        // Should the owner not take, the file is still written, as the
        // tool's own.
        if (geteuid() == 0 && fchown(fd, plan.st.st_uid, plan.st.st_gid) != 0) errno = 0;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    o->target = plan.target;
    if (!open_stream(o, fd)) {
        const int why = errno;
        output_abandon(o);
        return fail(error, ERROR_SYSTEM, MSG_CANNOT_WRITE, o->path, why);
    }
    return 1;
}

// reopened: fd is a new opening of what path leads to, not a copy of
// standard output.
int open_direct(OutputFile *o, int fd, int reopened, const OutputWhat &what, const std::vector<std::string> &inputs,
                Error *error) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int why = errno;
        close(fd);
        return fail(error, ERROR_SYSTEM, MSG_CANNOT_WRITE, o->path, why);
    }
    const std::string name = output_name(o->path);
    if (!check_terminal(o->path, fd, what, error) || !check_inputs(o->path, st, inputs, error)) {
        close(fd);
        return 0;
    }
    // A regular file reopened through /proc is another's open file (the
    // shell's redirection of standard output to /dev/stdout): added to,
    // never cut.
    if (reopened && S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
    if (!open_stream(o, fd)) {
        const int why = errno;
        close(fd);
        return fail(error, ERROR_SYSTEM, MSG_CANNOT_WRITE, name, why);
    }
    return 1;
}

}  // namespace

int output_check(const std::string &path, const OutputWhat &what, const std::vector<std::string> &inputs,
                 Error *error) {
    if (path == "-") {
        struct stat st;
        if (fstat(STDOUT_FILENO, &st) != 0)
            return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, MSG_STANDARD_OUTPUT, errno);
        return check_terminal(path, STDOUT_FILENO, what, error) && check_inputs(path, st, inputs, error);
    }
    Plan plan;
    if (!plan_output(path, &plan, error)) return 0;
    if (plan.exists && !check_inputs(path, plan.st, inputs, error)) return 0;
    if (plan.kind == OUTPUT_REPLACE && access(directory_of(plan.target).c_str(), W_OK | X_OK) != 0)
        return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, path, errno);
    return 1;
}

int output_open(OutputFile *o, const std::string &path, const OutputWhat &what, const std::vector<std::string> &inputs,
                Error *error) {
    *o = OutputFile();
    o->path = path;
    if (path == "-") {
        o->kind = OUTPUT_DIRECT;
        std::fflush(stdout);
        const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, MSG_STANDARD_OUTPUT, errno);
        return open_direct(o, fd, 0, what, inputs, error);
    }
    Plan plan;
    if (!plan_output(path, &plan, error)) return 0;
    o->kind = plan.kind;
    if (plan.kind == OUTPUT_REPLACE) {
        if (plan.exists && !check_inputs(path, plan.st, inputs, error)) return 0;
        return open_replace(o, plan, error);
    }
    // Opened as it is: never created, never cut (a FIFO waits here for its
    // reader, as it would for a shell's redirection).
    const int fd = open(plan.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(error, ERROR_USAGE, MSG_CANNOT_WRITE, path, errno);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && plan.st.st_ino != st.st_ino) {
        close(fd);
        return error_set(error, ERROR_USAGE, message_format(MSG_OUTPUT_CHANGED, path.c_str()));
    }
    return open_direct(o, fd, 1, what, inputs, error);
}

int output_commit(OutputFile *o, Error *error) {
    const std::string name = output_name(o->path);
    if (o->kind == OUTPUT_DIRECT) {
        const int failure = close_stream(o);
        if (failure) return fail(error, ERROR_SYSTEM, MSG_CANNOT_WRITE, name, failure);
        return 1;
    }
    // Complete on disk before it takes the target's name, and renamed while
    // its lock is held.
    int failure = 0;
    if (std::fflush(o->file) != 0 || o->sink->error) failure = o->sink->error ? o->sink->error : EIO;
    if (!failure && fsync(o->sink->fd) != 0) failure = errno;
    if (!failure && std::rename(o->temporary.c_str(), o->target.c_str()) != 0) failure = errno;
    if (failure) {
        output_abandon(o);
        return fail(error, ERROR_SYSTEM, MSG_CANNOT_WRITE, name, failure);
    }
    cleanup_forget(o->temporary);
    o->temporary.clear();
    close_stream(o);
    return 1;
}

void output_abandon(OutputFile *o) {
    close_stream(o);
    if (!o->temporary.empty()) {
        unlink(o->temporary.c_str());
        cleanup_forget(o->temporary);
        o->temporary.clear();
    }
}

int output_failed(OutputFile *o, Error *error) {
    const int why = o->sink && o->sink->error ? o->sink->error : EIO;
    output_abandon(o);
    return fail(error, ERROR_SYSTEM, MSG_CANNOT_WRITE, output_name(o->path), why);
}

int standard_output_flush(Error *error) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 1;
    const int why = errno ? errno : EIO;
    std::clearerr(stdout);
    return fail(error, ERROR_SYSTEM, MSG_CANNOT_WRITE, MSG_STANDARD_OUTPUT, why);
}

int standard_output_finish(int status) {
    Error error;
    if (!standard_output_flush(&error)) return error_report(error);
    return status;
}

std::string output_name(const std::string &path) { return path == "-" ? MSG_STANDARD_OUTPUT : path; }

int has_extension(const std::string &path, const std::string &extension) {
    if (path.size() < extension.size()) return 0;
    std::string tail = path.substr(path.size() - extension.size());
    for (char &c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == extension;
}
