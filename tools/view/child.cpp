// Starting, reading and stopping the commands the viewer runs.
#include "view/child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

// The master and the slave of a new pseudo-terminal; 1, or 0.
int open_terminal(int *master, int *slave) {
    *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*master < 0) return 0;
    char name[128];
    // ptsname_r fills the local buffer where ptsname would use storage shared by the whole
    // process, so threads starting commands at the same moment can't mix up their terminals'
    // names.
    if (grantpt(*master) != 0 || unlockpt(*master) != 0 || ptsname_r(*master, name, sizeof name) != 0 ||
        (*slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
        close(*master);
        return 0;
    }
    return 1;
}

}  // namespace

int child_start(const std::vector<std::string> &argv, int terminal, Child *child, std::string *error) {
    int out[2] = {-1, -1}, err[2] = {-1, -1}, started[2] = {-1, -1};
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // If a terminal is wanted but can't be opened, the last condition falls through to a plain
    // pipe: the command still runs, only without a terminal on standard error.
    if (null < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(started, O_CLOEXEC) != 0 ||
        (!(terminal && open_terminal(&err[0], &err[1])) && pipe2(err, O_CLOEXEC) != 0)) {
        *error = std::strerror(errno);
        for (int fd : {null, out[0], out[1], started[0], started[1]})
            if (fd >= 0) close(fd);
        return 0;
    }
    // Built before the fork because allocating in the child could wait forever on a heap lock that
    // another thread held. The pointers borrow from argv, which must stay unchanged until the
    // exec.
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    child->pid = fork();
    if (child->pid == 0) {
        // Only what is safe in the child of a process with threads, up to
        // the exec. The child stops when the viewer goes, however it goes;
        // checked after asking, since the viewer may have gone before.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        // child_kill signals this group. The parent's read of the started pipe returns only after
        // the exec or the child's exit, so the group exists by the time child_start hands out the
        // pid.
        setpgid(0, 0);
        // Ignored signals and the blocked mask both survive an exec, so without these resets a
        // command could be deaf to the SIGTERM of child_kill.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaction(s, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // dup2's copies don't carry close-on-exec, so 0, 1 and 2 stay open across the exec while
        // the originals close.
        if (dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
        // Marks the descriptors instead of closing them: started[1] must still work if execv
        // fails.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execv(args[0], args.data());
        const int why = errno;
        if (write(started[1], &why, sizeof why) < 0) {
        }
        _exit(127);
    }
    const int forked = child->pid > 0 ? 0 : errno;
    // The parent has to drop its write ends, or the reads of started, out and err would never see
    // an end.
    for (int fd : {null, out[1], err[1], started[1]}) close(fd);
    // The exec's failure comes through the pipe; its end, when the exec closes it.
    int failed = forked;
    // A successful exec gives a read of 0 bytes, which leaves failed at 0; a failed one delivers
    // its errno.
    while (!forked && read(started[0], &failed, sizeof failed) < 0 && errno == EINTR) {
    }
    close(started[0]);
    if (failed) {
        if (!forked) waitpid(child->pid, nullptr, 0);
        close(out[0]);
        close(err[0]);
        child->pid = 0;
        *error = std::strerror(failed);
        return 0;
    }
    child->out_fd = out[0];
    child->err_fd = err[0];
    return 1;
}

void child_finish(Child *child, ChildResult *result, const std::function<void(const std::string &)> &on_err,
                  const std::function<void()> &before_wait) {
    int *fds[2] = {&child->out_fd, &child->err_fd};
    char buffer[8192];
    // Both outputs are polled together, since draining one first could leave the child blocked on
    // the other once its pipe is full.
    while (child->out_fd >= 0 || child->err_fd >= 0) {
        pollfd p[3];
        int n = 0;
        int which[2];
        for (int k = 0; k < 2; k++)
            if (*fds[k] >= 0) {
                p[n] = {*fds[k], POLLIN, 0};
                which[n++] = k;
            }
        // The client's socket comes after the open outputs and is counted only when there is one.
        // Asking for POLLRDHUP alone keeps unread client bytes from waking the loop.
        p[n] = {child->cancel_fd, POLLRDHUP, 0};
        if (poll(p, static_cast<nfds_t>(n + (child->cancel_fd >= 0)), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (child->cancel_fd >= 0 && p[n].revents) {
            child_kill(child->pid);
            // Forgotten after one signal, or the hung-up socket would make every later poll return
            // at once. Reading goes on until the outputs end.
            child->cancel_fd = -1;
        }
        for (int i = 0; i < n; i++) {
            if (!p[i].revents) continue;
            int *fd = fds[which[i]];
            ssize_t got = read(*fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {  // the end, or EIO from a terminal whose last writer closed it
                close(*fd);
                *fd = -1;
                continue;
            }
            std::string piece(buffer, static_cast<size_t>(got));
            if (which[i] == 0) {
                result->out += piece;
            } else {
                result->err += piece;
                if (on_err) on_err(piece);
            }
        }
    }
    for (int *fd : fds)
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    if (before_wait) before_wait();
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    child->pid = 0;
    // An exit with 2 gives status 2 and signal 0; death by SIGTERM gives status -1 and signal 15.
    result->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void child_kill(pid_t pid) {
    // The negative pid addresses the whole group. The test matters because kill with 0 would
    // signal the viewer's own group; the builder sets build_pid to 0 when no command runs.
    if (pid > 0) kill(-pid, SIGTERM);
}
