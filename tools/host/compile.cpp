// Direct compilation through the front end.
#include "host/compile.h"

#include <algorithm>

#include "engine/code/body.h"
#include "engine/code/containers.h"
#include "frontend/parser.h"
#include "host/files.h"
#include "host/repair.h"
#include "plugin/source_file.h"

// Compiles a library and then a model, and copies bodies and errors into CompiledFile values that
// outlive the front end's own lists. Text is normalised before parsing, so the positions reported
// fit the text that is kept. The library's bodies are handed to the model's parse and therefore
// released only after it.
std::string normalize_line_ends(const std::string &text) {
    std::string out(text.size() + 1, '\0');
    std::copy(text.begin(), text.end(), out.begin());
    out.resize(static_cast<size_t>(join_line_ends(out.data(), static_cast<long>(text.size()))));
    return out;
}

namespace {

// The file's bodies, or its errors placed and repaired against the
// library's bodies; 0 when memory ran out.
int collect(CompiledFile *file, const BodyList *bodies, const ErrorList *errors, const BodyList *library) {
    // Errors do not stop the copying: bodies that were parsed are still collected below.
    if (errors->head && !repaired_errors(file->text, library, *errors, &file->errors)) return 0;
    for (const BodyNode *node = bodies->head; node; node = node->next) {
        const Body *b = node->body;
        BodyInfo info{b->name, b->x_size, b->a_size, {}, {}};
        info.code.assign(b->code.items, b->code.items + b->code.count);
        // Positions come as a flat list of line and column: 3, 5, 3, 9 becomes (3, 5) and (3, 9).
        for (int32_t i = 0; i + 1 < b->positions.count; i += 2)
            info.positions.push_back({b->positions.items[i], b->positions.items[i + 1]});
        file->bodies.push_back(info);
    }
    return 1;
}

}  // namespace

// A result of 1 does not mean the sources are free of errors; callers must look at each file's
// errors list.
int compile_files(CompiledFile *library, CompiledFile *model, Error *error) {
    BodyList library_bodies, model_bodies;
    ErrorList library_errors, model_errors;
    bodies_reset(&library_bodies);
    bodies_reset(&model_bodies);
    errors_reset(&library_errors);
    errors_reset(&model_errors);
    int ok = 1;
    if (!library->path.empty()) {
        std::string raw;
        if (!read_file(library->path, &raw, error)) return 0;
        library->text = normalize_line_ends(raw);
        ok = parse_file(library->text.c_str(), &library_bodies, &library_errors, nullptr) &&
             collect(library, &library_bodies, &library_errors, nullptr);
    }
    // When the library has errors, the model is not even read and its text stays empty.
    if (ok && library->errors.empty()) {
        std::string raw;
        if (!read_file(model->path, &raw, error)) {
            // Only the library's lists can hold anything at this point, as the model has not been
            // parsed.
            bodies_release(&library_bodies);
            errors_release(&library_errors);
            return 0;
        }
        model->text = normalize_line_ends(raw);
        ok = parse_file(model->text.c_str(), &model_bodies, &model_errors, &library_bodies) &&
             collect(model, &model_bodies, &model_errors, &library_bodies);
    }
    bodies_release(&library_bodies);
    bodies_release(&model_bodies);
    errors_release(&library_errors);
    errors_release(&model_errors);
    // Unreadable files returned earlier with their own error, so what is left here is lack of
    // memory.
    if (!ok) return error_set(error, ERROR_MODEL, "out of memory while compiling");
    return 1;
}
