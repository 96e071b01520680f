// Soak of korvatel view's server under hostile clients, on loopback only:
// 16 threads open connections side by side, each doing one thing of the
// table below (requests too large, silence, a byte at a time, requests
// cut short, garbage, wrong tokens, streams and downloads dropped, crowds
// of idle connections past the server's cap, pipelined and plain
// requests), until the number of connections asked for (3,000) or the
// time (60 s) is reached. Meanwhile a probe asks for
// the state every 50 ms. The verdict: every probe and every request that
// should be answered was, with the status it should have; the server's
// memory ends within 50 MB of where it began; its open descriptors come
// back to their number once its (shortened) waiting times have passed;
// Ctrl-C ends it with status 0, leaving nothing in its TMPDIR. A program
// to run, not a unit test:
//   build/tests/soak/korvatel_view_soak [connections] [seconds]
// The memory verdict wants a release build (or, under AddressSanitizer,
// ASAN_OPTIONS=quarantine_size_mb=0): the sanitizer keeps freed memory.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/shared_models.h"
#include "support/view_client.h"

namespace {

constexpr int THREADS = 16;
constexpr int PROBE_MS = 50;
constexpr long MEMORY_SLACK_KIB = 50 * 1024;
constexpr const char *WAIT_MS = "300";  // the server's waiting times in the soak

struct Client {
    const Viewer *v;
    std::mt19937 *random;
    int pick(int lo, int hi) const { return std::uniform_int_distribution<int>(lo, hi)(*random); }
};

// Sends head, then filler until the server answers or stops reading; its
// status (0: none).
int flood(int fd, const std::string &head, const std::string &filler) {
    std::string chunk;
    while (chunk.size() < 65536) chunk += filler;
    send_text(fd, head);
    for (int i = 0; i < 1024; i++) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (poll(&p, 1, 20000) <= 0 || (p.revents & POLLIN)) break;
        if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) break;
    }
    return parse_reply(receive_all(fd, 20.0)).status;
}

std::string get(const Client &c, const std::string &route, bool close = true) {
    return request_text("GET", c.v->at(route), c.v->host(), close);
}

// Each returns whether the server did what it should; fd is a fresh
// connection, closed after.
// clang-format off
const struct Behaviour {
    const char *name;
    std::function<bool(const Client &, int fd)> run;
} BEHAVIOURS[] = {
    {"a request line without an end", [](const Client &, int fd) { return flood(fd, "GET /", "a") == 414; }},
    {"8000-byte header lines", [](const Client &c, int fd) {
         return flood(fd, "GET / HTTP/1.1\r\n", "X-" + std::to_string(c.pick(0, 9)) + ": " + std::string(7990, 'a') +
                      "\r\n") == 431;
     }},
    {"many header lines", [](const Client &, int fd) { return flood(fd, "GET / HTTP/1.1\r\n", "X: y\r\n") == 431; }},
    {"a large body", [](const Client &c, int fd) {
         return flood(fd, "POST " + c.v->at("settings") + " HTTP/1.1\r\nContent-Length: 9999999999\r\n\r\n", "a") == 413;
     }},
    {"a body of chunks", [](const Client &, int fd) {
         return flood(fd, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "4\r\nabcd\r\n") == 411;
     }},
    {"silence until cut off", [](const Client &, int fd) { return closed_within(fd, 30.0); }},
    {"a byte at a time until cut off", [](const Client &c, int fd) {
         for (int i = 0; i < 1000; i++)
             if (!send_text(fd, "G") || closed_within(fd, c.pick(5, 60) / 1000.0)) return true;
         return false;
     }},
    {"a request cut short", [](const Client &c, int fd) {
         const std::string r = get(c, "state");
         send_text(fd, r.substr(0, static_cast<size_t>(c.pick(1, static_cast<int>(r.size()) - 1))));
         return true;
     }},
    {"a reset in the middle", [](const Client &c, int fd) {
         send_text(fd, get(c, "mesh").substr(0, 10));
         const linger hard{1, 0};
         setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
         return true;
     }},
    {"garbage", [](const Client &c, int fd) {
         std::string bytes(static_cast<size_t>(c.pick(1, 20000)), '\0');
         for (char &b : bytes) b = static_cast<char>(c.pick(0, 255));
         send_text(fd, bytes + "\r\n\r\n");
         receive_all(fd, 2.0);
         return true;
     }},
    {"a wrong token", [](const Client &c, int fd) {
         send_text(fd, request_text("GET", "/0123456789abcdef0123456789abcdef/state", c.v->host()));
         return parse_reply(receive_all(fd, 20.0)).status == 403;
     }},
    {"a wrong host", [](const Client &c, int fd) {
         send_text(fd, request_text("GET", c.v->at("state"), "attacker.example:" + std::to_string(c.v->port)));
         return parse_reply(receive_all(fd, 20.0)).status == 403;
     }},
    {"a stream dropped", [](const Client &c, int fd) {
         send_text(fd, get(c, "events"));
         char buffer[4096];
         pollfd p{fd, POLLIN, 0};
         // A full pool of streams answers 503, which is right too.
         return poll(&p, 1, 20000) > 0 && read(fd, buffer, sizeof buffer) > 0;
     }},
    {"a download dropped", [](const Client &c, int fd) {
         send_text(fd, get(c, "download?format=stl&resolution=" + std::to_string(c.pick(8, 48))));
         pollfd p{fd, POLLIN, 0};
         poll(&p, 1, c.pick(0, 200));
         return true;
     }},
    {"a mesh not read", [](const Client &c, int fd) {
         send_text(fd, get(c, "mesh"));
         pollfd p{fd, POLLIN, 0};
         poll(&p, 1, c.pick(0, 100));
         return true;
     }},
    {"a crowd of idle connections", [](const Client &c, int) {
         std::vector<int> crowd;
         for (int i = c.pick(50, 200); i > 0; i--) crowd.push_back(connect_loopback(c.v->port));
         bool cut = true;
         for (int fd : crowd) {
             cut = cut && fd >= 0 && closed_within(fd, 30.0);
             if (fd >= 0) close(fd);
         }
         return cut;
     }},
    {"pipelined requests", [](const Client &c, int fd) {
         send_text(fd, get(c, "state", false) + get(c, "assets/view.css", false) + get(c, "state"));
         const std::string all = receive_all(fd, 20.0);
         size_t answers = 0;
         for (size_t at = all.find("HTTP/1.1 200 "); at != std::string::npos; at = all.find("HTTP/1.1 200 ", at + 1))
             answers++;
         return answers == 3;
     }},
    {"a request", [](const Client &c, int fd) {
         const char *routes[] = {"state", "mesh", "", "assets/view.js"};
         send_text(fd, get(c, routes[c.pick(0, 3)]));
         return parse_reply(receive_all(fd, 20.0)).status == 200;
     }},
};
// clang-format on
constexpr int BEHAVIOUR_COUNT = sizeof BEHAVIOURS / sizeof BEHAVIOURS[0];

int descriptors(pid_t pid) {
    int count = 0;
    if (DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (readdir(d)) count++;
        closedir(d);
    }
    return count - 2;
}

}  // namespace

int main(int argc, char **argv) {
    const long connections = argc > 1 ? std::atol(argv[1]) : 3000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    signal(SIGPIPE, SIG_IGN);
    char dir[] = "/tmp/korvatel-view-soak.XXXXXX";
    if (!mkdtemp(dir)) return 2;
    const std::string tmp = std::string(dir) + "/tmp", model = std::string(dir) + "/shapes.kv";
    mkdir(tmp.c_str(), 0700);
    // The unit ball of the tests' shapes, copied: the viewer watches it.
    std::ofstream(model) << shared_model_text("shapes.kv");
    Viewer v;
    if (!viewer_start(KORVATEL_TOOL, {model, "ball", "--bounds", "-1.2,-1.2,-1.2,1.2,1.2,1.2"}, tmp,
                      {{"KORVATEL_TEST_VIEW_TIMEOUT_MS", WAIT_MS}}, "", &v) ||
        !wait_for_phase(v, "ready")) {
        std::fprintf(stderr, "korvatel view did not start\n");
        return 2;
    }
    const long resident = status_kib(v.pid, "VmRSS");
    const int open_at_start = descriptors(v.pid);
    std::printf("korvatel view %d: %ld KiB resident, %d descriptors; %ld connections or %.0f s\n", v.pid, resident,
                open_at_start, connections, seconds);
    std::fflush(stdout);

    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    std::atomic<long> next{0};
    std::atomic<int> done{0};
    std::mutex lock;
    std::vector<long> runs(BEHAVIOUR_COUNT), failures(BEHAVIOUR_COUNT);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(1000 + t));
            const Client c{&v, &random};
            while (next++ < connections && elapsed() < seconds) {
                const int which = c.pick(0, BEHAVIOUR_COUNT - 1);
                const int fd = connect_loopback(v.port);
                const bool ok = fd >= 0 && BEHAVIOURS[which].run(c, fd);
                if (fd >= 0) close(fd);
                std::lock_guard<std::mutex> hold(lock);
                runs[which]++;
                failures[which] += !ok;
            }
        });
    long probes = 0, unanswered = 0;
    double slowest = 0;
    std::thread probe([&] {
        while (!done) {
            const auto asked = std::chrono::steady_clock::now();
            unanswered += request(v.port, v.host(), v.at("state")).status != 200;
            slowest = std::max(slowest,
                               std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
            probes++;
            usleep(PROBE_MS * 1000);
        }
    });
    for (std::thread &t : threads) t.join();
    done = 1;
    probe.join();

    int failed = 0;
    std::printf("%-32s %8s %8s\n", "", "runs", "wrong");
    for (int i = 0; i < BEHAVIOUR_COUNT; i++) {
        std::printf("%-32s %8ld %8ld\n", BEHAVIOURS[i].name, runs[i], failures[i]);
        failed |= failures[i] > 0;
    }
    std::printf("probes: %ld, %ld unanswered, the slowest %.3f s; %.1f s in all\n", probes, unanswered, slowest,
                elapsed());
    failed |= unanswered > 0;
    const long after = status_kib(v.pid, "VmRSS"), peak = status_kib(v.pid, "VmHWM");
    std::printf("memory: %ld KiB resident at the end (%+ld), peak %ld KiB\n", after, after - resident, peak);
    failed |= after > resident + MEMORY_SLACK_KIB;
    // Downloads still running and connections still lingering end within
    // the waiting times; the bound is a hang's.
    const bool closed_all = eventually(60.0, [&] { return descriptors(v.pid) <= open_at_start; });
    std::printf("descriptors: %d at the end, %d at the start\n", descriptors(v.pid), open_at_start);
    failed |= !closed_all;
    const int status = viewer_stop(&v);
    DIR *d = opendir(tmp.c_str());
    int left = 0;
    while (dirent *e = d ? readdir(d) : nullptr) left += e->d_name[0] != '.';
    if (d) closedir(d);
    std::printf("Ctrl-C: exit status %d, %d left in its TMPDIR\n", status, left);
    failed |= status != 0 || left != 0;
    std::remove(model.c_str());
    rmdir(tmp.c_str());
    rmdir(dir);
    std::printf(failed ? "the soak failed\n" : "the soak passed\n");
    return failed ? 1 : 0;
}
