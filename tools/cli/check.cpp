// korvatel check: compiles a model (and its library) and prints every
// compile error the front end recorded, in the compiler convention
// file:line:column that editors understand, with the source line and a
// caret, and the tool's notes on them; or, with --json, the errors with
// their notes as a list. The plug-in's own report keeps only the first
// error's line. The bodies are listed with their named parameters, and the
// annotations' faults are warnings.
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "host/compile.h"
#include "host/diagnostics.h"
#include "host/numbers.h"
#include "host/parameters.h"

namespace {

std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The annotations of both files and their warnings.
struct Annotated {
    std::vector<BodyParameters> library, model;
    std::vector<ParameterWarning> library_warnings, model_warnings;
};

Annotated read_annotations(const CompiledFile &library, const CompiledFile &model) {
    Annotated a;
    a.library = parameters_read(library, &a.library_warnings);
    a.model = parameters_read(model, &a.model_warnings);
    return a;
}

std::string json_number(double v) { return std::isfinite(v) ? shortest(v) : "null"; }

std::string parameters_json(const BodyParameters *annotated) {
    std::string out = "[";
    if (annotated)
        for (const ParameterInfo &p : annotated->parameters) {
            out += std::string(out.size() > 1 ? ", " : "") + "{\"index\": " + std::to_string(p.index) +
                   ", \"name\": " + json_string(p.name);
            if (p.has_default) out += ", \"default\": " + json_number(p.value);
            if (p.has_range) out += ", \"min\": " + json_number(p.lo) + ", \"max\": " + json_number(p.hi);
            if (p.has_step) out += ", \"step\": " + json_number(p.step);
            out += ", \"description\": " + json_string(p.description) + "}";
        }
    return out + "]";
}

void print_json(const CompiledFile &library, const CompiledFile &model, const Annotated &a) {
    std::printf("{\n  \"errors\": [");
    int first = 1;
    for (const Diagnostic &d : compile_diagnostics(library, model)) {
        std::string notes;
        for (const std::string &n : d.notes) notes += (notes.empty() ? "" : ", ") + json_string(n);
        std::printf("%s\n    {\"file\": %s, \"line\": %d, \"column\": %d, \"message\": %s, \"notes\": [%s]}",
                    first ? "" : ",", json_string(d.file->path).c_str(), d.line, d.column,
                    json_string(d.message).c_str(), notes.c_str());
        first = 0;
    }
    std::printf("%s],\n  \"warnings\": [", first ? "" : "\n  ");
    first = 1;
    for (const auto &[f, warnings] : {std::pair{&library, &a.library_warnings}, std::pair{&model, &a.model_warnings}})
        for (const ParameterWarning &w : *warnings) {
            std::printf("%s\n    {\"file\": %s, \"line\": %d, \"column\": %d, \"message\": %s}", first ? "" : ",",
                        json_string(f->path).c_str(), w.line, w.column, json_string(w.message).c_str());
            first = 0;
        }
    std::printf("%s],\n  \"bodies\": [", first ? "" : "\n  ");
    first = 1;
    for (const auto &[f, annotated] : {std::pair{&library, &a.library}, std::pair{&model, &a.model}})
        for (const BodyInfo &b : f->bodies) {
            std::printf("%s\n    {\"file\": %s, \"name\": %s, \"x_size\": %d, \"a_size\": %d, \"parameters\": %s}",
                        first ? "" : ",", json_string(f->path).c_str(), json_string(b.name).c_str(), b.x_size, b.a_size,
                        parameters_json(parameters_of(*annotated, b.name)).c_str());
            first = 0;
        }
    std::printf("%s]\n}\n", first ? "" : "\n  ");
}

// "  a[1] teeth = 12, 6 .. 40 step 1: number of teeth", a line each.
std::string parameters_text(const BodyParameters *annotated) {
    std::string out;
    if (!annotated) return out;
    for (const ParameterInfo &p : annotated->parameters) {
        out += "  a[" + std::to_string(p.index) + "] " + p.name;
        if (p.has_default) out += " = " + shortest(p.value);
        if (p.has_range) out += ", " + shortest(p.lo) + " .. " + shortest(p.hi);
        if (p.has_step) out += " step " + shortest(p.step);
        if (!p.description.empty()) out += ": " + p.description;
        out += "\n";
    }
    return out;
}

}  // namespace

int command_check(const CheckOptions &o) {
    CompiledFile library{o.library, "", {}, {}}, model{o.model, "", {}, {}};
    Error error;
    if (!compile_files(&library, &model, &error)) return error_report(error);
    const size_t errors = library.errors.size() + model.errors.size();
    const Annotated annotated = read_annotations(library, model);
    if (o.json) {
        print_json(library, model, annotated);
        return errors ? EXIT_MODEL_FAILED : 0;
    }
    std::fputs((parameter_warnings_text(library, annotated.library_warnings) +
                parameter_warnings_text(model, annotated.model_warnings))
                   .c_str(),
               stdout);
    if (errors) {
        std::fputs(compile_errors_text(library, model).c_str(), stdout);
        return EXIT_MODEL_FAILED;
    }
    for (const auto &[f, bodies] : {std::pair{&library, &annotated.library}, std::pair{&model, &annotated.model}})
        for (const BodyInfo &b : f->bodies) {
            std::printf("%s: %s(x[%d], a[%d])\n", f->path.c_str(), b.name.c_str(), b.x_size, b.a_size);
            std::fputs(parameters_text(parameters_of(*bodies, b.name)).c_str(), stdout);
        }
    std::printf("%s compiled: %zu bod%s%s\n", o.model.c_str(), model.bodies.size(),
                model.bodies.size() == 1 ? "y" : "ies",
                library.path.empty() ? ""
                                     : (", and " + std::to_string(library.bodies.size()) + " in the library").c_str());
    return 0;
}
