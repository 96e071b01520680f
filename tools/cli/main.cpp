// korvatel: the command-line host of the Korvatel plug-in. It checks
// models, evaluates them at points, meshes them, renders them and merges
// the tiles of runs split over several machines, using
// the plug-in exactly as a host renderer does.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/parse.h"
#include "cli/surface.h"
#include "host/cleanup.h"
#include "host/messages.h"
#include "host/output.h"
#include "host/status.h"

namespace {

int run(int argc, char **argv) {
    CLI::App
        app{"korvatel: check, evaluate, mesh and render models written in the Korvatel modelling language.\n"
            "The solid is where the body's value is positive, its surface where the value is 0.",
            "korvatel"};
    app.require_subcommand(0, 1);
    app.footer(
        "Run 'korvatel help COMMAND' for the options of a command.\n"
        "Exit status: 0 success (warnings on standard error leave it 0); 1 the model failed: compile errors,\n"
        "a failed initialize, or points where it fails, unless --allow-failures; 2 bad options, a file that\n"
        "cannot be read or written, or a failure of the system.");
    CommandOptions options;
    std::vector<CLI::App *> commands;
    for (size_t i = 0; i < COMMAND_COUNT; i++) commands.push_back(COMMANDS[i].declare(&app, &options));
    add_program_options(&app, "korvatel");
    // The completion scripts and the man page, which the build installs.
    std::string generate;
    app.add_option("--generate", generate, "write the bash or zsh completion script or the man page")
        ->type_name(value_list(surface_kinds()));
    options.arguments.assign(argv + 1, argv + argc);
    const int status = parse_command_line(&app, "korvatel", argc, argv, 0);
    if (status >= 0) return status;
    // What a command printed must have reached standard output.
    for (size_t i = 0; i < COMMAND_COUNT; i++)
        if (commands[i]->parsed()) return standard_output_finish(COMMANDS[i].run(options));
    std::string text;
    if (!generate.empty() && surface_text(&app, "korvatel", KORVATEL_VERSION, generate, &text)) {
        std::fputs(text.c_str(), stdout);
        return standard_output_finish(0);
    }
    if (!generate.empty()) return error_report(error_of(ERROR_USAGE, MSG_GENERATE_KINDS));
    std::fputs(app.help().c_str(), stderr);
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char **argv) {
    // Memory the system would not give, past every estimate: the run ends
    // cleanly, its workers stopped and its files removed, never by abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    cleanup_now();
    return error_report(error_of(ERROR_SYSTEM, MSG_OUT_OF_MEMORY));
}
