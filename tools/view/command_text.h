// Reading what the korvatel commands the viewer runs write on standard
// error: the progress of each phase, drawn on a terminal with carriage
// returns, and the messages between (the mesh command's summary, its
// warnings, the report of the points where the model failed).
#pragma once
#include <string>

struct ProgressLine {
    std::string label;  // the phase: proving, sampling, vertices, writing
    int percent = -1;   // -1: a phase drawn by its name alone, with no count
};

// 1 when line (one piece between carriage returns or newlines) is a
// progress line, "LABEL [#####.....]  NN%  ..." or "LABEL ...", with *out
// set; 0 for anything else.
int progress_line(const std::string &line, ProgressLine *out);

// The lines a command wrote, each ending in a newline, without its
// progress and without blank lines.
std::string messages_of(const std::string &err);

struct MeshReport {
    std::string summary;   // the mesh command's summary line, without its " -> OUTPUT"
    std::string warnings;  // its warnings, hints and failed points, as it said them
};
// What a mesh command wrote, taken apart: neither its other lines of its
// own (the box --bounds auto found) nor notes of what other runs left
// behind are warnings.
MeshReport mesh_report(const std::string &err);
