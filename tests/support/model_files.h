// The model files of the source tree that tests run through every
// evaluator (the benchmark models, the examples), found and read; the
// model texts that more than one test reads are in shared_models.h.
#pragma once
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The examples' library, for the examples that call its bodies.
inline std::filesystem::path examples_library() {
    return std::filesystem::path(KORVATEL_SOURCE_DIR) / "examples" / "parts.kv";
}

// The model files of a source folder, in name order.
inline std::vector<std::filesystem::path> model_files(const char *folder) {
    std::vector<std::filesystem::path> files;
    std::filesystem::path dir = std::filesystem::path(KORVATEL_SOURCE_DIR) / folder;
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && (entry.path().extension() == ".kv" || entry.path().extension() == ".txt") &&
            entry.path().filename() != "gallery.txt")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Every model file the tests run through the evaluators: the benchmark
// models, then the examples.
inline std::vector<std::filesystem::path> tree_models() {
    std::vector<std::filesystem::path> files = model_files("bench/models");
    for (const auto &file : model_files("examples")) files.push_back(file);
    return files;
}
