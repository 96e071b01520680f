// The viewer's sockets, ahead of the HTTP library: the listening socket on
// 127.0.0.1, the connections accepted from it, and each request's head and
// body read without blocking and within fixed bounds before the library
// sees a byte of them. The library is linked compiled, its own limits
// fixed inside it (and it counts no headers), so nothing reaches it that
// these bounds have not passed. A request that passes goes to a thread of
// the request pool, or, for a stream of pushes, to one of the streams' own
// threads, so that open pages never starve the requests. One that does not
// is answered (408, 411, 413, 414, 431, 503) and closed. The gate knows
// nothing of HTTP beyond the framing of a request.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

struct GateLimits {
    size_t request_line = 8192;   // the request line, its line end counted
    size_t header_line = 8192;    // each header line
    size_t header_bytes = 16384;  // all header lines after the request line
    int header_count = 64;
    size_t body = 65536;    // the most Content-Length may say
    int connections = 128;  // open at once, streams among them
    int workers = 8;        // threads of the request pool
    int streams = 32;       // threads of the streams' pool: open streams at most
    int head_ms = 10000;    // for a request's head and body to arrive once awaited
    int idle_ms = 5000;     // for the first byte of the next request on a kept connection
    int write_ms = 5000;    // without progress in writing a response
    int requests = 100;     // on one connection
};

// The limits korvatel view runs with; KORVATEL_TEST_VIEW_TIMEOUT_MS in the
// environment sets every waiting time to that many milliseconds, so that
// tests of idle and slow clients need not wait for long.
GateLimits gate_limits();

// One client's connection while a request of it is served.
struct GateConnection {
    int fd = -1;
    std::string bytes;   // read and not yet served: the request, then anything sent after it
    size_t request = 0;  // the request's length (head and body) at the start of bytes
    int last = 0;        // the connection closes after this request
    int served = 0;      // requests answered on it before this one
};

// The request's target ("/TOKEN/events?x"): whether it asks for a stream.
using GateIsStream = std::function<int(const std::string &target)>;
// Serves the request at the start of c->bytes; 1 when the connection may
// carry another.
using GateServe = std::function<int(GateConnection *c)>;

struct Gate;

// Binds 127.0.0.1:port (0: any free port) and listens; the gate with
// *bound set, or null with errno set.
Gate *gate_bind(int port, const GateLimits &limits, int *bound);
int gate_listening_socket(const Gate *g);
// Accepts and reads until gate_stop, serving in its pools' threads;
// returns once every thread has ended.
void gate_run(Gate *g, const GateIsStream &is_stream, const GateServe &serve);
void gate_stop(Gate *g);  // from another thread
void gate_free(Gate *g);

// Writes all of data to the client; 1, or 0 when it went away or took
// nothing for the write time.
int gate_write(const Gate *g, const GateConnection *c, const char *data, size_t size);
// Whether the client is still there and takes bytes within the write time.
int gate_writable(const Gate *g, const GateConnection *c);
