// The user-facing surface of a program made from its option declarations
// (the CLI::App the options are declared to): the bash and zsh completion
// scripts and the man page. The build runs `korvatel --generate KIND` to
// write them, so they never drift from the help.
#pragma once
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

// The type name of a value taken from a fixed set, "dual|tetra": the help
// shows it, the completions offer the values and the man page lists them.
std::string value_list(const std::vector<std::string> &values);

// The kinds of --generate.
std::vector<std::string> surface_kinds();

// "bash", "zsh" or "man"; 1 with *text set, or 0 for another kind.
int surface_text(CLI::App *app, const std::string &program, const std::string &version, const std::string &kind,
                 std::string *text);
