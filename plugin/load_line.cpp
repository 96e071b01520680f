// Scanner of the load line. Separators are space, comma and tab;
// keys and values are runs of token characters (letters, digits and
// . _ : \ /), lower-cased as they are read.
#include "plugin/load_line.h"

#include <cstring>

#include "engine/code/memory.h"
#include "plugin/messages.h"

namespace {

constexpr int32_t TOKEN_BUFFER = 512;  // 511 characters and the terminator

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == ':' || c == '\\' ||
           c == '/';
}

void skip_separators(const char *line, int32_t *pos) {
    while (is_separator(line[*pos])) ++*pos;
}

// Reads a run of token characters into buffer; 0 when it does not fit.
int read_token(const char *line, int32_t *pos, char *buffer) {
    int32_t length = 0;
    while (is_token_char(lower(line[*pos]))) {
        // A key or value too long for its buffer is rejected, not cut.
        if (length == TOKEN_BUFFER - 1) return 0;
        buffer[length++] = lower(line[*pos]);
        ++*pos;
    }
    buffer[length] = '\0';
    return 1;
}

int store_name(char **place, const char *value) {
    if (*place) return 0;  // a repeated key
    size_t length = std::strlen(value);
    char *copy = static_cast<char *>(kv_malloc(length + 1));
    if (!copy) return 0;
    std::memcpy(copy, value, length + 1);
    *place = copy;
    return 1;
}

// The value's leading decimal digits as a number, 0 when there are none.
// Digits beyond the 32-bit range saturate: such an element never exists.
int32_t leading_number(const char *value) {
    int64_t n = 0;
    for (const char *c = value; *c >= '0' && *c <= '9'; c++) {
        n = n * 10 + (*c - '0');
        if (n > INT32_MAX) n = INT32_MAX;
    }
    return static_cast<int32_t>(n);
}

int store_pair(const char *key, const char *value, LoadLine *request) {
    if (std::strcmp(key, "kv_library") == 0) return store_name(&request->library, value);
    if (std::strcmp(key, "kv_program") == 0) return store_name(&request->program, value);
    if (std::strcmp(key, "kv_object") == 0) return store_name(&request->object, value);
    const int32_t number = leading_number(value);
    if (number < 1) return 0;
    int32_t *component = std::strcmp(key, "x") == 0   ? &request->x
                         : std::strcmp(key, "y") == 0 ? &request->y
                         : std::strcmp(key, "z") == 0 ? &request->z
                                                      : nullptr;
    if (!component || *component != 0) return 0;
    *component = number;
    return 1;
}

}  // namespace

void load_line_reset(LoadLine *request) {
    request->library = nullptr;
    request->program = nullptr;
    request->object = nullptr;
    request->x = 0;
    request->y = 0;
    request->z = 0;
}

void load_line_release(LoadLine *request) {
    kv_free(request->library);
    kv_free(request->program);
    kv_free(request->object);
    load_line_reset(request);
}

int scan_load_line(const char *line, LoadLine *request) {
    if (!line) return 0;
    char key[TOKEN_BUFFER];
    char value[TOKEN_BUFFER];
    int32_t pos = 0;
    for (;;) {
        skip_separators(line, &pos);
        if (line[pos] == '\0') return 1;
        if (!read_token(line, &pos, key) || line[pos] == '\0') return 0;
        skip_separators(line, &pos);
        if (line[pos] != '=') return 0;
        ++pos;
        skip_separators(line, &pos);
        if (!read_token(line, &pos, value)) return 0;
        if (!store_pair(key, value, request)) return 0;
    }
}

const char *load_line_problem(int scanned, const LoadLine *request) {
    if (!scanned) return MSG_WRONG_LOAD_LINE;
    if (request->x == 0) return MSG_X_ABSENT;
    if (request->y == 0) return MSG_Y_ABSENT;
    if (request->z == 0) return MSG_Z_ABSENT;
    if (!request->program) return MSG_FILE_NAME_ABSENT;
    if (!request->object) return MSG_FUNCTION_NAME_ABSENT;
    return nullptr;
}
