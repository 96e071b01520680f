// Fuzz target: the load-line scanner on arbitrary bytes. The
// bytes up to the first NUL are the line, as the host hands it over.
// Beyond the sanitizers, every line is scanned a second time by the short
// reference below, written straight from the line's rules, and the two
// must agree on the outcome and on every name and component; and a line
// without a problem names a program, an object and three positive
// components.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/load_line.h"

namespace {

// The line's rules, one step each, with none of the scanner's code.
struct Reference {
    bool ok = true;
    bool has[3] = {false, false, false};  // library, program, object
    std::string names[3];
    int64_t component[3] = {0, 0, 0};  // x, y, z
};

bool separator(char c) { return c == ' ' || c == ',' || c == '\t'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("._:\\/", c) != nullptr;
}

Reference reference_scan(const char *line) {
    Reference r;
    size_t i = 0;
    auto token = [&](std::string *out) {
        while (line[i] != '\0' && token_char(lower(line[i]))) *out += lower(line[i++]);
        return out->size() <= 511;  // longer keys and values are refused
    };
    for (;;) {
        while (separator(line[i])) i++;
        if (line[i] == '\0') return r;
        std::string key, value;
        if (!token(&key) || line[i] == '\0') break;
        while (separator(line[i])) i++;
        if (line[i] != '=') break;
        i++;
        while (separator(line[i])) i++;
        if (!token(&value)) break;
        const char *const name_keys[3] = {"kv_library", "kv_program", "kv_object"};
        int named = -1;
        for (int k = 0; k < 3; k++)
            if (key == name_keys[k]) named = k;
        if (named >= 0) {
            if (r.has[named]) break;
            r.has[named] = true;
            r.names[named] = value;
            continue;
        }
        int64_t number = 0;
        for (size_t k = 0; k < value.size() && value[k] >= '0' && value[k] <= '9'; k++)
            number = number * 10 + (value[k] - '0') > INT32_MAX ? INT32_MAX : number * 10 + (value[k] - '0');
        if (number < 1) break;
        const int axis = key == "x" ? 0 : key == "y" ? 1 : key == "z" ? 2 : -1;
        if (axis < 0 || r.component[axis] != 0) break;
        r.component[axis] = number;
    }
    r.ok = false;
    return r;
}

bool same_name(const char *stored, bool has, const std::string &expected) {
    return has ? stored && expected == stored : stored == nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string line(reinterpret_cast<const char *>(data), size);  // c_str() ends at the first NUL
    LoadLine request;
    load_line_reset(&request);
    const int scanned = scan_load_line(line.c_str(), &request);
    const Reference r = reference_scan(line.c_str());
    if (scanned != (r.ok ? 1 : 0)) std::abort();
    // After a failure the names stored so far are only released, so only a
    // successful scan is compared in full.
    if (scanned &&
        (!same_name(request.library, r.has[0], r.names[0]) || !same_name(request.program, r.has[1], r.names[1]) ||
         !same_name(request.object, r.has[2], r.names[2]) || request.x != r.component[0] ||
         request.y != r.component[1] || request.z != r.component[2]))
        std::abort();
    if (!load_line_problem(scanned, &request) &&
        (!request.program || !request.object || request.x < 1 || request.y < 1 || request.z < 1))
        std::abort();
    load_line_release(&request);
    return 0;
}
