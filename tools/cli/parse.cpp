// The command line read, and its faults explained.
#include "cli/parse.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "cli/surface.h"
#include "host/compile.h"
#include "host/diagnostics.h"
#include "host/files.h"
#include "host/messages.h"
#include "host/status.h"

namespace {

constexpr char HELP_COMMAND[] = "help";

std::vector<CLI::App *> commands_of(CLI::App *app) {
    return app->get_subcommands([](CLI::App *) { return true; });
}

CLI::App *command_named(CLI::App *app, const std::string &name) {
    for (CLI::App *c : commands_of(app))
        if (c->get_name() == name) return c;
    return nullptr;
}

std::vector<std::string> command_names(CLI::App *app) {
    std::vector<std::string> names;
    for (CLI::App *c : commands_of(app)) names.push_back(c->get_name());
    return names;
}

// An argument that names an option rather than giving a value: a dash and
// a letter, or two dashes.
int looks_like_option(const std::string &arg) {
    return arg.size() > 1 && arg[0] == '-' && (arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1])));
}

std::vector<std::string> option_names(const CLI::App *app) {
    std::vector<std::string> names;
    for (const CLI::Option *o : app->get_options()) {
        for (const std::string &n : o->get_lnames()) names.push_back("--" + n);
        for (const std::string &n : o->get_snames()) names.push_back("-" + n);
    }
    return names;
}

int usage_error(const std::string &program, const std::string &message, const std::string &advice, int quiet) {
    if (!quiet) std::fprintf(stderr, "%s: %s\n%s\n", program.c_str(), message.c_str(), advice.c_str());
    return EXIT_USAGE;
}

int unknown_command(CLI::App *app, const std::string &program, const std::string &name, int quiet) {
    std::string list;
    for (const std::string &n : command_names(app))
        if (n != HELP_COMMAND) list += (list.empty() ? "" : ", ") + n;
    return usage_error(program,
                       std::string(MSG_UNKNOWN_COMMAND) + " '" + name + "'" + did_you_mean(name, command_names(app)),
                       MSG_THE_COMMANDS + list + "; run '" + program + " --help'.", quiet);
}

// The options CLI11 could not place: those that look like options are
// named with the nearest option of their command.
int extras_error(CLI::App *app, const std::string &program, const CLI::ExtrasError &e, int quiet) {
    CLI::App *command = app;
    for (CLI::App *c : commands_of(app))
        if (c->parsed()) command = c;
    const std::string where = command == app ? "" : " of " + command->get_name();
    for (const std::string &arg : command->remaining()) {
        if (!looks_like_option(arg)) continue;
        const std::string name = arg.substr(0, arg.find('='));
        return usage_error(program,
                           std::string(MSG_UNKNOWN_OPTION) + " '" + name + "'" + where +
                               did_you_mean(name, option_names(command)),
                           "Run '" + program + (command == app ? "" : " help " + command->get_name()) +
                               (command == app ? " --help" : "") + "' for its options.",
                           quiet);
    }
    return usage_error(program, e.what(), "Run '" + program + " --help' or '" + program + " help COMMAND'.", quiet);
}

// A command of a model given its file and no body, whatever else it
// lacks: the bodies the file defines are named. -1 when that is not so.
int missing_body(CLI::App *app, const std::string &program, int quiet) {
    for (CLI::App *c : commands_of(app)) {
        const CLI::Option *model = c->get_option_no_throw("MODEL"), *body = c->get_option_no_throw("OBJECT");
        if (!c->parsed() || !model || !body || model->count() == 0 || body->count() > 0) continue;
        for (const char *instead : {"--spec", "--test-field"})
            if (const CLI::Option *o = c->get_option_no_throw(instead); o && o->count() > 0) return -1;
        Error error;
        std::string text;
        const std::string path = model->results()[0];
        if (!read_file(path, &text, &error)) return quiet ? EXIT_USAGE : error_report(error);
        const std::vector<std::string> names = body_names(CompiledFile{path, normalize_line_ends(text), {}, {}});
        return usage_error(program, std::string(MSG_NO_BODY_GIVEN) + " " + path + ", which " + defined_bodies(names),
                           "Run '" + program + " help " + c->get_name() + "' for its options.", quiet);
    }
    return -1;
}

// The help of app, a command of program or the program itself.
int print_help(const CLI::App *app, const std::string &program, FILE *to, int status, int quiet) {
    if (!quiet) std::fputs((app->get_name() == program ? app->help() : app->help(program)).c_str(), to);
    return status;
}

}  // namespace

void add_program_options(CLI::App *app, const std::string &program) {
    app->set_version_flag("--version", program + " " + KORVATEL_VERSION, "print the version and exit");
    std::vector<std::string> names = command_names(app);
    names.push_back(HELP_COMMAND);
    CLI::App *help = app->add_subcommand(HELP_COMMAND, "print the options of a command");
    help->footer("");
    help->add_option("COMMAND", "the command")->type_name(value_list(names));
}

int parse_command_line(CLI::App *app, const std::string &program, int argc, char **argv, int quiet) {
    // Nothing to work on: the usage, as an error.
    if (argc < 2) return print_help(app, program, stderr, EXIT_USAGE, quiet);
    const std::string first = argv[1];
    if (first == HELP_COMMAND) {
        if (argc < 3) return print_help(app, program, stdout, 0, quiet);
        const std::string asked = argv[2];
        CLI::App *command = command_named(app, asked == "--help" || asked == "-h" ? HELP_COMMAND : asked);
        if (!command) return unknown_command(app, program, asked, quiet);
        return print_help(command, program, stdout, 0, quiet);
    }
    if (!looks_like_option(first) && !command_named(app, first)) return unknown_command(app, program, first, quiet);
    if (argc == 2 && command_named(app, first))
        return print_help(command_named(app, first), program, stderr, EXIT_USAGE, quiet);
    std::ostringstream sink;
    try {
        app->parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return quiet ? app->exit(e, sink, sink) : app->exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return quiet ? app->exit(e, sink, sink) : app->exit(e);
    } catch (const CLI::Success &e) {
        return quiet ? app->exit(e, sink, sink) : app->exit(e);
    } catch (const CLI::ExtrasError &e) {
        return extras_error(app, program, e, quiet);
    } catch (const CLI::ParseError &e) {
        const int status = missing_body(app, program, quiet);
        if (status >= 0) return status;
        return usage_error(program, e.what(), "Run '" + program + " --help' or '" + program + " help COMMAND'.", quiet);
    }
    return missing_body(app, program, quiet);
}
