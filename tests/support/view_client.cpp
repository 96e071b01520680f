// A raw HTTP client on loopback and the viewer run in the background.
#include "support/view_client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/eventually.h"

namespace {

// Speaks HTTP to the viewer over plain sockets and manages the viewer's process. viewer_start
// forks the program and learns the port and token from the first line it prints; the requests that
// follow are built from those two. request makes a connection, sends the text, collects bytes
// until the server closes or falls silent, and splits the answer. viewer_stop interrupts and reaps
// the process, and the destructor of Viewer calls it too. The last functions read /proc for the
// memory and children of a process.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int connect_loopback(int port) {
    // Close-on-exec keeps a viewer started later from inheriting the socket, which would hold the
    // connection open after this side closes it.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

bool send_text(int fd, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        // send may take only part of the text, so the loop goes on from the bytes already
        // accepted.
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string receive_all(int fd, double seconds, bool *closed) {
    std::string got;
    char buffer[65536];
    if (closed) *closed = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The wait starts afresh after each chunk: seconds bounds the silence, not the whole
        // transfer. Running out of time leaves *closed false.
        if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

bool closed_within(int fd, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    char buffer[65536];
    // Unlike receive_all, this has one deadline for the whole call: left is recomputed after each
    // wait or read, so a server that keeps sending cannot extend it.
    for (double left = seconds; left > 0; left = seconds - seconds_since(start)) {
        pollfd p{fd, POLLIN, 0};
        // The added millisecond rounds up. With 0.0004 s left the timeout would otherwise be 0 and
        // the loop would spin.
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        if (read(fd, buffer, sizeof buffer) <= 0) return true;
    }
    return false;
}

Reply parse_reply(const std::string &response) {
    Reply reply;
    // Text that does not match leaves status at 0, which stands for no answer.
    std::sscanf(response.c_str(), "HTTP/1.1 %d", &reply.status);
    const size_t body = response.find("\r\n\r\n");
    if (body != std::string::npos) {
        // Keeps the line end of the last header, so each header line ends in CRLF. In "HTTP/1.1
        // 200 OK\r\nA: b\r\n\r\nhi" the blank line is found at 21: the headers are the first 23
        // characters and the body starts at 25.
        reply.headers = response.substr(0, body + 2);
        reply.body = response.substr(body + 4);
    }
    return reply;
}

std::string request_text(const std::string &method, const std::string &path, const std::string &host, bool close) {
    std::string text = method + " " + path + " HTTP/1.1\r\n";
    if (!host.empty()) text += "Host: " + host + "\r\n";
    if (close) text += "Connection: close\r\n";
    return text + "Content-Length: 0\r\n\r\n";
}

Reply request(int port, const std::string &host, const std::string &path, const std::string &method) {
    const int fd = connect_loopback(port);
    if (fd < 0) return Reply();
    std::string response;
    // request_text asks for Connection: close by default, so the end of the answer shows as the
    // server closing. A server that keeps the connection open costs 20 s of silence here.
    if (send_text(fd, request_text(method, path, host))) response = receive_all(fd, 20.0);
    close(fd);
    return parse_reply(response);
}

std::string Viewer::host() const { return "127.0.0.1:" + std::to_string(port); }
std::string Viewer::at(const std::string &route) const { return "/" + token + "/" + route; }
// Harmless after an explicit viewer_stop, which leaves pid at 0.
Viewer::~Viewer() { viewer_stop(this); }

int viewer_start(const std::string &program, const std::vector<std::string> &args, const std::string &tmp,
                 const std::vector<std::pair<std::string, std::string>> &env, const std::string &err, Viewer *v) {
    int out[2];
    if (pipe(out) != 0) return 0;
    v->tmp = tmp;
    v->pid = fork();
    if (v->pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        if (!err.empty()) {
            const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) dup2(fd, 2);
        }
        setenv("TMPDIR", tmp.c_str(), 1);
        // Applied after TMPDIR, so an entry of env can replace it.
        for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        // Two workers a build, however many processors: the tests run side by side.
        std::vector<std::string> copy = {program, "view", "--jobs=2"};
        copy.insert(copy.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // With the parent's write end closed, a viewer that exits before printing its line gives end
    // of file below instead of a full wait.
    close(out[1]);
    v->out_fd = out[0];
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
        pollfd p{v->out_fd, POLLIN, 0};
        // Reads one byte at a time so that nothing past the newline is taken from the pipe. On
        // failure v->pid stays set, so the destructor still stops the process.
        if (poll(&p, 1, 20000) <= 0 || read(v->out_fd, &c, 1) != 1) return 0;
        line += c;
    }
    char token[128];
    if (std::sscanf(line.c_str(), "korvatel view: http://127.0.0.1:%d/%127[0-9a-f]/", &v->port, token) != 2) return 0;
    v->token = token;
    return 1;
}

int viewer_stop(Viewer *v) {
    // Also guards the kill below: a pid of 0 would signal the test's own process group.
    if (!v->pid) return -1;
    kill(v->pid, SIGINT);
    int status = 0;
    if (!eventually(60.0, [&] { return waitpid(v->pid, &status, WNOHANG) != 0; })) {
        kill(v->pid, SIGKILL);
        waitpid(v->pid, &status, 0);
        // As a wait status, -1 does not count as a normal exit, so the function returns -1 even if
        // the process exited just before the kill.
        status = -1;
    }
    v->pid = 0;
    close(v->out_fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string viewer_state(const Viewer &v) { return request(v.port, v.host(), v.at("state")).body; }

bool wait_for_phase(const Viewer &v, const std::string &phase) {
    // Matches the exact bytes of the state's JSON, with no space after the colon. Each try is a
    // new request.
    return eventually(60.0, [&] { return viewer_state(v).find("\"phase\":\"" + phase + "\"") != std::string::npos; });
}

long status_kib(pid_t pid, const char *field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string name;
    long value = -1;
    while (in >> name)
        if (name == std::string(field) + ":" && in >> value) return value;
    return -1;
}

std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> found;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(tasks.c_str());
    if (!d) return found;
    while (dirent *e = readdir(d)) {
        // Each thread lists only the children it created, hence the walk over all tasks. The
        // entries "." and ".." have no children file and add nothing.
        std::ifstream in(tasks + "/" + e->d_name + "/children");
        for (pid_t child; in >> child;) found.push_back(child);
    }
    closedir(d);
    return found;
}
