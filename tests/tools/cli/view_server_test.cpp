// korvatel view's server under hostile clients, spoken to byte for byte:
// requests too large are answered and closed before they take memory;
// idle, slow and streaming clients leave every other request answered;
// one download runs at a time, and stops when its client leaves. Where a
// test waits for the server's own waiting times to pass, they are made
// short (KORVATEL_TEST_VIEW_TIMEOUT_MS); where it must not, long.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "support/tool_run.h"
#include "support/view_client.h"

namespace {

const char BOX[] = "-1,-1,-1,1,1,1";
// The unit ball of shapes.kv, within its box.
const char BALL_BOX[] = "-1.2,-1.2,-1.2,1.2,1.2,1.2";

class ViewServerTest : public ToolTest {
protected:
    // The viewer of a ball, its waiting times at ms milliseconds (0: its own).
    void start(int ms = 0) {
        std::vector<std::pair<std::string, std::string>> env;
        if (ms) env.push_back({"KORVATEL_TEST_VIEW_TIMEOUT_MS", std::to_string(ms)});
        ASSERT_TRUE(viewer_start(KORVATEL_TOOL, {shared_model("shapes.kv"), "ball", "--bounds", BALL_BOX}, tmp(), env,
                                 "", &viewer_));
        ASSERT_TRUE(wait_for_phase(viewer_, "ready"));
    }
    // A fresh connection to the viewer, closed at the end of the test.
    int connection() {
        const int fd = connect_loopback(viewer_.port);
        if (fd >= 0) open_.push_back(fd);
        return fd;
    }
    void TearDown() override {
        for (int fd : open_) close(fd);
        viewer_stop(&viewer_);
        ToolTest::TearDown();
    }
    Viewer viewer_;
    std::vector<int> open_;
};

// Whether the server has neither closed fd nor sent anything on it.
bool still_open(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

// Sends head, then filler again and again (up to 300 MB) until the server
// answers; the answer, read to the server's close.
Reply answer_to_flood(int fd, const std::string &head, const std::string &filler, bool *closed) {
    std::string chunk;
    while (chunk.size() < 65536) chunk += filler;
    send_text(fd, head);
    for (size_t sent = 0; sent < (size_t{300} << 20);) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (poll(&p, 1, 20000) <= 0 || (p.revents & POLLIN)) break;
        const ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    return parse_reply(receive_all(fd, 20.0, closed));
}

TEST_F(ViewServerTest, OversizedRequestsAreAnsweredAndClosedBeforeTheyTakeMemory) {
    start();
    const long resident = status_kib(viewer_.pid, "VmRSS"), peak = status_kib(viewer_.pid, "VmHWM");
    const std::string get = "GET " + viewer_.at("state") + " HTTP/1.1\r\nHost: " + viewer_.host() + "\r\n";
    const std::string post = "POST " + viewer_.at("settings") + " HTTP/1.1\r\nHost: " + viewer_.host() + "\r\n";
    const struct {
        const char *what;
        std::string head, filler;
        int status;
        const char *says;
    } cases[] = {
        {"a request line without an end", "GET /", "a", 414, "request line may be at most 8192 bytes"},
        {"a header line without an end", get + "X-Filler: ", "a", 431, "header lines"},
        {"8000-byte header lines", get, "X-Filler: " + std::string(7988, 'a') + "\r\n", 431, "16384 bytes in all"},
        {"many short header lines", get, "X: y\r\n", 431, "at most 64 header lines"},
        {"a large body", post + "Content-Length: 1000000000\r\n\r\n", "a", 413, "at most 65536 bytes"},
        {"a body of chunks", post + "Transfer-Encoding: chunked\r\n\r\n", "10000\r\n", 411, "Content-Length"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bool closed = false;
        const Reply r = answer_to_flood(connection(), c.head, c.filler, &closed);
        EXPECT_EQ(r.status, c.status) << r.headers;
        EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
        EXPECT_TRUE(closed);
    }
    // Nothing of it was kept, nor ever held.
    EXPECT_LT(status_kib(viewer_.pid, "VmRSS"), resident + 50 * 1024);
    EXPECT_LT(status_kib(viewer_.pid, "VmHWM"), peak + 50 * 1024);
    EXPECT_EQ(request(viewer_.port, viewer_.host(), viewer_.at("state")).status, 200);
}

// More idle connections than the server holds, and clients sending a
// byte at a time: a request is still answered at once, long before their
// time would run out, and only the connections waited on longest are let
// go to make room.
TEST_F(ViewServerTest, IdleAndDrippingConnectionsLeaveARequestAnswered) {
    start(600000);
    std::vector<int> idle, dripping;
    for (int i = 0; i < 150; i++) idle.push_back(connection());
    for (int i = 0; i < 16; i++) {
        dripping.push_back(connection());
        ASSERT_TRUE(send_text(dripping.back(), "G"));
    }
    for (int fd : dripping) ASSERT_TRUE(send_text(fd, "E"));
    ASSERT_GE(*std::min_element(idle.begin(), idle.end()), 0);
    EXPECT_EQ(request(viewer_.port, viewer_.host(), viewer_.at("state")).status, 200);
    for (int fd : dripping) {
        EXPECT_TRUE(send_text(fd, "T"));
        EXPECT_TRUE(still_open(fd));
    }
    const long open = std::count_if(idle.begin(), idle.end(), still_open);
    EXPECT_GE(open, 100);
    EXPECT_LT(open, 128);  // the cap holds
    // The oldest went first.
    EXPECT_FALSE(still_open(idle.front()));
    EXPECT_TRUE(still_open(idle.back()));
}

// With the waiting times short: a connection that sends nothing, one that
// keeps a request unfinished a byte at a time, and one kept after its
// request, are each closed once their time runs out.
TEST_F(ViewServerTest, ClientsThatKeepTheServerWaitingAreCutOff) {
    start(300);
    const int silent = connection(), dripping = connection(), kept = connection();
    ASSERT_TRUE(send_text(kept, request_text("GET", viewer_.at("state"), viewer_.host(), false)));
    std::string dripped;
    bool cut = false;
    for (int i = 0; i < 2000 && !cut; i++) {
        cut = !send_text(dripping, "x") || closed_within(dripping, 0.05);
        dripped += "x";
    }
    EXPECT_TRUE(cut) << "still open after " << dripped.size() << " bytes";
    EXPECT_TRUE(closed_within(silent, 30.0));
    bool closed = false;
    const std::string answered = receive_all(kept, 30.0, &closed);
    EXPECT_EQ(parse_reply(answered).status, 200);
    EXPECT_TRUE(closed);
}

// Open pages' streams have threads of their own: with every one of them
// taken, a further stream is refused and requests are still answered; a
// page that goes gives its stream back.
TEST_F(ViewServerTest, StreamsLeaveRequestsAnswered) {
    start();
    const auto open_stream = [&] {
        const int fd = connection();
        send_text(fd, request_text("GET", viewer_.at("events"), viewer_.host()));
        return fd;
    };
    const auto first_event = [](int fd) {
        std::string got;
        char buffer[4096];
        while (got.find("\n\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) break;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    };
    std::vector<int> streams;
    for (int i = 0; i < 32; i++) {
        streams.push_back(open_stream());
        EXPECT_NE(first_event(streams.back()).find("data: {"), std::string::npos) << i;
    }
    const Reply refused = parse_reply(receive_all(open_stream(), 20.0));
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("too many pages open: at most 32"), std::string::npos) << refused.body;
    for (const char *route : {"state", "mesh", ""})
        EXPECT_EQ(request(viewer_.port, viewer_.host(), viewer_.at(route)).status, 200) << route;
    close(streams.front());
    open_.erase(std::find(open_.begin(), open_.end(), streams.front()));
    EXPECT_TRUE(eventually(30.0, [&] {
        const int fd = open_stream();
        return first_event(fd).find("data: {") != std::string::npos;
    }));
}

// A model whose points never end holds a download running for as long as
// the test needs: a second is refused, and the first stops once its client
// has gone, leaving nothing in the working directory.
TEST_F(ViewServerTest, OneDownloadRunsAtATimeAndStopsWhenItsClientLeaves) {
    ASSERT_TRUE(viewer_start(KORVATEL_TOOL, {shared_model("slow.kv"), "slow", "--bounds", BOX, "-p", "1e18"}, tmp(), {},
                             "", &viewer_));
    ASSERT_TRUE(wait_for_phase(viewer_, "meshing"));
    const std::string download = viewer_.at("download?format=stl&resolution=8");
    const int first = connection();
    ASSERT_TRUE(send_text(first, request_text("GET", download, viewer_.host())));
    ASSERT_TRUE(
        eventually(60.0, [&] { return viewer_state(viewer_).find("\"downloading\":true") != std::string::npos; }));
    ASSERT_TRUE(
        eventually(60.0, [&] { return children_of(viewer_.pid).size() == 2; }));  // the build's and the download's
    const Reply second = request(viewer_.port, viewer_.host(), download);
    EXPECT_EQ(second.status, 429);
    EXPECT_NE(second.body.find("one at a time"), std::string::npos) << second.body;
    close(first);
    open_.clear();
    EXPECT_TRUE(eventually(60.0, [&] {
        return viewer_state(viewer_).find("\"downloading\":false") != std::string::npos &&
               children_of(viewer_.pid).size() == 1;
    }));
    // The viewer's working directory and the build's are in tmp.
    EXPECT_TRUE(eventually(60.0, [&] {
        for (const std::string &dir : entries(tmp()))
            for (const std::string &name : entries(tmp() + "/" + dir))
                if (name.find("download") != std::string::npos) return false;
        return true;
    }));
}

}  // namespace
