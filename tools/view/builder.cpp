// The builder: for each generation, korvatel check (errors, and the body's
// parameter count), then a coarse and a fine korvatel mesh into the
// working directory, each mesh shown as soon as it is read. A newer
// generation kills the command in progress and starts over.
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "host/messages.h"
#include "host/numbers.h"
#include "view/child.h"
#include "view/command_text.h"
#include "view/mesh_blob.h"
#include "view/messages.h"
#include "view/state.h"

namespace {

std::string format(const char *pattern, const std::string &a) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, pattern, a.c_str());
    return buffer;
}

std::string no_result(const char *command, int status) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, view_text::NO_RESULT, command, status);
    return buffer;
}

std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

std::string lower(const std::string &s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The files and the body go last, after --: a name may begin with a dash.
std::vector<std::string> check_arguments(const ViewConfig &c, int json) {
    std::vector<std::string> args = {c.korvatel, "check"};
    if (!c.library.empty()) args.push_back("--library=" + c.library);
    if (json) args.push_back("--json");
    args.insert(args.end(), {"--", c.model});
    return args;
}

// The body's sizes from korvatel check --json; 1, or 0 when it is not there.
int body_sizes(const nlohmann::json &check, const ViewConfig &c, int *a_size, int *x_size) {
    if (!check.contains("bodies") || !check["bodies"].is_array()) return 0;
    for (const auto &b : check["bodies"])
        if (b.is_object() && b.value("name", "") == lower(c.object) && b.value("file", "") == c.model) {
            *a_size = b.value("a_size", 0);
            *x_size = b.value("x_size", 0);
            return 1;
        }
    return 0;
}

// The body's named parameters from korvatel check --json, as JSON (an
// array), and the a values they give defaults for.
std::string body_parameters(const nlohmann::json &check, const ViewConfig &c, std::vector<double> *defaults) {
    if (!check.contains("bodies") || !check["bodies"].is_array()) return "[]";
    for (const auto &b : check["bodies"])
        if (b.is_object() && b.value("name", "") == lower(c.object) && b.value("file", "") == c.model &&
            b.contains("parameters") && b["parameters"].is_array()) {
            for (const auto &p : b["parameters"]) {
                const int index = p.value("index", 0);
                if (index < 1 || !p.contains("default") || !p["default"].is_number()) continue;
                if (defaults->size() < static_cast<size_t>(index)) defaults->resize(static_cast<size_t>(index), 0.0);
                (*defaults)[static_cast<size_t>(index - 1)] = p["default"].get<double>();
            }
            return b["parameters"].dump();
        }
    return "[]";
}

// Runs one command of the build; 1 when it ran to its end in this
// generation, 0 when a newer generation (or the end) cancelled it.
int run(View *v, int64_t generation, const std::vector<std::string> &args, int terminal, ChildResult *result,
        const std::function<void(const std::string &)> &on_err = nullptr) {
    Child child;
    std::string error;
    {
        std::lock_guard<std::mutex> hold(v->lock);
        if (v->stopping || v->generation != generation) return 0;
        if (!child_start(args, terminal, &child, &error)) {
            v->phase = "failed";
            v->failure = format(view_text::SPAWN, error);
            view_publish(v);
            return 0;
        }
        v->build_pid = child.pid;
    }
    child_finish(&child, result, on_err, [v] {
        std::lock_guard<std::mutex> hold(v->lock);
        v->build_pid = 0;
    });
    std::lock_guard<std::mutex> hold(v->lock);
    return !v->stopping && v->generation == generation;
}

// Follows the progress the mesh command draws on its terminal: each
// phase by name, with its percent where it has a count.
struct ProgressReader {
    View *v;
    int64_t generation;
    std::string line;
    void operator()(const std::string &piece) {
        for (char c : piece) {
            if (c != '\r' && c != '\n') {
                line += c;
                continue;
            }
            take();
            line.clear();
        }
    }
    void take() {
        ProgressLine p;
        if (!progress_line(line, &p)) return;
        std::lock_guard<std::mutex> hold(v->lock);
        if (v->generation != generation) return;
        v->label = p.label;
        v->percent = p.percent;
        view_publish(v);
    }
};

// korvatel check --json: 1 when the model compiled, with the body's sizes
// read; 0 with the page told why.
int check(View *v, int64_t generation) {
    ChildResult r;
    if (!run(v, generation, check_arguments(v->config, 1), 0, &r)) return 0;
    nlohmann::json parsed = nlohmann::json::parse(r.out, nullptr, false);
    if (r.status == 2 || parsed.is_discarded() || !parsed.contains("errors")) {
        std::lock_guard<std::mutex> hold(v->lock);
        v->phase = "failed";
        v->failure = messages_of(r.err);
        if (v->failure.empty()) v->failure = no_result("check", r.status);
        view_publish(v);
        return 0;
    }
    std::vector<CompileErrorItem> errors;
    for (const auto &e : parsed["errors"])
        errors.push_back({e.value("file", ""), e.value("message", ""), e.value("line", 0), e.value("column", 0)});
    if (!errors.empty()) {
        ChildResult text;
        if (!run(v, generation, check_arguments(v->config, 0), 0, &text)) return 0;
        std::lock_guard<std::mutex> hold(v->lock);
        v->phase = "errors";
        v->errors = errors;
        v->errors_text = text.out;
        view_publish(v);
        return 0;
    }
    std::lock_guard<std::mutex> hold(v->lock);
    v->errors.clear();
    v->errors_text.clear();
    v->a_size = -1;
    body_sizes(parsed, v->config, &v->a_size, &v->x_size);
    std::vector<double> defaults;
    v->parameters = body_parameters(parsed, v->config, &defaults);
    // The parameters follow the body: a save that adds one adds a field
    // (at its annotated default, or 0), one that drops it drops its value.
    if (v->a_size >= 0) {
        const size_t had = v->params.size();
        v->params.resize(static_cast<size_t>(v->a_size), 0.0);
        for (size_t i = had; i < v->params.size() && i < defaults.size(); i++) v->params[i] = defaults[i];
    }
    view_publish(v);
    return 1;
}

// One mesh of the build; 1 when it is shown.
int mesh(View *v, int64_t generation, const char *stage, int resolution) {
    const std::string output = v->config.workdir + "/" + stage + ".ply";
    std::vector<std::string> args;
    int find = 0;
    {
        std::lock_guard<std::mutex> hold(v->lock);
        // The coarse mesh of a build finds the box; the fine one takes it.
        find = !v->find_bounds.empty() && v->bounds_found != generation;
        args = mesh_arguments(*v, resolution, output, find);
        v->phase = "meshing";
        v->stage = stage;
        v->resolution = resolution;
        v->label.clear();
        v->percent = 0;
        v->stage_started = wall_ms();
        view_publish(v);
    }
    const double started = wall_ms();
    ChildResult r;
    ProgressReader progress{v, generation, ""};
    if (!run(v, generation, args, 1, &r, std::ref(progress))) {
        unlink(output.c_str());
        return 0;
    }
    const double seconds = (wall_ms() - started) / 1000.0;
    std::ifstream file(output, std::ios::binary);
    std::string ply((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    unlink(output.c_str());
    MeshBlob blob;
    std::string error;
    const int ok = r.status == 0 && mesh_blob_from_ply(ply, &blob, &error);
    std::lock_guard<std::mutex> hold(v->lock);
    if (v->generation != generation) return 0;
    if (!ok) {
        v->phase = "failed";
        v->failure = messages_of(r.err);
        if (r.status == 0) v->failure = format(view_text::BAD_MESH, error);
        if (v->failure.empty()) v->failure = no_result("mesh", r.status);
        view_publish(v);
        return 0;
    }
    double found[6];
    if (find && !v->find_bounds.empty() && found_bounds(r.err, found)) {
        std::copy(found, found + 6, v->bounds);
        v->bounds_found = generation;
    }
    MeshReport report = mesh_report(r.err);
    ShownMesh &m = v->mesh;
    m.id = v->next_mesh_id++;
    m.generation = generation;
    m.bytes = std::make_shared<const std::string>(std::move(blob.bytes));
    m.stage = stage;
    m.resolution = resolution;
    std::copy(v->bounds, v->bounds + 6, m.bounds);
    m.vertices = blob.vertices;
    m.triangles = blob.triangles;
    m.seconds = seconds;
    m.summary = std::move(report.summary);
    m.warnings = std::move(report.warnings);
    v->failure.clear();
    view_publish(v);
    return 1;
}

}  // namespace

int found_bounds(const std::string &err, double bounds[6]) {
    const std::string mark = view_text::MESH_BOUNDS_FOUND;
    const size_t at = err.find(mark);
    if (at == std::string::npos) return 0;
    // The line ends at the first control character (a terminal's \r\n).
    size_t end = at + mark.size();
    while (end < err.size() && static_cast<unsigned char>(err[end]) >= ' ') end++;
    std::vector<double> box;
    std::string why;
    if (!parse_reals(err.substr(at + mark.size(), end - at - mark.size()), 6, &box, &why)) return 0;
    std::copy(box.begin(), box.end(), bounds);
    return 1;
}

double wall_ms() {
    timeval t;
    gettimeofday(&t, nullptr);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

void view_publish(View *v) {
    v->version++;
    v->changed.notify_all();
}

void view_request(View *v, const std::string &cause) {
    std::lock_guard<std::mutex> hold(v->lock);
    v->generation++;
    v->changed_at = wall_ms();
    v->cause = cause;
    child_kill(v->build_pid);
    view_publish(v);
}

std::vector<std::string> mesh_arguments(const View &v, int resolution, const std::string &output, int find, int quiet) {
    const ViewConfig &c = v.config;
    std::vector<std::string> args = {c.korvatel, "mesh"};
    if (quiet) args.push_back("--quiet");
    if (!c.library.empty()) args.push_back("--library=" + c.library);
    if (!c.xyz.empty()) args.push_back("--xyz=" + c.xyz);
    if (!c.plugin.empty()) args.push_back("--plugin=" + c.plugin);
    if (c.jobs > 0) args.push_back("--jobs=" + std::to_string(c.jobs));
    std::string bounds;
    for (int i = 0; i < 6; i++) bounds += (i ? "," : "") + number(v.bounds[i]);
    args.push_back("--bounds=" + (find ? v.find_bounds : bounds));
    if (!v.params.empty()) {
        std::string params;
        for (size_t i = 0; i < v.params.size(); i++) params += (i ? "," : "") + number(v.params[i]);
        args.push_back("--param=" + params);
    }
    args.push_back("--resolution=" + std::to_string(resolution));
    // A mesh is shown where the model fails at some points, with the
    // command's report of them beside it.
    args.push_back("--allow-failures");
    args.insert(args.end(), {"--output=" + output, "--", c.model, c.object});
    return args;
}

int parameters_fit(const ViewConfig &c, size_t count, std::string *message) {
    if (count == 0) return 1;
    Child child;
    std::string error;
    if (!child_start(check_arguments(c, 1), 0, &child, &error)) return 1;  // the first build says why
    ChildResult r;
    child_finish(&child, &r, nullptr, nullptr);
    const nlohmann::json parsed = nlohmann::json::parse(r.out, nullptr, false);
    int a_size = -1, x_size = 0;
    if (parsed.is_discarded() || !body_sizes(parsed, c, &a_size, &x_size) || count <= static_cast<size_t>(a_size))
        return 1;
    const std::string body = lower(c.object);
    std::vector<char> text(std::strlen(MSG_TOO_MANY_PARAMETERS) + body.size() + 64);
    std::snprintf(text.data(), text.size(), view_text::TOO_MANY_PARAMS, MSG_TOO_MANY_PARAMETERS, count, body.c_str(),
                  a_size);
    *message = text.data();
    return 0;
}

void builder_main(View *v) {
    for (;;) {
        int64_t generation;
        {
            std::unique_lock<std::mutex> hold(v->lock);
            v->changed.wait(hold, [v] { return v->stopping || v->generation != v->built; });
            if (v->stopping) return;
            generation = v->built = v->generation;
            v->phase = "checking";
            v->stage.clear();
            view_publish(v);
        }
        if (!check(v, generation)) continue;
        if (!mesh(v, generation, "coarse", v->config.coarse)) continue;
        if (!mesh(v, generation, "fine", v->config.fine)) continue;
        std::lock_guard<std::mutex> hold(v->lock);
        if (v->generation == generation) {
            v->phase = "ready";
            v->stage.clear();
            view_publish(v);
        }
    }
}
