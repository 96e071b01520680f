// The private working directory of one model. The specification line
// lower-cases its values and accepts only a few characters in them, and
// initialize writes its report into the current directory, so the model
// and its library are copied into a fresh directory under safe names, and
// every process that initializes the model (the tool itself and each
// worker) does so from a subdirectory of its own, where it alone writes a
// report. Messages are shown with the user's own file names. The
// directory holds a lock for the run's life and is registered with the
// cleanup on signals; one left by a run that was killed is removed by the
// next (host/locks.h).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "host/status.h"

// What the user asked to load.
struct ModelRequest {
    std::string model_path;    // as given; empty with --spec
    std::string library_path;  // empty when there is none
    std::string body;
    int xyz[3] = {1, 2, 3};  // elements of x that receive the point
    std::string spec;        // --spec: the line, verbatim
};

struct Workspace {
    std::string root;                                        // absolute path of the private directory
    std::string spec_line;                                   // the line every context passes to initialize
    std::string cwd;                                         // the user's directory when the tool started
    std::vector<std::pair<std::string, std::string>> names;  // name in the line, user's name
    std::vector<std::string> links;                          // with --spec: first components of relative names
    std::string spec_model, spec_library, spec_body;         // with --spec: as the line names them
    int line_accepted = 1;  // the line names what initialize needs, in the form it reads
    int contexts = 0;
    int lock_fd = -1;  // holds the directory's lock
};

// Removes the working directories that killed runs left, saying so;
// creates the directory and copies the files; 1, or 0 with *error set (an
// unreadable file or a bad body name: a usage error; a directory or copy
// that cannot be made: a system error).
int workspace_create(Workspace *ws, const ModelRequest &request, Error *error);
// A new context directory for one initializing process; 1 with *path set,
// or 0 with *error set.
int workspace_context(Workspace *ws, std::string *path, Error *error);
// The report initialize left in a context directory, with the user's file
// names; empty when there is none.
std::string workspace_report(const Workspace &ws, const std::string &context);
// Removes the directory and everything in it.
void workspace_remove(Workspace *ws);
