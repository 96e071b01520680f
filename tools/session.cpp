// Model options, workspace, plug-in and the first initialize.
#include "tools/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "tools/compile.h"

int parse_numbers(const std::string &text, size_t count, std::vector<double> *out) {
    out->clear();
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char *end = nullptr;
        double v = std::strtod(item.c_str(), &end);
        if (item.empty() || !end || *end != '\0') return 0;
        out->push_back(v);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return out->size() == count;
}

namespace {

// The host's parameter array holds the initial values of x and then a:
// --param gives a, so its values go behind the selected body's x.
int x_size_of(const Session &s) {
    if (!front_end_available()) return 3;
    const bool spec = !s.request.spec.empty();
    const Workspace &w = s.workspace;
    CompiledFile library{spec ? w.spec_library : s.request.library_path, "", {}, {}},
        model{spec ? w.spec_program : s.request.model_path, "", {}, {}};
    std::string ignored;
    if (!compile_files(&library, &model, &ignored)) return 3;
    std::string object = w.spec_object;
    if (!spec) {
        object.clear();
        for (char c : s.request.object) object += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const BodyInfo &b : model.bodies)
        if (b.name == object) return b.x_size;
    return 3;
}

}  // namespace

int session_open(Session *s, const ModelOptions &o, FieldKind kind) {
    field_reset(&s->field);
    if (!o.test_field.empty()) {
        if (!o.model.empty() || !o.spec.empty())
            return fail(EXIT_USAGE, "--test-field replaces MODEL and OBJECT, and --spec");
        int t = test_field_find(o.test_field);
        if (t < 0) {
            std::string names;
            for (const char *n : TEST_FIELD_NAMES) names += std::string(names.empty() ? "" : ", ") + n;
            return fail(EXIT_USAGE, "unknown test field '" + o.test_field + "' (there are " + names + ")");
        }
        s->field.kind = FIELD_TEST;
        s->field.test_field = t;
        s->field.is_open = 0;
        return 0;
    }
    if (!o.spec.empty()) {
        if (!o.model.empty() || !o.object.empty())
            return fail(EXIT_USAGE, "--spec replaces MODEL, OBJECT and --xyz; give one or the other");
        if (!o.library.empty()) return fail(EXIT_USAGE, "--spec names its library itself (kv_library=...)");
        s->request.spec = o.spec;
    } else {
        if (o.model.empty() || o.object.empty())
            return fail(EXIT_USAGE, "give MODEL and OBJECT (or --spec \"...\"); see --help");
        std::vector<double> xyz;
        if (!parse_numbers(o.xyz, 3, &xyz))
            return fail(EXIT_USAGE, "--xyz takes three element numbers of x, as in 1,2,3");
        for (int i = 0; i < 3; i++) {
            if (xyz[i] < 1 || xyz[i] > 1000000 || xyz[i] != static_cast<int>(xyz[i]))
                return fail(EXIT_USAGE, "--xyz takes three element numbers of x, each a whole number from 1");
            s->request.xyz[i] = static_cast<int>(xyz[i]);
        }
        s->request.model_path = o.model;
        s->request.library_path = o.library;
        s->request.object = o.object;
    }
    std::string error;
    if (!workspace_create(&s->workspace, s->request, &error)) return fail(EXIT_USAGE, error);
    s->has_workspace = 1;
    if (!workspace_context(&s->workspace, &s->context, &error)) return fail(EXIT_USAGE, error);
    if (!o.plugin.empty() || kind == FIELD_PLUGIN) {
        std::string path = o.plugin.empty() ? plugin_default_path() : o.plugin;
        if (!plugin_load(&s->plugin, path, &error)) return fail(EXIT_USAGE, error);
        s->field.kind = FIELD_PLUGIN;
        s->field.plugin = &s->plugin;
    } else {
        s->field.kind = FIELD_CORE;
    }
    s->field.spec_line = s->workspace.spec_line;
    const size_t x_size = static_cast<size_t>(x_size_of(*s));
    if (x_size + o.params.size() > 100)
        return fail(EXIT_USAGE, "too many --param values: the plug-in takes 100 values of x and a together");
    for (size_t i = 0; i < o.params.size(); i++) s->field.parameters[x_size + i] = o.params[i];
    if (!session_open_field(s)) return EXIT_MODEL_FAILED;
    field_close(&s->field);
    return 0;
}

int session_open_field(Session *s) {
    if (s->field.kind == FIELD_TEST) return field_open(&s->field);
    int back = open(".", O_RDONLY | O_DIRECTORY);
    int ok = chdir(s->context.c_str()) == 0 && field_open(&s->field);
    if (back >= 0) {
        if (fchdir(back) != 0) ok = 0;
        close(back);
    }
    if (!ok) {
        std::string report = workspace_report(s->workspace, s->context);
        if (report.empty()) report = "initialize failed and left no report (out of memory?)";
        std::fprintf(stderr, "korvatel: the model could not be loaded:\n%s\n", report.c_str());
        if (report.find("Syntax error") != std::string::npos)
            std::fprintf(stderr, "korvatel: 'korvatel check' lists every compile error with its column\n");
    }
    return ok;
}

void session_close(Session *s) {
    field_close(&s->field);
    if (s->has_workspace) workspace_remove(&s->workspace);
    s->has_workspace = 0;
}
