// How everything in tools/ reports success and failure, and the exit
// status a failure ends the program with.
//
// One convention: a function that can fail returns 1 on success and 0 on
// failure. Above the geometry (in host/, jobs/, cli/ and mpi/) it then
// fills an Error with what went wrong and its kind, and prints nothing;
// the command prints the message once, with error_report, and exits with
// the kind's status. The pure rooms below (mesh/, tiles/, render/) fill a
// plain message instead: each of their failures has one kind, which their
// caller gives it.
#pragma once
#include <string>

// Exit status: 0 success, 1 the model failed (compile errors, initialize,
// run-time errors), 2 bad options, unreadable or unwritable files, and
// failures of the system (a full disk, no memory, no processes).
constexpr int EXIT_MODEL_FAILED = 1;
constexpr int EXIT_USAGE = 2;

enum ErrorKind {
    ERROR_USAGE,   // bad options, unreadable or unwritable files: exit status 2
    ERROR_MODEL,   // the model failed to compile, load or run: exit status 1
    ERROR_SYSTEM,  // the system failed the tool (writing, memory, processes): exit status 2
};

struct Error {
    ErrorKind kind = ERROR_USAGE;
    std::string message;
    std::string details;  // lines printed as they are after the message (a compiler's diagnostics), or none
    std::string hint;     // a last line of advice, or none
};

// printf into a string, for the messages of the tables.
std::string message_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Fills *error and returns 0, for `return error_set(error, ...);`.
int error_set(Error *error, ErrorKind kind, const std::string &message);
// The error of this kind with this message, for a failure found in place.
Error error_of(ErrorKind kind, const std::string &message);
int exit_status(ErrorKind kind);
// Prints "korvatel: message" (none for an empty message, where the details
// say it all), the details as they are and "korvatel: hint" on standard
// error and returns the exit status of the error's kind.
int error_report(const Error &error);
// Prints "korvatel: text" on standard error: what the tool did that the
// user should know of, which is no error (a leftover file it removed).
void note_report(const std::string &text);
