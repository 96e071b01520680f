// Fuzz target: the specification-line scanner on arbitrary bytes. The
// bytes up to the first NUL are the line, as the host hands it over. Beyond
// the sanitizers it checks what the loader relies on: stored names hold
// lower-case token characters only, and a line without a problem names a
// program, an object and three positive components.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugin/spec_line.h"

namespace {

bool is_stored_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == ':' || c == '\\' ||
           c == '/';
}

void check_name(const char *name) {
    if (!name) return;
    for (const char *c = name; *c; c++)
        if (!is_stored_char(*c)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size);  // c_str() ends at the first NUL
    SpecLine spec;
    spec_line_reset(&spec);
    const int scanned = scan_spec_line(line.c_str(), &spec);
    check_name(spec.library);
    check_name(spec.program);
    check_name(spec.object);
    if (spec.x < 0 || spec.y < 0 || spec.z < 0) std::abort();
    if (!spec_line_problem(scanned, &spec) &&
        (!spec.program || !spec.object || spec.x < 1 || spec.y < 1 || spec.z < 1))
        std::abort();
    spec_line_release(&spec);
    return 0;
}
