// Routes of the viewer's server and the guard in front of them.
#include "view/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "mesh/mesh_file.h"
#include "view/child.h"
#include "view/command_text.h"
#include "view/gate.h"
#include "view/messages.h"
#include "view/state.h"

const AssetFile ASSET_FILES[] = {
    {"index.html", "index.html", "text/html; charset=utf-8"},
    {"view.js", "view.js", "text/javascript; charset=utf-8"},
    {"view.css", "view.css", "text/css; charset=utf-8"},
    {"three.module.js", "three/three.module.js", "text/javascript; charset=utf-8"},
    {"three.core.js", "three/three.core.js", "text/javascript; charset=utf-8"},
    {"OrbitControls.js", "three/OrbitControls.js", "text/javascript; charset=utf-8"},
    {"LICENSE-three.txt", "three/LICENSE", "text/plain; charset=utf-8"},
};
const int ASSET_FILE_COUNT = sizeof ASSET_FILES / sizeof ASSET_FILES[0];

namespace {

// The library's parser and routes, fed the requests the gate has read
// rather than reading a socket of its own.
class Routes : public httplib::Server {
public:
    // Serves one request; 1 when the connection may carry another.
    int serve(httplib::Stream &stream, int last) {
        bool closed = false;
        return process_request(stream, last, closed, nullptr) && !closed;
    }
    // Pushes go on while the library sees a listening socket.
    void set_listening(int fd) { svr_sock_ = fd; }
};

// A request as the library reads it: the bytes the gate took, then the
// end; its answer goes out through the gate.
class GateStream : public httplib::Stream {
public:
    GateStream(const Gate *gate, GateConnection *c) : gate_(gate), c_(c) {}
    bool is_readable() const override { return at_ < c_->request; }
    bool is_writable() const override { return gate_writable(gate_, c_); }
    ssize_t read(char *ptr, size_t size) override {
        const size_t n = std::min(size, c_->request - at_);
        std::memcpy(ptr, c_->bytes.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override {
        return gate_write(gate_, c_, ptr, size) ? static_cast<ssize_t>(size) : -1;
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(getpeername, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(getsockname, ip, port); }
    socket_t socket() const override { return c_->fd; }

private:
    void address(int (*get)(int, sockaddr *, socklen_t *), std::string &ip, int &port) const {
        sockaddr_in a{};
        socklen_t size = sizeof a;
        char text[INET_ADDRSTRLEN] = "";
        if (get(c_->fd, reinterpret_cast<sockaddr *>(&a), &size) == 0)
            inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        ip = text;
        port = ntohs(a.sin_port);
    }
    const Gate *gate_;
    GateConnection *c_;
    size_t at_ = 0;
};

}  // namespace

struct ViewServer {
    View *view;
    std::string token;
    int port = 0;
    Gate *gate = nullptr;
    Routes http;
    std::map<std::string, std::pair<std::string, std::string>> assets;  // name: type, bytes
    int downloads = 0;
};

namespace {

// The connection a thread of the gate's pools serves, for a download to
// see its client leave.
thread_local GateConnection *serving = nullptr;

constexpr int SSE_KEEPALIVE_S = 10;
constexpr int MIN_RESOLUTION = 2, MAX_RESOLUTION = 1024;

std::string read_whole(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Comparison in time independent of where the first difference is.
int same_token(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return 0;
    unsigned char d = 0;
    for (size_t i = 0; i < a.size(); i++) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

// Numbers separated by commas, all finite; an empty text is no number.
int parse_list(const std::string &text, std::vector<double> *out) {
    out->clear();
    if (text.empty()) return 1;
    size_t at = 0;
    for (;;) {
        const size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char *end = nullptr;
        const double value = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != '\0' || !std::isfinite(value)) return 0;
        out->push_back(value);
        if (comma == std::string::npos) return 1;
        at = comma + 1;
    }
}

httplib::Server::HandlerResponse guard(ViewServer *s, const httplib::Request &req, httplib::Response &res) {
    const std::string host = req.get_header_value("Host");
    const std::string port = std::to_string(s->port);
    const std::string prefix = "/" + s->token;
    const bool host_ok = host == std::string("127.0.0.1:").append(port) ||
                         host == std::string("localhost:").append(port);
    const std::string head = req.path.substr(0, prefix.size());
    const bool token_ok = same_token(head, prefix) &&
                          (req.path.size() == prefix.size() || req.path[prefix.size()] == '/');
    if (host_ok && token_ok) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("forbidden\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
}

void serve_asset(ViewServer *s, const std::string &name, httplib::Response &res) {
    auto found = s->assets.find(name);
    if (found == s->assets.end()) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    res.set_content(found->second.second, found->second.first.c_str());
}

void events(ViewServer *s, httplib::Response &res) {
    auto last = std::make_shared<int64_t>(-1);
    auto quiet_since = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    View *v = s->view;
    res.set_chunked_content_provider("text/event-stream", [v, last, quiet_since](size_t, httplib::DataSink &sink) {
        {
            std::unique_lock<std::mutex> hold(v->lock);
            v->changed.wait_for(hold, std::chrono::milliseconds(500),
                                [&] { return v->stopping || v->version != *last; });
            if (v->stopping) {
                hold.unlock();
                sink.done();
                return true;
            }
            if (v->version == *last) {
                hold.unlock();
                // A page that has gone gives its thread back at once, not at the next write.
                if (!sink.is_writable()) return false;
                if (std::chrono::steady_clock::now() - *quiet_since < std::chrono::seconds(SSE_KEEPALIVE_S))
                    return true;
                *quiet_since = std::chrono::steady_clock::now();
                return sink.write(": alive\n\n", 9);
            }
        }
        std::string message = "data: " + view_state_json(v, last.get()) + "\n\n";
        *quiet_since = std::chrono::steady_clock::now();
        return sink.write(message.data(), message.size());
    });
}

nlohmann::json mesh_json(const ShownMesh &m) {
    return {{"id", m.id},
            {"generation", m.generation},
            {"stage", m.stage},
            {"resolution", m.resolution},
            {"vertices", m.vertices},
            {"triangles", m.triangles},
            {"seconds", m.seconds},
            {"bounds", std::vector<double>(m.bounds, m.bounds + 6)}};
}

// The mesh's arrays, with what the page shows of it in a header.
void current_mesh(ViewServer *s, httplib::Response &res) {
    std::shared_ptr<const std::string> bytes;
    nlohmann::json info;
    {
        std::lock_guard<std::mutex> hold(s->view->lock);
        bytes = s->view->mesh.bytes;
        info = mesh_json(s->view->mesh);
    }
    if (!bytes) {
        res.status = 404;
        res.set_content("no mesh yet\n", "text/plain");
        return;
    }
    res.set_header("X-Mesh", info.dump());
    res.set_content(*bytes, "application/octet-stream");
}

// The bounds, and the parameters when given (a page that has not yet seen
// the body leaves them as they are); never more parameters than the body
// has.
void settings(ViewServer *s, const httplib::Request &req, httplib::Response &res) {
    std::vector<double> params, bounds;
    const int has_params = req.has_param("params");
    // "auto": the box is still found for each build.
    const int automatic = req.get_param_value("bounds") == "auto";
    const int ok = parse_list(req.get_param_value("params"), &params) &&
                   (automatic || (parse_list(req.get_param_value("bounds"), &bounds) && bounds.size() == 6 &&
                                  bounds[0] < bounds[3] && bounds[1] < bounds[4] && bounds[2] < bounds[5]));
    if (!ok) {
        res.status = 400;
        res.set_content(std::string(view_text::SETTINGS) + "\n", "text/plain");
        return;
    }
    View *v = s->view;
    {
        std::lock_guard<std::mutex> hold(v->lock);
        if (has_params && v->a_size >= 0 && params.size() > static_cast<size_t>(v->a_size)) {
            char message[256];
            std::snprintf(message, sizeof message, view_text::PAGE_PARAMS, v->a_size, params.size());
            res.status = 400;
            res.set_content(std::string(message) + "\n", "text/plain");
            return;
        }
        if (has_params) v->params = params;
        if (automatic && v->find_bounds.empty()) v->find_bounds = "auto";
        if (!automatic) {
            v->find_bounds.clear();
            for (int i = 0; i < 6; i++) v->bounds[i] = bounds[static_cast<size_t>(i)];
        }
    }
    view_request(v, "settings");
    res.set_content(view_state_json(v), "application/json");
}

// A mesh at the resolution asked for, in the format asked for, made by a
// command of its own beside the builds, one at a time; it stops when its
// client leaves. The file goes out from the disk, not from memory.
void download(ViewServer *s, const httplib::Request &req, httplib::Response &res) {
    const std::string format = req.get_param_value("format");
    const int resolution = std::atoi(req.get_param_value("resolution").c_str());
    if (format.find_first_of("./") != std::string::npos || mesh_format_of("mesh." + format) == MESH_UNKNOWN ||
        resolution < MIN_RESOLUTION || resolution > MAX_RESOLUTION) {
        res.status = 400;
        res.set_content(std::string(view_text::DOWNLOAD) + "\n", "text/plain");
        return;
    }
    View *v = s->view;
    Child child;
    std::string error;
    std::string output;
    {
        std::lock_guard<std::mutex> hold(v->lock);
        if (v->downloading) {
            res.status = 429;
            res.set_content(std::string(view_text::DOWNLOAD_BUSY) + "\n", "text/plain");
            return;
        }
        output = v->config.workdir + "/download-" + std::to_string(++s->downloads) + "." + format;
        const std::vector<std::string> args = mesh_arguments(*v, resolution, output,
                                                             !v->find_bounds.empty() && v->bounds_found < 0, 1);
        if (v->stopping || !child_start(args, 0, &child, &error)) {
            res.status = 503;
            res.set_content(error + "\n", "text/plain");
            return;
        }
        v->downloading = 1;
        v->download_pid = child.pid;
        view_publish(v);
    }
    child.cancel_fd = serving ? serving->fd : -1;
    ChildResult r;
    child_finish(&child, &r, nullptr, [v] {
        std::lock_guard<std::mutex> hold(v->lock);
        v->download_pid = 0;
    });
    {
        std::lock_guard<std::mutex> hold(v->lock);
        v->downloading = 0;
        view_publish(v);
    }
    const int fd = open(output.c_str(), O_RDONLY | O_CLOEXEC);
    unlink(output.c_str());
    struct stat st;
    if (r.status != 0 || fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        res.status = 422;
        res.set_content(r.err.empty() ? "the mesh failed\n" : r.err, "text/plain; charset=utf-8");
        return;
    }
    // The body's name, kept to characters that need no quoting in a header.
    std::string name;
    for (char c : v->config.object)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') name += c;
    if (name.empty()) name = "mesh";
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "." + format + "\"");
    // What the command said of the mesh (the points where the model
    // failed, among others), as a JSON string: a header holds no newline.
    const std::string warnings = mesh_report(r.err).warnings;
    if (!warnings.empty())
        res.set_header("X-Warnings",
                       nlohmann::json(warnings).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    res.set_content_provider(
        static_cast<size_t>(st.st_size), format == "obj" ? "text/plain" : "application/octet-stream",
        [fd](size_t offset, size_t length, httplib::DataSink &sink) {
            char buffer[65536];
            const ssize_t got = pread(fd, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
            return got > 0 && sink.write(buffer, static_cast<size_t>(got));
        },
        [fd](bool) { close(fd); });
}

}  // namespace

std::string view_state_json(View *v, int64_t *version) {
    std::lock_guard<std::mutex> hold(v->lock);
    if (version) *version = v->version;
    nlohmann::json j;
    j["version"] = v->version;
    j["generation"] = v->generation;
    j["changed_at"] = v->changed_at;
    j["cause"] = v->cause;
    j["model"] = v->config.model;
    j["library"] = v->config.library;
    j["object"] = v->config.object;
    j["view"] = {v->config.view[0], v->config.view[1]};
    j["resolutions"] = {{"coarse", v->config.coarse}, {"fine", v->config.fine}};
    j["params"] = v->params;
    j["bounds"] = std::vector<double>(v->bounds, v->bounds + 6);
    j["bounds_auto"] = !v->find_bounds.empty();
    j["a_size"] = v->a_size;
    j["parameters"] = nlohmann::json::parse(v->parameters, nullptr, false);
    j["phase"] = v->phase;
    j["stage"] = v->stage;
    j["resolution"] = v->resolution;
    j["progress"] = {{"label", v->label}, {"percent", v->percent}, {"started", v->stage_started}};
    j["errors_text"] = v->errors_text;
    j["errors"] = nlohmann::json::array();
    for (const CompileErrorItem &e : v->errors)
        j["errors"].push_back({{"file", e.file}, {"line", e.line}, {"column", e.column}, {"message", e.message}});
    j["failure"] = v->failure;
    j["mesh"] = mesh_json(v->mesh);
    j["mesh"]["summary"] = v->mesh.summary;
    j["mesh"]["warnings"] = v->mesh.warnings;
    j["downloading"] = v->downloading != 0;
    // The commands' texts quote the model's source: bytes that are not
    // UTF-8 show as replacement characters rather than stop the server.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ViewServer *server_bind(View *v, const std::string &token, int port, int *bound) {
    auto *s = new ViewServer;
    s->view = v;
    s->token = token;
    for (int i = 0; i < ASSET_FILE_COUNT; i++)
        s->assets[ASSET_FILES[i].name] = {ASSET_FILES[i].type,
                                          read_whole(v->config.assets + "/" + ASSET_FILES[i].path)};
    const GateLimits limits = gate_limits();
    s->gate = gate_bind(port, limits, &s->port);
    if (!s->gate) {
        delete s;
        return nullptr;
    }
    Routes &h = s->http;
    h.set_listening(gate_listening_socket(s->gate));
    h.set_payload_max_length(limits.body);
    h.set_default_headers({{"Cache-Control", "no-store"},
                           {"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "no-referrer"},
                           {"X-Frame-Options", "DENY"}});
    h.set_pre_routing_handler([s](const httplib::Request &req, httplib::Response &res) { return guard(s, req, res); });
    const std::string root = "/" + token;
    h.Get(root, [root](const httplib::Request &, httplib::Response &res) { res.set_redirect(root + "/"); });
    h.Get(root + "/", [s](const httplib::Request &, httplib::Response &res) { serve_asset(s, "index.html", res); });
    h.Get(root + "/assets/([A-Za-z0-9_.-]+)",
          [s](const httplib::Request &req, httplib::Response &res) { serve_asset(s, req.matches[1], res); });
    h.Get(root + "/state", [s](const httplib::Request &, httplib::Response &res) {
        res.set_content(view_state_json(s->view), "application/json");
    });
    h.Get(root + "/events", [s](const httplib::Request &, httplib::Response &res) { events(s, res); });
    h.Get(root + "/mesh", [s](const httplib::Request &, httplib::Response &res) { current_mesh(s, res); });
    h.Post(root + "/settings", [s](const httplib::Request &req, httplib::Response &res) { settings(s, req, res); });
    h.Get(root + "/download", [s](const httplib::Request &req, httplib::Response &res) { download(s, req, res); });
    *bound = s->port;
    return s;
}

void server_run(ViewServer *s) {
    const std::string events = "/" + s->token + "/events";
    gate_run(
        s->gate,
        [events](const std::string &target) {
            return target.compare(0, events.size(), events) == 0 &&
                   (target.size() == events.size() || target[events.size()] == '?');
        },
        [s](GateConnection *c) {
            GateStream stream(s->gate, c);
            serving = c;
            const int keep = s->http.serve(stream, c->last);
            serving = nullptr;
            return keep;
        });
}

void server_stop(ViewServer *s) {
    s->http.set_listening(-1);
    gate_stop(s->gate);
}

void server_free(ViewServer *s) {
    gate_free(s->gate);
    delete s;
}
