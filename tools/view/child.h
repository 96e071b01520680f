// Child processes of the viewer: the korvatel commands it runs. Each child
// starts in a process group of its own (so that it and the workers it
// forks stop together, and a Ctrl-C in the terminal reaches the viewer
// alone), with default signal handling, standard input from /dev/null and
// no descriptor of the viewer but its output pipes. Standard error may be
// a pseudo-terminal, so that the command draws its progress bar. A child
// gets SIGTERM when the thread that started it ends (the viewer killed
// outright among the ways), so the thread that starts a child reaps it.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct Child {
    pid_t pid = 0;
    int out_fd = -1;     // standard output, or -1
    int err_fd = -1;     // standard error (a pipe, or a pseudo-terminal's master)
    int cancel_fd = -1;  // a client's socket, or -1: when the client hangs up, the child is stopped
};

struct ChildResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    int signal = 0;   // the signal that stopped it
    std::string out, err;
};

// Starts argv[0] with argv; 1, or 0 with *error set.
int child_start(const std::vector<std::string> &argv, int terminal, Child *child, std::string *error);
// Reads both outputs to their ends, calling on_err with each piece of
// standard error as it comes, then waits for the child. before_wait runs
// just before the child is reaped (so that no one signals a reused pid).
void child_finish(Child *child, ChildResult *result, const std::function<void(const std::string &)> &on_err,
                  const std::function<void()> &before_wait);
// Stops a child and its workers.
void child_kill(pid_t pid);
