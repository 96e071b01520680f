// What the tool adds to the plug-in's one-line reports: compile errors
// printed the way `korvatel check` prints them (every error with its file,
// line and column, the source line and a caret), the tool's notes on them
// ("did you mean", the identifier named, --library suggested), and a
// run-time error placed in its file and body with the point that raised
// it. Texts only: the commands print them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/lexer.h"
#include "host/compile.h"

// The source line and a caret under column, each line ended; empty when
// text has no such line.
std::string source_caret(const std::string &text, int32_t line, int32_t column);

// The name of names nearest to word by edit distance, ignoring case, when
// it is near enough to be a likely misspelling; empty otherwise.
std::string nearest_name(const std::string &word, const std::vector<std::string> &names);
// " (did you mean 'name'?)" for the nearest name, or empty.
std::string did_you_mean(const std::string &word, const std::vector<std::string> &names);

// A compile error with the tool's notes on it, each note at the error's
// place.
struct Diagnostic {
    const CompiledFile *file;
    int32_t line, column;
    std::string message;
    std::vector<std::string> notes;
};
// Every compile error of library and model, in order, with its notes. A
// library with an empty path is none: the notes may suggest --library.
std::vector<Diagnostic> compile_diagnostics(const CompiledFile &library, const CompiledFile &model);
// The same as check prints them, then a line with their count; empty
// without errors.
std::string compile_errors_text(const CompiledFile &library, const CompiledFile &model);

// The names of the bodies file defines, in file order.
std::vector<std::string> body_names(const CompiledFile &file);

// "defines the body b", "defines the bodies b, c" or "defines no bodies".
std::string defined_bodies(const std::vector<std::string> &names);

// Finds body headers (a name, "(", x at the outermost level) in the tokens
// of a text, fed one at a time, so that a file with errors still shows
// them all: step returns 1 for the x that completes a header, whose body
// is then name, at line and column. depth is that of the braces.
struct HeaderScan {
    int depth = 0;
    int state = 0;  // 1 after a name at depth 0, 2 after its "("
    std::string name, candidate;
    int32_t line = 0, column = 0, candidate_line = 0, candidate_column = 0;
    int step(int32_t kind, const Token &t);
};

// Where the model's compiled code places a run-time error: the file and
// body whose code has a word at line:column that can raise message (empty
// when none or more than one can).
struct ErrorPlace {
    const CompiledFile *file = nullptr;
    std::string body;
};
ErrorPlace runtime_error_place(const CompiledFile &library, const CompiledFile &model, const char *message,
                               int32_t line, int32_t column);
// A run-time error as eval prints it: "FILE:LINE:COLUMN: in body B:
// error: MESSAGE (at the point X Y Z)", the source line and a caret, and a
// note naming the variable where the error is about one; each line ended.
std::string runtime_error_text(const CompiledFile &library, const CompiledFile &model, const char *message,
                               int32_t line, int32_t column, const double point[3]);
