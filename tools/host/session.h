// What eval, mesh and render share: checking the model options, the
// private working directory, the plug-in, and a first initialize that
// proves the model loads before any work starts.
#pragma once
#include <string>
#include <vector>

#include "host/compile.h"
#include "host/field.h"
#include "host/parameters.h"
#include "host/plugin.h"
#include "host/status.h"
#include "host/workspace.h"

// The options of every command that loads a model.
struct ModelOptions {
    std::string model;
    std::string body;
    std::string library;
    std::string xyz = "1,2,3";
    std::vector<std::string> params;  // --param values as written (V or NAME=V), checked by session_open
    std::string params_file;          // --params FILE: named sets of parameter values
    std::string params_set;           // --set NAME: the set of that file
    std::string spec;
    std::string plugin;
    std::string test_field;  // mesh and render: a compiled-in field instead of a model
    bool quiet = false;
};

struct Session {
    ModelRequest request;
    Workspace workspace;
    PluginApi plugin{};
    FieldSource field;    // ready to open in any context directory
    std::string context;  // the tool's own context directory
    int has_workspace = 0;
    int compile_errors = 0;  // the front end found errors in the model or its library
    int plugin_given = 0;    // --plugin: that plug-in alone evaluates, and it does not say why a point fails
    // The model and its library as the front end compiles them, with the
    // user's file names (as a --spec line names them), for diagnostics.
    CompiledFile library, model;
    int compiled = 0;  // both were read (whether or not they have errors)
    // What the model's state holds in a process that initializes it (a
    // worker's own memory), as the first initialize took it.
    int64_t model_bytes = 0;
    // The parameter annotations of the model's bodies, and their warnings
    // (printed by session_open).
    std::vector<BodyParameters> parameters;
    std::vector<ParameterWarning> parameter_warnings;
};

// Checks the options, prepares the workspace and the field and initializes
// once. kind is FIELD_PLUGIN or FIELD_CORE (--plugin always gives the
// plug-in). 1, or 0 with *error set.
int session_open(Session *s, const ModelOptions &options, FieldKind kind, Error *error);
// Opens the field in the tool's context directory and goes back; 1, or 0
// with initialize's report in *error.
int session_open_field(Session *s, Error *error);
void session_close(Session *s);
// The end of a command that failed with its session open: the session
// closed, then the error reported (error_report); its exit status.
int session_fail(Session *s, const Error &error);
// Opens field (a copy of the session's, of any kind) in the tool's context
// directory and goes back; 1, or 0 when initialize failed.
int session_open_in_context(Session *s, FieldSource *field);

// Why the model fails at p, for a point where a mesh or a picture found
// the failed value: the point evaluated again, alone, from a fresh model in
// the core linked into this program, and its run-time error as eval prints
// it (with --plugin only the point, as that plug-in says no more).
std::string session_failure_text(Session *s, const double p[3]);

// The files the session reads (the model and its library, as the user or
// the line names them), which no output may replace.
std::vector<std::string> session_inputs(const Session &s);
