// Accepting connections and reading each request within its bounds, one
// thread polling them all, then handing each whole request to a pool.
#include "view/gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "view/messages.h"

namespace {

// Connections the system holds before they are accepted: a flood of them
// past this makes a new one wait for its SYN to be sent again.
constexpr int BACKLOG = SOMAXCONN;
constexpr size_t READ_CHUNK = 16384;
// After a refusal the client's input is read and dropped for a while
// before the socket closes, so that the answer reaches a client that is
// still sending instead of being cut off by a reset.
constexpr int LINGER_MS = 1000;
constexpr size_t LINGER_BYTES = size_t{1} << 20;
// Besides making progress within the write time, a response keeps to
// this pace, so that a client reading a byte at a time holds a thread of
// the pool only so long.
constexpr int64_t WRITE_BYTES_PER_MS = 1024;
// After the file descriptors ran out, the time before accepting again.
constexpr int ACCEPT_PAUSE_MS = 100;
constexpr size_t CONTENT_LENGTH_DIGITS = 18;  // more would pass any limit

// Why a request is refused.
enum Refused { LATE, NO_LENGTH, MALFORMED, BODY_TOO_LARGE, LINE_TOO_LONG, HEADERS_TOO_LARGE, BUSY, STREAMS_FULL };

struct Pool {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<GateConnection *> queue;
    int size = 0;
    int busy = 0;  // threads serving a connection
    int stopping = 0;
    int keeps = 0;  // its connections may carry another request
    std::vector<std::thread> threads;
};

// A connection in the gate's hands: awaiting a whole request, or refused
// and being drained.
struct Pending {
    GateConnection *c;
    int64_t deadline;  // steady clock, ms
    int started;       // its request's time runs: from the accept, or on a kept connection from its first byte
    int refused = 0;
    size_t drained = 0;
};

// Where the bytes of a request stand.
struct Framing {
    int refused = -1;   // a Refused, or -1
    size_t length = 0;  // of head and body, once they are all there
    std::string target;
};

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct Gate {
    GateLimits limits;
    int listen_fd = -1;
    int wake_fd = -1;  // an eventfd: a stop, or connections handed back
    std::atomic<int> stopping{0};
    std::atomic<int> open{0};  // connections, in the gate's hands or the pools'
    Pool requests, streams;
    std::mutex back_lock;
    std::vector<GateConnection *> back;  // kept connections the pools handed back
};

namespace {

int same_name(const std::string &line, size_t length, const char *name) {
    const size_t n = std::strlen(name);
    if (length < n + 1 || line[n] != ':') return 0;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return 0;
    return 1;
}

// The value of a Content-Length line, or -1 when it is not one number.
int64_t content_length(const std::string &line) {
    size_t at = line.find(':') + 1, end = line.size();
    while (at < end && (line[at] == ' ' || line[at] == '\t')) at++;
    while (end > at &&
           (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r' || line[end - 1] == '\n'))
        end--;
    if (end - at > CONTENT_LENGTH_DIGITS) return INT64_MAX;
    if (at == end) return -1;
    int64_t value = 0;
    for (size_t i = at; i < end; i++) {
        if (line[i] < '0' || line[i] > '9') return -1;
        value = value * 10 + (line[i] - '0');
    }
    return value;
}

// The request line, the header lines to the empty one, and the body its
// Content-Length gives, as the library reads them (lines end in CRLF, the
// head at the first empty line). Every limit holds of what has come so
// far, so that no more than the limits' worth is ever kept.
Framing frame(const std::string &b, const GateLimits &l) {
    Framing f;
    size_t end = b.find('\n');
    if (end == std::string::npos ? b.size() >= l.request_line : end + 1 > l.request_line) {
        f.refused = LINE_TOO_LONG;
        return f;
    }
    if (end == std::string::npos) return f;
    const size_t space = b.find(' ');
    if (space < end) f.target = b.substr(space + 1, b.find(' ', space + 1) - space - 1);
    size_t bytes = 0;
    int count = 0;
    int64_t body = 0;
    for (size_t at = end + 1;;) {
        const size_t next = b.find('\n', at);
        const size_t length = (next == std::string::npos ? b.size() : next + 1) - at;
        if (next != std::string::npos && length == 2 && b[at] == '\r') {
            if (body > static_cast<int64_t>(l.body)) f.refused = BODY_TOO_LARGE;
            if (f.refused < 0 && b.size() >= next + 1 + static_cast<size_t>(body))
                f.length = next + 1 + static_cast<size_t>(body);
            return f;
        }
        // A line still coming passes its limit once it reaches it: its end is yet to come.
        const size_t coming = next == std::string::npos;
        bytes += length;
        count += !coming;
        if (length + coming > l.header_line || bytes + coming > l.header_bytes || count > l.header_count) {
            f.refused = HEADERS_TOO_LARGE;
            return f;
        }
        if (next == std::string::npos) return f;
        const std::string line = b.substr(at, length);
        if (same_name(line, length, "transfer-encoding")) {
            f.refused = NO_LENGTH;
            return f;
        }
        if (same_name(line, length, "content-length")) {
            const int64_t value = content_length(line);
            if (value < 0 || (body > 0 && value != body)) {
                f.refused = MALFORMED;
                return f;
            }
            body = value;
        }
        at = next + 1;
    }
}

void close_connection(Gate *g, GateConnection *c) {
    close(c->fd);
    delete c;
    g->open--;
}

// The status of each refusal, in the order of Refused.
// clang-format off
const struct {
    int status;
    const char *reason;
} REFUSALS[] = {
    {408, "Request Timeout"},
    {411, "Length Required"},
    {400, "Bad Request"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {431, "Request Header Fields Too Large"},
    {503, "Service Unavailable"},
    {503, "Service Unavailable"},
};
// clang-format on
static_assert(sizeof REFUSALS / sizeof REFUSALS[0] == STREAMS_FULL + 1, "a status for every refusal");

// What a refusal says, with the limit it passed.
std::string refusal_text(const GateLimits &l, Refused why) {
    char text[256];
    switch (why) {
        case LATE: std::snprintf(text, sizeof text, view_text::REFUSE_TIMEOUT, l.head_ms); break;
        case NO_LENGTH: return view_text::REFUSE_LENGTH;
        case MALFORMED: return view_text::REFUSE_MALFORMED;
        case BODY_TOO_LARGE: std::snprintf(text, sizeof text, view_text::REFUSE_BODY, l.body); break;
        case LINE_TOO_LONG: std::snprintf(text, sizeof text, view_text::REFUSE_LINE, l.request_line); break;
        case HEADERS_TOO_LARGE:
            std::snprintf(text, sizeof text, view_text::REFUSE_HEADERS, l.header_count, l.header_line, l.header_bytes);
            break;
        case BUSY: std::snprintf(text, sizeof text, view_text::REFUSE_BUSY, l.connections); break;
        case STREAMS_FULL: std::snprintf(text, sizeof text, view_text::REFUSE_STREAMS, l.streams); break;
    }
    return text;
}

// A refusal as the client gets it.
std::string refusal(const GateLimits &l, Refused why) {
    const std::string text = refusal_text(l, why) + "\n";
    char head[256];
    std::snprintf(head, sizeof head,
                  "HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n"
                  "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n\r\n",
                  REFUSALS[why].status, REFUSALS[why].reason, text.size());
    return head + text;
}

// Answers, stops sending and drains the client's input until the
// lingering ends: the socket is new or idle, so the answer fits in it.
void refuse(Gate *g, Pending *p, Refused why) {
    const std::string answer = refusal(g->limits, why);
    if (send(p->c->fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
    }
    shutdown(p->c->fd, SHUT_WR);
    std::string().swap(p->c->bytes);
    p->refused = 1;
    p->deadline = now_ms() + LINGER_MS;
}

// Hands a whole request to its pool; 0 when the streams' pool is full.
int dispatch(Gate *g, GateConnection *c, int stream) {
    Pool *pool = stream ? &g->streams : &g->requests;
    std::lock_guard<std::mutex> hold(pool->lock);
    if (stream && pool->busy + static_cast<int>(pool->queue.size()) >= pool->size) return 0;
    c->last = stream || c->served + 1 >= g->limits.requests;
    pool->queue.push_back(c);
    pool->wake.notify_one();
    return 1;
}

// What the bytes of a connection make now: 1 while it stays in the
// gate's hands, 0 once it went to a pool or closed.
int advance(Gate *g, Pending *p, const GateIsStream &is_stream) {
    std::string &b = p->c->bytes;
    // Empty lines before a request are to be ignored.
    const size_t first = b.find_first_not_of("\r\n");
    b.erase(0, first == std::string::npos ? b.size() : first);
    if (b.empty()) return 1;
    if (!p->started) {
        p->started = 1;
        p->deadline = now_ms() + g->limits.head_ms;
    }
    const Framing f = frame(b, g->limits);
    if (f.refused >= 0) {
        refuse(g, p, static_cast<Refused>(f.refused));
        return 1;
    }
    if (!f.length) return 1;
    p->c->request = f.length;
    if (!dispatch(g, p->c, is_stream(f.target))) {
        refuse(g, p, STREAMS_FULL);
        return 1;
    }
    return 0;
}

// Reads what a connection has sent; as advance.
int take_input(Gate *g, Pending *p, const GateIsStream &is_stream) {
    char buffer[READ_CHUNK];
    const ssize_t got = recv(p->c->fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 1;
    if (got <= 0 || (p->refused && (p->drained += static_cast<size_t>(got)) > LINGER_BYTES)) {
        close_connection(g, p->c);
        return 0;
    }
    if (p->refused) return 1;
    p->c->bytes.append(buffer, static_cast<size_t>(got));
    return advance(g, p, is_stream);
}

// How much a connection in the gate's hands is worth keeping when room
// is wanted: a refused one least, then one kept idle after a request, one
// that has sent nothing, and most one with a request under way (bytes of
// it read, or waiting to be read: a client that has just connected and
// sent its request is not taken for an idle one in a flood of them).
int worth(const Pending &p) {
    if (p.refused) return 0;
    if (!p.started) return 1;
    int waiting = 0;
    if (p.c->bytes.empty() && (ioctl(p.c->fd, FIONREAD, &waiting) != 0 || waiting == 0)) return 2;
    return 3;
}

// Makes room for a new connection by closing the one in the gate's hands
// least worth keeping, the longest awaited among equals; 0 when there is
// none.
int evict(Gate *g, std::vector<Pending> *pending) {
    if (pending->empty()) return 0;
    auto worst = pending->begin();
    int least = worth(*worst);
    for (auto p = pending->begin() + 1; p != pending->end() && least > 0; ++p) {
        const int w = worth(*p);
        if (w < least || (w == least && p->deadline < worst->deadline)) {
            worst = p;
            least = w;
        }
    }
    close_connection(g, worst->c);
    pending->erase(worst);
    return 1;
}

// Accepts every connection waiting; 0 when the descriptors ran out.
int accept_all(Gate *g, std::vector<Pending> *pending) {
    for (;;) {
        const int fd = accept4(g->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (g->open >= g->limits.connections && !evict(g, pending)) {
            const std::string answer = refusal(g->limits, BUSY);
            if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
            }
            close(fd);
            continue;
        }
        g->open++;
        auto *c = new GateConnection;
        c->fd = fd;
        pending->push_back({c, now_ms() + g->limits.head_ms, 1});
    }
}

// The connections the pools kept, back in the gate's hands; any bytes
// they hold already (a request sent ahead) are framed at once.
void take_back(Gate *g, std::vector<Pending> *pending, const GateIsStream &is_stream) {
    std::vector<GateConnection *> back;
    {
        std::lock_guard<std::mutex> hold(g->back_lock);
        back.swap(g->back);
    }
    for (GateConnection *c : back) {
        Pending p{c, now_ms() + g->limits.idle_ms, 0};
        if (advance(g, &p, is_stream)) pending->push_back(p);
    }
}

// Closes the connections whose time ran out: one that had begun a
// request is told so first.
void expire(Gate *g, std::vector<Pending> *pending) {
    const int64_t now = now_ms();
    for (size_t i = 0; i < pending->size();) {
        Pending &p = (*pending)[i];
        if (p.deadline > now) {
            i++;
        } else if (!p.refused && p.started) {
            refuse(g, &p, LATE);
            i++;
        } else {
            close_connection(g, p.c);
            pending->erase(pending->begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void pool_main(Gate *g, Pool *pool, const GateServe &serve) {
    for (;;) {
        GateConnection *c = nullptr;
        {
            std::unique_lock<std::mutex> hold(pool->lock);
            pool->wake.wait(hold, [pool] { return pool->stopping || !pool->queue.empty(); });
            if (pool->stopping) return;
            c = pool->queue.front();
            pool->queue.pop_front();
            pool->busy++;
        }
        const int keep = serve(c) && !c->last && !g->stopping;
        {
            std::lock_guard<std::mutex> hold(pool->lock);
            pool->busy--;
        }
        c->bytes.erase(0, c->request);
        c->request = 0;
        c->served++;
        if (!keep) {
            close_connection(g, c);
            continue;
        }
        std::lock_guard<std::mutex> hold(g->back_lock);
        g->back.push_back(c);
        const uint64_t one = 1;
        if (write(g->wake_fd, &one, sizeof one) < 0) {
        }
    }
}

void pool_start(Gate *g, Pool *pool, int size, const GateServe &serve) {
    pool->size = size;
    for (int i = 0; i < size; i++) pool->threads.emplace_back(pool_main, g, pool, std::cref(serve));
}

void pool_stop(Gate *g, Pool *pool) {
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->stopping = 1;
        pool->wake.notify_all();
    }
    for (std::thread &t : pool->threads) t.join();
    pool->threads.clear();
    for (GateConnection *c : pool->queue) close_connection(g, c);
    pool->queue.clear();
}

}  // namespace

GateLimits gate_limits() {
    GateLimits l;
    if (const char *ms = std::getenv("KORVATEL_TEST_VIEW_TIMEOUT_MS")) {
        const int value = std::atoi(ms);
        if (value > 0) l.head_ms = l.idle_ms = l.write_ms = value;
    }
    return l;
}

Gate *gate_bind(int port, const GateLimits &limits, int *bound) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, BACKLOG) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        const int why = errno;
        close(fd);
        if (wake >= 0) close(wake);
        errno = why;
        return nullptr;
    }
    auto *g = new Gate;
    g->limits = limits;
    g->listen_fd = fd;
    g->wake_fd = wake;
    *bound = ntohs(address.sin_port);
    return g;
}

int gate_listening_socket(const Gate *g) { return g->listen_fd; }

void gate_run(Gate *g, const GateIsStream &is_stream, const GateServe &serve) {
    pool_start(g, &g->requests, g->limits.workers, serve);
    pool_start(g, &g->streams, g->limits.streams, serve);
    std::vector<Pending> pending;
    std::vector<pollfd> fds;
    int64_t accept_again = 0;
    while (!g->stopping) {
        take_back(g, &pending, is_stream);
        expire(g, &pending);
        const int64_t now = now_ms();
        int64_t wait = accept_again > now ? accept_again - now : -1;
        for (const Pending &p : pending) wait = wait < 0 ? p.deadline - now : std::min(wait, p.deadline - now);
        fds.assign({{g->wake_fd, POLLIN, 0}, {accept_again > now ? -1 : g->listen_fd, POLLIN, 0}});
        for (const Pending &p : pending) fds.push_back({p.c->fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), wait < 0 ? -1 : static_cast<int>(std::max<int64_t>(wait, 0) + 1)) < 0 &&
            errno != EINTR)
            break;
        uint64_t count;
        if (fds[0].revents && read(g->wake_fd, &count, sizeof count) < 0) {
        }
        // The connections polled, before any is added or removed.
        const size_t polled = fds.size() - 2;
        std::vector<Pending> kept;
        for (size_t i = 0; i < polled; i++)
            if (!fds[i + 2].revents || take_input(g, &pending[i], is_stream)) kept.push_back(pending[i]);
        pending.swap(kept);
        if (fds[1].revents && !accept_all(g, &pending)) accept_again = now_ms() + ACCEPT_PAUSE_MS;
    }
    for (const Pending &p : pending) close_connection(g, p.c);
    pool_stop(g, &g->requests);
    pool_stop(g, &g->streams);
    for (GateConnection *c : g->back) close_connection(g, c);
    g->back.clear();
}

void gate_stop(Gate *g) {
    g->stopping = 1;
    const uint64_t one = 1;
    if (write(g->wake_fd, &one, sizeof one) < 0) {
    }
}

void gate_free(Gate *g) {
    close(g->listen_fd);
    close(g->wake_fd);
    delete g;
}

int gate_write(const Gate *g, const GateConnection *c, const char *data, size_t size) {
    const int64_t deadline = now_ms() + g->limits.write_ms + static_cast<int64_t>(size) / WRITE_BYTES_PER_MS;
    for (size_t done = 0; done < size;) {
        const ssize_t n = send(c->fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return 0;
        const int64_t left = deadline - now_ms();
        if (left <= 0) return 0;
        pollfd p{c->fd, POLLOUT, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(g->limits.write_ms, left)));
        if (ready == 0 || (ready < 0 && errno != EINTR) || (p.revents & (POLLERR | POLLHUP))) return 0;
    }
    return 1;
}

int gate_writable(const Gate *g, const GateConnection *c) {
    pollfd p{c->fd, POLLOUT | POLLRDHUP, 0};
    return poll(&p, 1, g->limits.write_ms) > 0 && (p.revents & POLLOUT) &&
           !(p.revents & (POLLERR | POLLHUP | POLLRDHUP));
}
