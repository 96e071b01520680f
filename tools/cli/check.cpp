// korvatel check: compiles a model (and its library) and prints every
// compile error the front end recorded, in the compiler convention
// file:line:column that editors understand, with the source line and a
// caret, and the tool's notes on them; or, with --json, the errors with
// their notes as a list. The plug-in's own report keeps only the first
// error's line.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "host/compile.h"
#include "host/diagnostics.h"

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

void print_json(const CompiledFile &library, const CompiledFile &model) {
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
    std::printf("%s],\n  \"bodies\": [", first ? "" : "\n  ");
    first = 1;
    for (const CompiledFile *f : {&library, &model})
        for (const BodyInfo &b : f->bodies) {
            std::printf("%s\n    {\"file\": %s, \"name\": %s, \"x_size\": %d, \"a_size\": %d}", first ? "" : ",",
                        json_string(f->path).c_str(), json_string(b.name).c_str(), b.x_size, b.a_size);
            first = 0;
        }
    std::printf("%s]\n}\n", first ? "" : "\n  ");
}

}  // namespace

int command_check(const CheckOptions &o) {
    CompiledFile library{o.library, "", {}, {}}, model{o.model, "", {}, {}};
    Error error;
    if (!compile_files(&library, &model, &error)) return error_report(error);
    const size_t errors = library.errors.size() + model.errors.size();
    if (o.json) {
        print_json(library, model);
        return errors ? EXIT_MODEL_FAILED : 0;
    }
    if (errors) {
        std::fputs(compile_errors_text(library, model).c_str(), stdout);
        return EXIT_MODEL_FAILED;
    }
    for (const CompiledFile *f : {&library, &model})
        for (const BodyInfo &b : f->bodies)
            std::printf("%s: %s(x[%d], a[%d])\n", f->path.c_str(), b.name.c_str(), b.x_size, b.a_size);
    std::printf("%s compiled: %zu bod%s%s\n", o.model.c_str(), model.bodies.size(),
                model.bodies.size() == 1 ? "y" : "ies",
                library.path.empty() ? ""
                                     : (", and " + std::to_string(library.bodies.size()) + " in the library").c_str());
    return 0;
}
