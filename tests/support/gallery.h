// The examples of examples/gallery.txt, for the command-level tests that
// run something on every one of them.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_run.h"

struct GalleryExample {
    std::string file, object, library, bounds;
    std::string name() const { return file + " " + object; }
    // MODEL OBJECT, and --library LIBRARY where it has one.
    std::vector<std::string> source() const {
        std::vector<std::string> out = {example(file), object};
        if (library != "-") out.insert(out.end(), {"--library", example(library)});
        return out;
    }
};

inline std::vector<GalleryExample> gallery_examples() {
    std::vector<GalleryExample> out;
    std::ifstream in(example("gallery.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        GalleryExample e;
        if (fields >> e.file >> e.object >> e.library >> e.bounds) out.push_back(e);
    }
    return out;
}
