// korvatel view without a browser: who the server answers, what it
// serves, where it listens, and its end on Ctrl-C. The page itself is
// tested in a browser by tests/view/browser_test.mjs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <set>
#include <sstream>

#include "support/gallery.h"
#include "support/tool_run.h"
#include "support/view_client.h"

namespace {

int start_viewer(const std::vector<std::string> &args, const std::string &tmp, Viewer *v,
                 const std::string &path_first = "", int polling = 0, const std::string &program = KORVATEL_TOOL) {
    std::vector<std::pair<std::string, std::string>> env;
    if (!path_first.empty()) env.push_back({"PATH", path_first + ":" + std::getenv("PATH")});
    if (polling) env.push_back({"KORVATEL_VIEW_POLL", "1"});
    return viewer_start(program, args, tmp, env, "", v);
}

int stop_viewer(Viewer *v) { return viewer_stop(v); }

// Gives the file a modification time long past, so that any save after it
// brings a new one, however coarse the file system's clock.
void age(const std::string &file) {
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), past, 0), 0) << file;
}

// A number of the state's mesh, such as "generation" or "triangles"; -1
// when there is none. Its keys come sorted, so "mesh" holds the only
// "triangles" and the only "generation" followed by "id".
long mesh_number(const std::string &state, const std::string &key) {
    const std::string mesh = state.substr(std::min(state.size(), state.find("\"mesh\":{")));
    const size_t at = mesh.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atol(mesh.c_str() + at + key.size() + 3);
}

const char *MODEL =
    "-- a ball whose radius is a[1]\n"
    "ball(x[3], a[1]) {\n"
    "  array c[3];\n"
    "  c = [0, 0, 0];\n"
    "  ball = kvsphere(x, c, a[1]);\n"
    "}\n";

class ViewTest : public ToolTest {
protected:
    void TearDown() override {
        stop_viewer(&viewer_);
        ToolTest::TearDown();
    }
    void start() {
        mkdir(path("tmp").c_str(), 0700);
        const std::string model = write("ball.kv", MODEL);
        age(model);
        ASSERT_TRUE(start_viewer({model, "ball", "--bounds", "-1,-1,-1,1,1,1", "-p", "0.7"}, path("tmp"), &viewer_));
    }
    Viewer viewer_;
};

TEST_F(ViewTest, AnswersOnlyItsOwnHostAndTokenAndServesOnlyItsAssets) {
    start();
    ASSERT_TRUE(wait_for_phase(viewer_, "ready"));
    const std::string port = std::to_string(viewer_.port), t = "/" + viewer_.token;
    const std::string good = "127.0.0.1:" + port;
    std::string wrong = viewer_.token;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const struct {
        std::string host, path, method;
        int status;
    } cases[] = {
        {good, t + "/", "GET", 200},
        {"localhost:" + port, t + "/state", "GET", 200},
        {good, t + "/assets/three.module.js", "GET", 200},
        {good, t + "/mesh", "GET", 200},
        // Another page of the browser (a rebinding name), another port, no port, no Host at all.
        {"attacker.example:" + port, t + "/mesh", "GET", 403},
        {"127.0.0.1:1", t + "/state", "GET", 403},
        {"127.0.0.1", t + "/state", "GET", 403},
        {"localhost", t + "/", "GET", 403},
        {"", t + "/state", "GET", 403},
        {"[::1]:" + port, t + "/state", "GET", 403},
        // Without the token, or with another, or with the token's prefix.
        {good, "/", "GET", 403},
        {good, "/" + wrong + "/state", "GET", 403},
        {good, "/" + wrong + "/settings?bounds=0,0,0,1,1,1", "POST", 403},
        {good, t.substr(0, t.size() - 1) + "/state", "GET", 403},
        {good, t + "x/state", "GET", 403},
        {good, "/state", "GET", 403},
        // Files beside the assets, or outside them.
        {good, t + "/assets/../../../../etc/passwd", "GET", 404},
        {good, t + "/assets/%2e%2e%2f%2e%2e%2fview.cpp", "GET", 404},
        {good, t + "/assets/CMakeLists.txt", "GET", 404},
        {good, t + "/ball.kv", "GET", 404},
        {good, t + "/../../etc/passwd", "GET", 404},
        {good, t + "/assets/", "GET", 404},
    };
    for (const auto &c : cases) {
        Reply r = request(viewer_.port, c.host, c.path, c.method);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " Host: " << c.host;
        if (c.status != 200) {
            EXPECT_EQ(r.body.find("kvsphere"), std::string::npos) << c.path;
            EXPECT_EQ(r.body.find("root:"), std::string::npos) << c.path;
            EXPECT_EQ(r.body.find("KVM1"), std::string::npos) << c.path;
        }
    }
    // A refused request changed nothing: the settings sent with a wrong token were not taken.
    EXPECT_NE(request(viewer_.port, good, t + "/state").body.find("\"bounds\":[-1.0,-1.0,-1.0,1.0,1.0,1.0]"),
              std::string::npos);
}

// Every socket the viewer listens on is bound to 127.0.0.1. Its sockets
// are told from other programs' by their inodes: another program may
// listen on the same port number over IPv6.
TEST_F(ViewTest, ListensOnTheLoopbackAddressOnly) {
    start();
    std::set<std::string> sockets;
    const std::string fds = "/proc/" + std::to_string(viewer_.pid) + "/fd";
    for (const std::string &fd : entries(fds)) {
        char target[256];
        const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
        const std::string link(target, n > 0 ? static_cast<size_t>(n) : 0);
        if (link.rfind("socket:[", 0) == 0) sockets.insert(link.substr(8, link.size() - 9));
    }
    char expected[32];  // 127.0.0.1:PORT as the table writes it
    std::snprintf(expected, sizeof expected, "0100007F:%04X", viewer_.port);
    int found = 0;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state != "0A" || !sockets.count(inode)) continue;
            found++;
            EXPECT_EQ(std::string(table), "/proc/net/tcp") << line;
            EXPECT_EQ(local, expected) << line;
        }
    }
    EXPECT_EQ(found, 1);
}

TEST_F(ViewTest, InterruptStopsItAndRemovesItsWorkingDirectory) {
    start();
    ASSERT_TRUE(wait_for_phase(viewer_, "ready"));
    EXPECT_EQ(entries(path("tmp")).size(), 1u);  // its working directory
    const int port = viewer_.port;
    EXPECT_EQ(stop_viewer(&viewer_), 0);
    EXPECT_TRUE(entries(path("tmp")).empty());
    EXPECT_EQ(request(port, "127.0.0.1:" + std::to_string(port), "/").status, 0);  // nothing listens
}

// What the page shows when there is no mesh to make: the compile errors
// as korvatel check lists them, or the mesh command's own message. Such a
// model cannot tell how many --param values it takes: the viewer starts
// with them and shows why there is no mesh.
TEST_F(ViewTest, ShowsCompileErrorsAndFailedMeshesAsTheCommandsReportThem) {
    const struct {
        const char *model, *body, *phase, *says;
    } cases[] = {
        {"broken(x[3], a[0]) {\n  broken = 1 + ;\n}\n", "broken", "errors",
         "m.kv:2:16: error: Expression expected\\n  broken = 1 + ;\\n               ^\\n"},
        {MODEL, "nosuch", "failed", "Object not found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        mkdir(path("tmp").c_str(), 0700);
        Viewer v;
        ASSERT_TRUE(
            start_viewer({write("m.kv", c.model), c.body, "--bounds", "-1,-1,-1,1,1,1", "-p", "1,2"}, path("tmp"), &v));
        ASSERT_TRUE(wait_for_phase(v, c.phase));
        const std::string state = request(v.port, "127.0.0.1:" + std::to_string(v.port), "/" + v.token + "/state").body;
        EXPECT_NE(state.find(c.says), std::string::npos) << state;
        EXPECT_EQ(mesh_number(state, "id"), 0);  // no mesh was shown
    }
}

// A model that fails at some points: its mesh is shown, with the mesh
// command's report of the failures (the count, the first with its source
// line and caret) beside it; one that fails at every point gives an empty
// mesh and the report. The report quotes the source as it is, bytes that
// are not UTF-8 among them.
TEST_F(ViewTest, ShowsTheMeshOfAFailingModelWithTheMeshCommandsReport) {
    const std::string model = shared_model("failing.kv"), text = shared_model_text("failing.kv");
    // Where the report places a failure, as the state carries it.
    const auto at = [&](const char *line, int column) {
        return "failing.kv:" + std::to_string(line_of(text, line)) + ":" + std::to_string(column) + ": in body ";
    };
    const struct {
        const char *body;
        int empty;
        std::string first, source;  // as the state carries them, newlines escaped
    } cases[] = {
        {"region", 0, at("  region = ", 62) + "region: error: Array index out of range (at the point 0.5125",
         "\\n  region = 0.8 - x[1] * x[1] - x[2] * x[2] - x[3] * x[3] + c[i];\\n" + std::string(61, ' ') + "^\\n"},
        {"everywhere", 1,
         at("  everywhere = ", 16) +
             "everywhere: error: Unassigned identificator used in expression (at the point -1 -1 -1)",
         "\\n  everywhere = c[1];\\n               ^\\n"},
        {"latin", 0, at("  latin = ", 61) + "latin: error: Array index out of range (at the point 0.01",
         "c[i]; -- caf\xef\xbf\xbd\\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        mkdir(path("tmp").c_str(), 0700);
        Viewer v;
        ASSERT_TRUE(start_viewer({model, c.body, "--bounds", "-1,-1,-1,1,1,1"}, path("tmp"), &v));
        ASSERT_TRUE(wait_for_phase(v, "ready"));
        const std::string state = request(v.port, "127.0.0.1:" + std::to_string(v.port), "/" + v.token + "/state").body;
        EXPECT_GT(mesh_number(state, "id"), 0) << state;
        if (c.empty)
            EXPECT_EQ(mesh_number(state, "triangles"), 0) << state;
        else
            EXPECT_GT(mesh_number(state, "triangles"), 100) << state;
        const size_t warnings = state.find("\"warnings\":\"korvatel: warning: the model failed at ");
        ASSERT_NE(warnings, std::string::npos) << state;
        EXPECT_NE(state.find(" points, accepted with --allow-failures; the first, by grid index:\\n", warnings),
                  std::string::npos)
            << state;
        const size_t first = state.find(c.first, warnings);
        EXPECT_NE(first, std::string::npos) << state;
        EXPECT_NE(state.find(c.source, first), std::string::npos) << state;
        // The summary is the mesh command's line alone, without the progress drawn before it.
        EXPECT_NE(state.find("\"summary\":\"mesh: "), std::string::npos) << state;
        EXPECT_NE(state.find(" failed points\",\"triangles\":"), std::string::npos) << state;
        EXPECT_EQ(state.find("..."), std::string::npos) << state;
        // A download is made as the meshes are, and says the same.
        const Reply download = request(v.port, "127.0.0.1:" + std::to_string(v.port),
                                       "/" + v.token + "/download?format=ply&resolution=16");
        EXPECT_EQ(download.status, 200) << download.body;
        EXPECT_NE(download.headers.find("X-Warnings: \"korvatel: warning: the model failed at "), std::string::npos)
            << download.headers;
    }
}

// The page's settings carry at most the body's parameters, and a page
// that has not seen the body yet sends none and leaves them as they are.
// The parameters follow the body: a save that drops one drops its value.
TEST_F(ViewTest, ParametersAreTheBodysOwn) {
    start();
    ASSERT_TRUE(wait_for_phase(viewer_, "ready"));
    const std::string host = "127.0.0.1:" + std::to_string(viewer_.port), t = "/" + viewer_.token;
    const std::string box = "bounds=-1,-1,-1,1,1,1";
    const struct {
        std::string query;
        int status;
        const char *params;  // in the state after it
    } cases[] = {
        {box + "&params=0.5,0.6", 400, "\"params\":[0.7]"},
        {box, 200, "\"params\":[0.7]"},
        {box + "&params=0.5", 200, "\"params\":[0.5]"},
    };
    for (const auto &c : cases) {
        const Reply r = request(viewer_.port, host, t + "/settings?" + c.query, "POST");
        EXPECT_EQ(r.status, c.status) << c.query << ": " << r.body;
        EXPECT_NE(request(viewer_.port, host, t + "/state").body.find(c.params), std::string::npos) << c.query;
    }
    EXPECT_NE(request(viewer_.port, host, t + "/settings?" + box + "&params=1,2", "POST").body.find("a[1]"),
              std::string::npos);
    ASSERT_TRUE(wait_for_phase(viewer_, "ready"));
    write("ball.kv", "ball(x[3], a[0]) {\n  ball = 0.5 - x[1] * x[1] - x[2] * x[2] - x[3] * x[3];\n}\n");
    std::string state;
    eventually(60.0, [&] {
        state = request(viewer_.port, host, t + "/state").body;
        return state.find("\"a_size\":0") != std::string::npos;
    });
    EXPECT_NE(state.find("\"params\":[]"), std::string::npos) << state;
}

// A save of the model or of its library, in place or by a rename over the
// file, brings a new mesh, with inotify and with the poll that stands in
// where inotify is missing.
TEST_F(ViewTest, FollowsSavesOfTheModelAndItsLibraryWithInotifyAndByPolling) {
    const auto library = [](double r) {
        return "ball(x[3], a[1]) {\n  array c[3];\n  c = [0, 0, 0];\n  ball = kvsphere(x, c, a[1] * " +
               std::to_string(r) + ");\n}\n";
    };
    const auto model = [](double r) {
        return "two(x[3], a[0]) {\n  array r[1], x2[3];\n  r[1] = 0.5;\n  x2[1] = x[1] - " + std::to_string(r) +
               ";\n  x2[2] = x[2];\n  x2[3] = x[3];\n  two = ball(x, r) | ball(x2, r);\n}\n";
    };
    const struct {
        int poll;
        int library;  // the library is saved, not the model
        int rename;   // saved as a new file renamed over the old one
    } cases[] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.poll ? "poll, " : "inotify, ") + (c.library ? "library, " : "model, ") +
                     (c.rename ? "renamed" : "in place"));
        const std::string lib = write("lib.kv", library(1)), m = write("two.kv", model(0.6));
        // A save in place keeps the size and the inode: the poll sees it by its time alone.
        age(lib);
        age(m);
        mkdir(path("tmp").c_str(), 0700);
        Viewer v;
        ASSERT_TRUE(
            start_viewer({m, "two", "--library", lib, "--bounds", "-1,-1,-1,2,1,1"}, path("tmp"), &v, "", c.poll));
        ASSERT_TRUE(wait_for_phase(v, "ready"));
        const std::string state = "/" + v.token + "/state", host = "127.0.0.1:" + std::to_string(v.port);
        const long before = mesh_number(request(v.port, host, state).body, "triangles");
        const std::string name = c.library ? "lib.kv" : "two.kv";
        const std::string text = c.library ? library(1.5) : model(1.2);
        if (c.rename)
            ASSERT_EQ(std::rename(write(name + ".new", text).c_str(), path(name).c_str()), 0);
        else
            std::ofstream(path(name), std::ios::binary | std::ios::in | std::ios::out) << text;
        std::string now;
        eventually(60.0, [&] {
            now = request(v.port, host, state).body;
            return mesh_number(now, "generation") >= 2;
        });
        EXPECT_EQ(mesh_number(now, "generation"), 2);
        EXPECT_NE(mesh_number(now, "triangles"), before);
        EXPECT_EQ(stop_viewer(&v), 0);
    }
}

// --open hands the browser a file that only the user can read, never the
// tokened URL itself (a command line is visible to every local user).
TEST_F(ViewTest, OpenHandsTheBrowserAPrivateFileThatRedirectsToThePage) {
    mkdir(path("tmp").c_str(), 0700);
    mkdir(path("bin").c_str(), 0700);
    const std::string opener = write("bin/xdg-open", "#!/bin/sh\necho \"$@\" > " + path("argument") +
                                                         "\nstat -c %a \"$1\" > " + path("mode") + "\ncat \"$1\" > " +
                                                         path("page") + "\n");
    chmod(opener.c_str(), 0755);
    ASSERT_TRUE(start_viewer({write("ball.kv", MODEL), "ball", "--bounds", "-1,-1,-1,1,1,1", "--open"}, path("tmp"),
                             &viewer_, path("bin")));
    std::string page;
    eventually(60.0, [&] {
        page = read_all(path("page"));
        return page.find("</title>") != std::string::npos;
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(viewer_.port) + "/" + viewer_.token + "/";
    EXPECT_NE(page.find("url=" + url + "\""), std::string::npos) << page;
    EXPECT_EQ(read_all(path("mode")), "600\n");
    const std::string argument = read_all(path("argument"));
    EXPECT_EQ(argument.find(viewer_.token), std::string::npos) << argument;
    EXPECT_EQ(argument.rfind(path("tmp") + "/korvatel.", 0), 0u) << argument;
}

// cmake --install puts the page and three.js, with its licence, where the
// installed korvatel finds them.
TEST_F(ViewTest, InstalledKorvatelServesTheInstalledPage) {
    const std::string prefix = path("prefix");
    RunResult r = run_program(KORVATEL_CMAKE, {"--install", KORVATEL_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    mkdir(path("tmp").c_str(), 0700);
    ASSERT_TRUE(start_viewer({write("ball.kv", MODEL), "ball", "--bounds", "-1,-1,-1,1,1,1", "-p", "0.7"}, path("tmp"),
                             &viewer_, "", 0, prefix + "/" + KORVATEL_INSTALL_BINDIR + "/korvatel"));
    ASSERT_TRUE(wait_for_phase(viewer_, "ready"));
    const std::string host = "127.0.0.1:" + std::to_string(viewer_.port), t = "/" + viewer_.token;
    EXPECT_NE(request(viewer_.port, host, t + "/").body.find("korvatel view"), std::string::npos);
    EXPECT_NE(request(viewer_.port, host, t + "/assets/LICENSE-three.txt").body.find("MIT"), std::string::npos);
    EXPECT_GT(mesh_number(request(viewer_.port, host, t + "/state").body, "triangles"), 100);
}

TEST_F(ViewTest, BadOptionsAndAMissingPageExitWithStatusTwo) {
    const std::string model = write("ball.kv", MODEL), box = "-1,-1,-1,1,1,1";
    // What is no file is refused at once: a named pipe no one writes to
    // would keep a reader waiting for ever, a device would never end.
    ASSERT_EQ(mkfifo(path("pipe.kv").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", path("zero.kv").c_str()), 0);
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"view", model, "ball", "--bounds", "auto:big"}, "--bounds auto:S takes the half side S"},
        {{"view", model, "ball", "--bounds", "1,2,3"}, "--bounds"},
        {{"view", model, "ball", "--bounds", "1,-1,-1,-1,1,1"}, "--bounds"},
        {{"view", model, "ball", "--bounds", box, "--port", "70000"}, "--port"},
        {{"view", model, "ball", "--bounds", box, "--view", "30"}, "--view"},
        // --jobs and --param are read as mesh reads them.
        {{"view", model, "ball", "--bounds", box, "--jobs", "0"}, "--jobs must be at least 1"},
        {{"view", model, "ball", "--bounds", box, "--jobs", "100000"}, "at most"},
        {{"view", model, "ball", "--bounds", box, "-p", "1,,2"}, "--param: an empty field where a number belongs"},
        {{"view", model, "ball", "--bounds", box, "-p", "1e400"}, "--param: '1e400' is not a finite number"},
        {{"view", path("missing.kv"), "ball", "--bounds", box}, "cannot read"},
        {{"view", path("pipe.kv"), "ball", "--bounds", box}, "pipe.kv: it is a named pipe"},
        {{"view", model, "ball", "--library", path("zero.kv"), "--bounds", box}, "zero.kv: it is a character device"},
        // More values than the body has a[], in the words of the mesh command.
        {{"view", model, "ball", "--bounds", box, "-p", "0.5,2"},
         "too many --param values: 2 given, and body ball has a[1]"},
        {{"view", model, "BALL", "--bounds", box, "-p", "1", "-p", "2,3"}, "too many --param values: 3 given"},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (r.err.find("too many") == std::string::npos) continue;
        std::vector<std::string> mesh = c.args;
        mesh[0] = "mesh";
        mesh.insert(mesh.end(), {"-o", path("ball.stl")});
        EXPECT_EQ(r.err, run_tool(mesh).err);
    }
    // A copy of the program with no page beside it, then with the page but without three.js.
    mkdir(path("bin").c_str(), 0700);
    ASSERT_EQ(run_program("cp", {KORVATEL_TOOL, path("bin/korvatel")}).status, 0);
    RunResult none = run_program(path("bin/korvatel"), {"view", model, "ball", "--bounds", box});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("page is missing"), std::string::npos) << none.err;
    ASSERT_EQ(run_program("mkdir", {"-p", path("bin/share/korvatel/view")}).status, 0);
    write("bin/share/korvatel/view/index.html", "<!doctype html>");
    RunResult no_three = run_program(path("bin/korvatel"), {"view", model, "ball", "--bounds", box});
    EXPECT_EQ(no_three.status, 2);
    EXPECT_NE(no_three.err.find("npm ci"), std::string::npos) << no_three.err;
}

}  // namespace

namespace {

// The box of the state, "bounds":[...].
std::vector<double> state_bounds(const std::string &state) {
    std::vector<double> box(6, 0.0);
    const size_t at = state.find("\"bounds\":[");
    if (at != std::string::npos)
        std::sscanf(state.c_str() + at + 10, "%lf,%lf,%lf,%lf,%lf,%lf", &box[0], &box[1], &box[2], &box[3], &box[4],
                    &box[5]);
    return box;
}

// The state once a mesh newer than the one with id after is shown.
std::string state_after(const Viewer &v, long after) {
    const std::string host = "127.0.0.1:" + std::to_string(v.port);
    std::string state;
    eventually(60.0, [&] {
        state = request(v.port, host, "/" + v.token + "/state").body;
        return mesh_number(state, "id") > after && state.find("\"phase\":\"ready\"") != std::string::npos;
    });
    return state;
}

// Without --bounds the box is found around the solid for each change, as
// --bounds auto finds it, and shown; bounds given in the page hold from
// then on.
TEST_F(ViewTest, WithoutBoundsTheBoxIsFoundForEachChange) {
    mkdir(path("tmp").c_str(), 0700);
    ASSERT_TRUE(start_viewer({write("ball.kv", MODEL), "ball", "-p", "0.7"}, path("tmp"), &viewer_));
    const std::string host = "127.0.0.1:" + std::to_string(viewer_.port), t = "/" + viewer_.token;
    const struct {
        std::string settings;  // none: the first build
        double radius;         // of the ball shown; 0: the box given
    } cases[] = {{"", 0.7}, {"bounds=auto&params=0.4", 0.4}, {"bounds=-1,-1,-1,1,1,1&params=0.4", 0}};
    long shown = 0;
    for (const auto &c : cases) {
        if (!c.settings.empty()) {
            const Reply r = request(viewer_.port, host, t + "/settings?" + c.settings, "POST");
            EXPECT_EQ(r.status, 200) << r.body;
        }
        const std::string state = state_after(viewer_, shown);
        shown = mesh_number(state, "id");
        EXPECT_GT(mesh_number(state, "triangles"), 100) << c.settings << "\n" << state;
        const std::vector<double> box = state_bounds(state);
        EXPECT_NE(state.find(c.radius > 0 ? "\"bounds_auto\":true" : "\"bounds_auto\":false"), std::string::npos)
            << state;
        for (int i = 0; i < 3; i++) {
            const double lo = c.radius > 0 ? -c.radius : -1.0, hi = -lo;
            // A cell of the coarse grid around the ball at most.
            const double slack = c.radius > 0 ? 3 * 2 * c.radius / 64 : 0.0;
            EXPECT_LE(box[i], lo) << c.settings << " " << i;
            EXPECT_GE(box[i], lo - slack) << c.settings << " " << i;
            EXPECT_GE(box[i + 3], hi) << c.settings << " " << i;
            EXPECT_LE(box[i + 3], hi + slack) << c.settings << " " << i;
        }
    }
}

// Every example of the gallery shows its mesh without --bounds: the box
// is found around it, skeletons and spline volumes included.
TEST_F(ViewTest, EveryGalleryExampleShowsWithoutBounds) {
    mkdir(path("tmp").c_str(), 0700);
    for (const GalleryExample &e : gallery_examples()) {
        Viewer v;
        ASSERT_TRUE(start_viewer(e.source(), path("tmp"), &v)) << e.name();
        const std::string state = state_after(v, 0);
        EXPECT_GT(mesh_number(state, "triangles"), 100) << e.name() << "\n" << state;
        EXPECT_NE(state.find("\"bounds_auto\":true"), std::string::npos) << e.name() << "\n" << state;
    }
}

}  // namespace

namespace {

// The model's and the body's names reach the commands the viewer runs
// after --, so a name that begins with a dash is a name there too.
TEST_F(ViewTest, AModelWhoseNameBeginsWithADashIsMeshed) {
    write("-o.kv", MODEL);
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    const int started = start_viewer({"--bounds", "-1,-1,-1,1,1,1", "-p", "0.7", "--", "-o.kv", "ball"}, tmp(),
                                     &viewer_);
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_TRUE(started);
    ASSERT_TRUE(wait_for_phase(viewer_, "ready"));
    EXPECT_GT(mesh_number(viewer_state(viewer_), "triangles"), 100);
}

// A viewer killed outright, while a build and a download run: both
// commands end with it, and the next run (of the viewer here; mesh and
// render sweep the same way) removes the working directory it left.
TEST_F(ViewTest, AKilledViewerTakesItsCommandsWithItAndTheNextRunRemovesWhatItLeft) {
    // Orphans come to this test, which can then see them end.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string slow = shared_model("slow.kv"), box = "-1,-1,-1,1,1,1";
    ASSERT_TRUE(start_viewer({slow, "slow", "--bounds", box, "-p", "1e18"}, tmp(), &viewer_));
    ASSERT_TRUE(wait_for_phase(viewer_, "meshing"));
    const int download = connect_loopback(viewer_.port);
    ASSERT_TRUE(
        send_text(download, request_text("GET", viewer_.at("download?format=stl&resolution=8"), viewer_.host())));
    std::vector<pid_t> commands;
    ASSERT_TRUE(eventually(60.0, [&] { return (commands = children_of(viewer_.pid)).size() == 2; }));
    // Each command sweeps leftovers before it makes its working directory:
    // killed before both have theirs, a command may take the viewer's for a
    // leftover and remove it itself.
    ASSERT_TRUE(eventually(60.0, [&] { return entries(tmp()).size() == 3; })) << entries(tmp()).size();
    ASSERT_EQ(kill(viewer_.pid, SIGKILL), 0);
    ASSERT_EQ(waitpid(viewer_.pid, nullptr, 0), viewer_.pid);
    viewer_.pid = 0;
    close(viewer_.out_fd);
    close(download);
    for (pid_t p : commands)
        EXPECT_TRUE(eventually(60.0, [&] {
            // Their workers end with them and come here too.
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            return kill(p, 0) != 0;
        })) << p;
    std::vector<std::string> left;
    for (const std::string &name : entries(tmp())) left.push_back(tmp() + "/" + name);
    ASSERT_EQ(left.size(), 1u);  // the viewer's own: the commands removed theirs
    Viewer next;
    ASSERT_TRUE(
        viewer_start(KORVATEL_TOOL, {slow, "slow", "--bounds", box, "-p", "0"}, tmp(), {}, path("next.err"), &next));
    ASSERT_TRUE(wait_for_phase(next, "ready"));
    EXPECT_EQ(stop_viewer(&next), 0);
    EXPECT_NE(read_all(path("next.err")).find("removed " + left[0] + ", the working directory of a run"),
              std::string::npos)
        << read_all(path("next.err"));
    EXPECT_TRUE(entries(tmp()).empty());
}

}  // namespace
