// The model files that several tests share, kept in tests/models/ and
// read when a test runs, so that each fixture is written once. Messages
// name lines of them: a test finds the line by its text (line_of), so a
// body added to a file moves no expectation.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

inline std::string shared_model_path(const std::string &file) {
    return std::string(KORVATEL_SOURCE_DIR) + "/tests/models/" + file;
}

// The text of tests/models/file, "" when it cannot be read.
inline std::string shared_model_text(const std::string &file) {
    std::ifstream in(shared_model_path(file), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number, from 1, of the first line of text that holds piece; 0 when
// none does.
inline int line_of(const std::string &text, const std::string &piece) {
    const size_t at = text.find(piece);
    if (at == std::string::npos) return 0;
    int line = 1;
    for (size_t i = 0; i < at; i++) line += text[i] == '\n';
    return line;
}
