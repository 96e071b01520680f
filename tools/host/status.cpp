// Errors and exit status.
#include "host/status.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

// Carries a failure from its text to the end of the program: message_format builds the text,
// error_set or error_of stores it with its kind, and error_report prints it and gets the status
// from exit_status.
std::string message_format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    // A negative size (a formatting error) gives an empty string, as does an empty result.
    if (size > 0) {
        std::vector<char> buffer(static_cast<size_t>(size) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<size_t>(size));
    }
    va_end(again);
    return text;
}

int error_set(Error *error, ErrorKind kind, const std::string &message) {
    error->kind = kind;
    error->message = message;
    // Clears what an earlier failure left; details and hint must therefore be set after this call.
    error->details.clear();
    error->hint.clear();
    return 0;
}

Error error_of(ErrorKind kind, const std::string &message) {
    Error error;
    error_set(&error, kind, message);
    return error;
}

int exit_status(ErrorKind kind) {
    switch (kind) {
        case ERROR_USAGE: return EXIT_USAGE;
        case ERROR_MODEL: return EXIT_MODEL_FAILED;
        case ERROR_SYSTEM: return EXIT_USAGE;
    }
    return EXIT_USAGE;
}

int error_report(const Error &error) {
    if (!error.message.empty()) std::fprintf(stderr, "korvatel: %s\n", error.message.c_str());
    // No newline is added here, so details must bring their own.
    std::fputs(error.details.c_str(), stderr);
    if (!error.hint.empty()) std::fprintf(stderr, "korvatel: %s\n", error.hint.c_str());
    return exit_status(error.kind);
}

void note_report(const std::string &text) { std::fprintf(stderr, "korvatel: %s\n", text.c_str()); }
