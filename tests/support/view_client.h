// korvatel view run in the background and spoken to over loopback byte
// for byte, as a browser or a hostile client would: for the viewer's tests
// and its soak. Nothing here needs GoogleTest.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct Reply {
    int status = 0;  // 0: no answer
    std::string headers, body;
};

// A connection to 127.0.0.1:port, or -1.
int connect_loopback(int port);
// Sends all of text; false once the server has stopped taking it (no SIGPIPE).
bool send_text(int fd, const std::string &text);
// What comes until the server closes the connection (or resets it), or
// until nothing more comes for seconds; *closed says which.
std::string receive_all(int fd, double seconds, bool *closed = nullptr);
// Whether the server has closed the connection, waiting at most seconds:
// what it sent before is read and dropped.
bool closed_within(int fd, double seconds);
Reply parse_reply(const std::string &response);
// A request's head, with the Host given (none when empty).
std::string request_text(const std::string &method, const std::string &path, const std::string &host,
                         bool close = true);
// One request on a fresh connection, its answer read to the end.
Reply request(int port, const std::string &host, const std::string &path, const std::string &method = "GET");

struct Viewer {
    pid_t pid = 0;
    int port = 0;
    std::string token, tmp;
    int out_fd = -1;
    std::string host() const;                        // 127.0.0.1:PORT
    std::string at(const std::string &route) const;  // /TOKEN/route
    ~Viewer();
};

// Starts program view --jobs=2 args... with TMPDIR=tmp and env added to
// its environment, its standard error to err (the test's own when empty),
// and reads the page's address from its first line; 1, or 0.
int viewer_start(const std::string &program, const std::vector<std::string> &args, const std::string &tmp,
                 const std::vector<std::pair<std::string, std::string>> &env, const std::string &err, Viewer *v);
// Ctrl-C, and the exit status (-1 when it had to be killed).
int viewer_stop(Viewer *v);
std::string viewer_state(const Viewer &v);
bool wait_for_phase(const Viewer &v, const std::string &phase);

// A line of /proc/PID/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
long status_kib(pid_t pid, const char *field);
// The child processes of pid, those of every thread of it.
std::vector<pid_t> children_of(pid_t pid);
