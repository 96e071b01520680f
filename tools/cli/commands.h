// The commands of korvatel, one source file each; each returns the
// program's exit status (host/status.h). COMMANDS lists them for the
// program: a new command is its options record in CommandOptions, its
// add_..._command (options.h), its file and one row here.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "cli/options.h"

int command_check(const CheckOptions &options);
int command_eval(const EvalOptions &options);
int command_mesh(const MeshOptions &options);
int command_render(const RenderOptions &options);
int command_merge(const MergeOptions &options);
struct CommandOptions;
// mesh and render with --watch (cli/watch.h): the command line again on
// every save, its options checked once by prepare.
int command_watched(const std::vector<std::string> &arguments, const ModelOptions &model, const std::string &output,
                    const std::string &tile, int (*prepare)(const CommandOptions &options, Error *error),
                    const CommandOptions &options);
// command_view is the view room's (view/view.h).

// What the parser fills, one record per command.
struct CommandOptions {
    CheckOptions check;
    EvalOptions eval;
    MeshOptions mesh;
    RenderOptions render;
    MergeOptions merge;
    ViewOptions view;
    std::vector<std::string> arguments;  // the command line after the program's name, for --watch
};

struct CommandRow {
    CLI::App *(*declare)(CLI::App *app, CommandOptions *options);  // adds the command and its options
    int (*run)(const CommandOptions &options);
};

// In the order help lists them.
extern const CommandRow COMMANDS[];
extern const size_t COMMAND_COUNT;
