// The front end run directly, as initialize runs it (library first, then
// the model with the library's bodies at hand), keeping every compile
// error with its column and every body's sizes and source positions.
// Used by check for its diagnostics, by eval to tell which file a
// run-time error's position belongs to, and by the session for the body's
// x size and whether the model has compile errors.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/status.h"

// A compile error as the tool shows it (host/repair.h).
struct CompileError {
    int32_t line, column;  // where it shows: for a missing token, just past the token it should follow
    std::string message;
    int32_t token_line, token_column;  // the token the front end stopped at, which the notes read
    std::string note;                  // what the placing found out (a body not closed), or none
};

struct BodyInfo {
    std::string name;
    int32_t x_size, a_size;
    std::vector<int32_t> code;                           // the code words
    std::vector<std::pair<int32_t, int32_t>> positions;  // line and column of every code word
};

struct CompiledFile {
    std::string path;  // the user's name
    std::string text;  // line ends made line feeds
    std::vector<CompileError> errors;
    std::vector<BodyInfo> bodies;
};

// Compiles library (when its path is not empty) and then model; the model
// is not compiled when the library has errors. 1, or 0 with *error set
// when a file could not be read (a usage error) or memory ran out (the
// model's failure).
int compile_files(CompiledFile *library, CompiledFile *model, Error *error);

// Makes carriage return and line feed pairs single line feeds.
std::string normalize_line_ends(const std::string &text);
