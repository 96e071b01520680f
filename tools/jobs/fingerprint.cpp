// FNV-1a over the model's files, body, coordinate elements and parameters.
#include "jobs/fingerprint.h"

#include <cctype>

#include "host/files.h"

namespace {

constexpr uint64_t FINGERPRINT_START = 14695981039346656037ull;

// FNV-1a over bytes, continuing from hash.
uint64_t fingerprint_add(uint64_t hash, const void *bytes, size_t count) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < count; i++) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

uint64_t add_text(uint64_t hash, const std::string &text) {
    const uint64_t size = text.size();
    hash = fingerprint_add(hash, &size, sizeof size);
    return fingerprint_add(hash, text.data(), text.size());
}

// The method's fields, each as the tile file holds it, and the format's
// version: what a tile of another version holds is not this run's.
uint64_t add_method(uint64_t hash, const TileMethod &method) {
    const uint32_t version = TILE_VERSION;
    hash = fingerprint_add(hash, &version, sizeof version);
    hash = fingerprint_add(hash, &method.mesher, sizeof method.mesher);
    hash = fingerprint_add(hash, &method.tolerance, sizeof method.tolerance);
    return fingerprint_add(hash, &method.flags, sizeof method.flags);
}

// A picture's fields, each as the tile file holds it.
uint64_t add_picture(uint64_t hash, const TilePicture &p) {
    for (uint32_t v : {p.frame, p.samples, p.camera, p.background, p.colour})
        hash = fingerprint_add(hash, &v, sizeof v);
    return fingerprint_add(hash, p.camera_values, sizeof p.camera_values);
}

}  // namespace

uint64_t model_fingerprint(const Session &s, const ModelOptions &o, const TileMethod &method, std::string *name,
                           const TilePicture *picture) {
    uint64_t hash = add_method(FINGERPRINT_START, method);
    if (picture) hash = add_picture(hash, *picture);
    if (s.field.kind == FIELD_TEST) {
        *name = "--test-field " + o.test_field;
        return add_text(hash, *name);
    }
    std::string model, library;
    Error ignored;
    if (!s.request.spec.empty()) {
        *name = "--spec \"" + s.request.spec + "\"";
        // The files as the line names them, from the user's directory.
        read_file(s.workspace.spec_model, &model, &ignored);
        if (!s.workspace.spec_library.empty()) read_file(s.workspace.spec_library, &library, &ignored);
        hash = add_text(hash, s.request.spec);
    } else {
        std::string body;
        for (char c : s.request.body) body += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        *name = s.request.model_path + " " + s.request.body;
        if (!s.request.library_path.empty()) *name += " (library " + s.request.library_path + ")";
        read_file(s.request.model_path, &model, &ignored);
        if (!s.request.library_path.empty()) read_file(s.request.library_path, &library, &ignored);
        hash = add_text(hash, body);
        hash = fingerprint_add(hash, s.request.xyz, sizeof s.request.xyz);
    }
    hash = add_text(hash, model);
    hash = add_text(hash, library);
    for (double v : s.field.parameters) hash = fingerprint_add(hash, &v, sizeof v);
    return hash;
}
