// Model options, workspace, plug-in and the first initialize.
#include "host/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "host/diagnostics.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/numbers.h"

namespace {

std::string lower(const std::string &name) {
    std::string out;
    for (char c : name) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The body the session draws, as the front end names it.
std::string selected_body(const Session &s) {
    return s.request.spec.empty() ? lower(s.request.body) : s.workspace.spec_body;
}

// Compiles the model the session loads with the user's file names, keeping
// the result for diagnostics, and notes whether there are compile errors.
void compile_model(Session *s) {
    const bool spec = !s->request.spec.empty();
    const Workspace &w = s->workspace;
    s->library = CompiledFile{spec ? w.spec_library : s->request.library_path, "", {}, {}};
    s->model = CompiledFile{spec ? w.spec_model : s->request.model_path, "", {}, {}};
    Error ignored;
    s->compiled = compile_files(&s->library, &s->model, &ignored);
    s->compile_errors = s->compiled && (!s->library.errors.empty() || !s->model.errors.empty());
}

const BodyInfo *find_body(const CompiledFile &file, const std::string &name) {
    for (const BodyInfo &b : file.bodies)
        if (b.name == name) return &b;
    return nullptr;
}

// The tool's notes on a body that initialize did not find: the bodies
// there are, the nearest of them, and a library body named.
void explain_missing_body(const Session &s, Error *error) {
    const std::string body = selected_body(s);
    const std::vector<std::string> names = body_names(s.model);
    error->kind = ERROR_USAGE;
    error->details = "korvatel: " + s.model.path + " " + defined_bodies(names) + did_you_mean(body, names) + "\n";
    if (find_body(s.library, body)) error->details += "korvatel: '" + body + "' " + MSG_LIBRARY_BODY_SELECTED + "\n";
}

// --test-field: a compiled-in field instead of a model.
int open_test_field(Session *s, const ModelOptions &o, Error *error) {
    if (!o.model.empty() || !o.spec.empty())
        return error_set(error, ERROR_USAGE, "--test-field replaces MODEL and OBJECT, and --spec");
    int t = test_field_find(o.test_field);
    if (t < 0) {
        std::string names;
        for (const char *n : TEST_FIELD_NAMES) names += std::string(names.empty() ? "" : ", ") + n;
        return error_set(error, ERROR_USAGE, "unknown test field '" + o.test_field + "' (there are " + names + ")");
    }
    s->field.kind = FIELD_TEST;
    s->field.test_field = t;
    s->field.is_open = 0;
    return 1;
}

// What the plug-in is asked to load: a --spec line, or MODEL, OBJECT and
// --xyz.
int read_request(const ModelOptions &o, ModelRequest *r, Error *error) {
    if (!o.spec.empty()) {
        if (!o.model.empty() || !o.body.empty())
            return error_set(error, ERROR_USAGE, "--spec replaces MODEL, OBJECT and --xyz; give one or the other");
        if (!o.library.empty())
            return error_set(error, ERROR_USAGE, "--spec names its library itself (kv_library=...)");
        r->spec = o.spec;
        return 1;
    }
    if (o.model.empty() || o.body.empty())
        return error_set(error, ERROR_USAGE, "give MODEL and OBJECT (or --spec \"...\"); see --help");
    std::vector<double> xyz;
    std::string why;
    if (!parse_reals(o.xyz, 3, &xyz, &why))
        return error_set(error, ERROR_USAGE, "--xyz takes three element numbers of x, as in 1,2,3");
    for (int i = 0; i < 3; i++) {
        if (xyz[i] < 1 || xyz[i] > 1000000 || xyz[i] != static_cast<int>(xyz[i]))
            return error_set(error, ERROR_USAGE, "--xyz takes three element numbers of x, each a whole number from 1");
        r->xyz[i] = static_cast<int>(xyz[i]);
    }
    r->model_path = o.model;
    r->library_path = o.library;
    r->body = o.body;
    return 1;
}

// The host's parameter array holds the initial values of x and then a:
// the body's a values, named or positional (host/parameters.h), go behind
// the body's x.
int set_parameters(Session *s, const ModelOptions &o, Error *error) {
    const BodyInfo *body = s->compiled ? find_body(s->model, selected_body(*s)) : nullptr;
    const size_t x_size = body ? static_cast<size_t>(body->x_size) : 3;
    const ParameterRequest request{o.params, o.params_file, o.params_set};
    std::vector<double> params;
    if (!parameters_resolve(request, parameters_of(s->parameters, selected_body(*s)), body ? body->a_size : -1,
                            body ? body->name : selected_body(*s), &params, error)) {
        // Compile errors come first: they are why a name may be unknown.
        Error compiled;
        if (s->compile_errors && !session_open_field(s, &compiled)) *error = compiled;
        return 0;
    }
    if (x_size + params.size() > KORVATEL_PARAMETER_COUNT)
        return error_set(error, ERROR_USAGE,
                         std::string(MSG_TOO_MANY_PARAMETERS) + ": the plug-in takes " +
                             std::to_string(KORVATEL_PARAMETER_COUNT) + " values of x and a together");
    for (size_t i = 0; i < params.size(); i++) s->field.parameters[x_size + i] = params[i];
    return 1;
}

// The model's parameter annotations, their warnings printed as check
// prints them.
void read_parameters(Session *s) {
    if (!s->compiled) return;
    s->parameters = parameters_read(s->model, &s->parameter_warnings);
    std::fputs(parameter_warnings_text(s->model, s->parameter_warnings).c_str(), stderr);
}

}  // namespace

int session_open_in_context(Session *s, FieldSource *field) {
    if (field->kind == FIELD_TEST) return field_open(field);
    int back = open(".", O_RDONLY | O_DIRECTORY);
    int ok = chdir(s->context.c_str()) == 0 && field_open(field);
    if (back >= 0) {
        if (fchdir(back) != 0) ok = 0;
        close(back);
    }
    return ok;
}

int session_open(Session *s, const ModelOptions &o, FieldKind kind, Error *error) {
    field_reset(&s->field);
    if (!o.test_field.empty()) return open_test_field(s, o, error);
    if (!read_request(o, &s->request, error)) return 0;
    if (!workspace_create(&s->workspace, s->request, error)) return 0;
    s->has_workspace = 1;
    if (!workspace_context(&s->workspace, &s->context, error)) return 0;
    s->plugin_given = !o.plugin.empty();
    if (s->plugin_given || kind == FIELD_PLUGIN) {
        std::string path = o.plugin.empty() ? plugin_default_path() : o.plugin;
        if (!plugin_load(&s->plugin, path, error)) return 0;
        s->field.kind = FIELD_PLUGIN;
        s->field.plugin = &s->plugin;
    } else {
        s->field.kind = FIELD_CORE;
    }
    s->field.spec_line = s->workspace.spec_line;
    compile_model(s);
    read_parameters(s);
    if (!set_parameters(s, o, error)) return 0;
    const int64_t before = memory_held_bytes();
    if (!session_open_field(s, error)) return 0;
    field_batch_prepare(&s->field);  // its lane code is a part of what each worker holds
    s->model_bytes = std::max<int64_t>(0, memory_held_bytes() - before);
    field_close(&s->field);
    return 1;
}

int session_open_field(Session *s, Error *error) {
    if (session_open_in_context(s, &s->field)) return 1;
    std::string report = workspace_report(s->workspace, s->context);
    if (report.empty()) report = "initialize failed and left no report (out of memory?)";
    error_set(error, ERROR_MODEL, "the model could not be loaded:\n" + report);
    // initialize compiles once the line is accepted: then the front end's
    // errors are what stopped it, and they are shown as check shows them,
    // in place of the report's first line (which stays in its file).
    if (!s->workspace.line_accepted || !s->compiled) return 0;
    if (s->compile_errors) {
        error->message.clear();
        error->details = compile_errors_text(s->library, s->model);
    } else if (!find_body(s->model, selected_body(*s))) {
        explain_missing_body(*s, error);
    }
    return 0;
}

void session_close(Session *s) {
    field_close(&s->field);
    if (s->has_workspace) workspace_remove(&s->workspace);
    s->has_workspace = 0;
}

int session_fail(Session *s, const Error &error) {
    session_close(s);
    return error_report(error);
}

std::string session_failure_text(Session *s, const double p[3]) {
    const std::string point = point_text(p);
    if (s->field.kind != FIELD_CORE && s->field.kind != FIELD_PLUGIN) return "at the point " + point + "\n";
    if (s->plugin_given) return "at the point " + point + " (" + MSG_PLUGIN_SAYS_NO_MORE + ")\n";
    FieldSource core = s->field;
    core.kind = FIELD_CORE;
    core.plugin = nullptr;
    if (!session_open_in_context(s, &core)) return "at the point " + point + "\n";
    const double value = field_evaluate(&core, p);
    int32_t line = 0, column = 0;
    const char *message = value == KORVATEL_FAILED_VALUE ? field_last_error(&core, &line, &column) : nullptr;
    std::string text = message ? runtime_error_text(s->library, s->model, message, line, column, p)
                               : "at the point " + point + " (" + MSG_FAILS_ONLY_IN_SEQUENCE + ")\n";
    field_close(&core);
    return text;
}

std::vector<std::string> session_inputs(const Session &s) {
    if (s.field.kind == FIELD_TEST) return {};
    if (!s.request.spec.empty()) return {s.workspace.spec_model, s.workspace.spec_library};
    return {s.request.model_path, s.request.library_path};
}
