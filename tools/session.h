// What eval, mesh and render share: checking the model options, the
// private working directory, the plug-in, and a first initialize that
// proves the model loads before any work starts.
#pragma once
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/field.h"
#include "tools/workspace.h"

struct Session {
    ModelRequest request;
    Workspace workspace;
    PluginApi plugin{};
    FieldSource field;      // ready to open in any context directory
    std::string context;    // the tool's own context directory
    int has_workspace = 0;
};

// Parses "a,b,c,..." into exactly count numbers; 1, or 0.
int parse_numbers(const std::string &text, size_t count, std::vector<double> *out);

// Checks the options, prepares the workspace and the field and initializes
// once. kind is FIELD_PLUGIN or FIELD_CORE (--plugin always gives the
// plug-in). Returns 0, or the exit status after a message.
int session_open(Session *s, const ModelOptions &options, FieldKind kind);
// Opens the field in the tool's context directory and goes back; 1, or 0
// after printing the report.
int session_open_field(Session *s);
void session_close(Session *s);
