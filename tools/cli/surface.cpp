// Completion scripts and the man page from the declared options. A value
// whose type name is a file (FILE, OUT, TILE, PATH) completes file names;
// other values are left to the user.
#include "cli/surface.h"

#include <algorithm>
#include <vector>

namespace {

struct Flag {
    std::vector<std::string> names;  // "--bounds", "-b"
    std::string value;               // the type name; empty for a flag
    std::string help;
    bool repeats;  // may be given more than once
};

struct Positional {
    std::string name, value, help;
    bool many;
};

struct Command {
    std::string name, help, footer;
    std::vector<Flag> flags;
    std::vector<Positional> positionals;
};

bool names_file(const std::string &type_name) {
    return type_name == "FILE" || type_name == "OUT" || type_name == "TILE" || type_name == "PATH";
}

bool hidden(const CLI::Option *o) { return o->get_group().empty(); }

Command command_of(CLI::App *app) {
    Command c{app->get_name(), app->get_description(), app->get_footer(), {}, {}};
    for (const CLI::Option *o : app->get_options()) {
        if (hidden(o)) continue;
        const bool many = o->get_expected_max() > 1 || o->get_items_expected_max() > 1;
        if (o->get_positional()) {
            c.positionals.push_back({o->get_name(true), o->get_type_name(), o->get_description(), many});
            continue;
        }
        Flag f{{}, o->get_type_size_max() == 0 ? "" : o->get_type_name(), o->get_description(), many};
        for (const std::string &n : o->get_lnames()) f.names.push_back("--" + n);
        for (const std::string &n : o->get_snames()) f.names.push_back("-" + n);
        c.flags.push_back(f);
    }
    return c;
}

std::vector<Command> commands_of(CLI::App *app) {
    std::vector<Command> out;
    for (CLI::App *sub : app->get_subcommands([](CLI::App *) { return true; })) out.push_back(command_of(sub));
    return out;
}

std::string joined(const std::vector<std::string> &words, const std::string &between) {
    std::string out;
    for (const std::string &w : words) out += (out.empty() ? "" : between) + w;
    return out;
}

// bash: the words of the command line decide what to offer.
std::string bash_text(CLI::App *app, const std::string &program) {
    const Command top = command_of(app);
    const std::vector<Command> commands = commands_of(app);
    std::vector<std::string> names, top_flags;
    for (const Command &c : commands) names.push_back(c.name);
    for (const Flag &f : top.flags) top_flags.insert(top_flags.end(), f.names.begin(), f.names.end());
    const std::string function = "_" + program;
    std::string s = "# bash completion of " + program + ", made from its option declarations by '" + program +
                    " --generate bash'.\n" + function + "() {\n" +
                    "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= i\n" +
                    "    for ((i = 1; i < COMP_CWORD; i++)); do\n" + "        case ${COMP_WORDS[i]} in\n" +
                    "            " + joined(names, "|") + ") command=${COMP_WORDS[i]}; break ;;\n" +
                    "        esac\n    done\n    case $command in\n" + "        '') COMPREPLY=($(compgen -W \"" +
                    joined(names, " ") + " " + joined(top_flags, " ") + "\" -- \"$cur\")) ;;\n";
    for (const Command &c : commands) {
        std::vector<std::string> words, files, values;
        for (const Flag &f : c.flags) {
            words.insert(words.end(), f.names.begin(), f.names.end());
            if (f.value.empty()) continue;
            std::vector<std::string> &to = names_file(f.value) ? files : values;
            to.insert(to.end(), f.names.begin(), f.names.end());
        }
        bool positional_files = false;
        for (const Positional &p : c.positionals) positional_files = positional_files || names_file(p.value);
        s += "        " + c.name + ")\n";
        if (!files.empty() || !values.empty()) {
            s += "            case $prev in\n";
            if (!files.empty())
                s += "                " + joined(files, "|") + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
            if (!values.empty()) s += "                " + joined(values, "|") + ") return ;;\n";
            s += "            esac\n";
        }
        // help COMMAND completes the commands.
        std::vector<std::string> others = names;
        others.erase(std::remove(others.begin(), others.end(), c.name), others.end());
        const std::string otherwise = c.positionals.size() == 1 && c.positionals[0].value == "COMMAND"
                                          ? "compgen -W \"" + joined(others, " ") + "\" -- \"$cur\""
                                      : positional_files ? "compgen -f -- \"$cur\""
                                                         : "";
        s += "            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"" + joined(words, " ") +
             "\" -- \"$cur\"))";
        if (!otherwise.empty()) s += "; else COMPREPLY=($(" + otherwise + "))";
        s += "; fi ;;\n";
    }
    s += "    esac\n}\ncomplete -o filenames -F " + function + " " + program + "\n";
    return s;
}

// A text inside single quotes in zsh, and inside the brackets of an
// _arguments description.
std::string zsh_description(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else if (c == '[' || c == ']' || c == ':' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}

std::string zsh_value(const std::string &type_name) {
    return ":" + zsh_description(type_name) + ":" + (names_file(type_name) ? "_files" : "");
}

std::string zsh_text(CLI::App *app, const std::string &program) {
    const std::vector<Command> commands = commands_of(app);
    std::string s = "#compdef " + program + "\n# zsh completion of " + program +
                    ", made from its option declarations by '" + program + " --generate zsh'.\n" +
                    "local -a commands\ncommands=(\n";
    std::vector<std::string> names;
    for (const Command &c : commands) {
        s += "    '" + c.name + ":" + zsh_description(c.help) + "'\n";
        names.push_back(c.name);
    }
    s += ")\nif (( CURRENT == 2 )); then\n    _describe -t commands '" + program +
         " command' commands\n    return\nfi\nlocal command=$words[2]\nshift words\n(( CURRENT-- ))\n"
         "case $command in\n";
    for (const Command &c : commands) {
        s += "    " + c.name + ")\n        _arguments -s";
        for (const Flag &f : c.flags) {
            const std::string help = "[" + zsh_description(f.help) + "]" + (f.value.empty() ? "" : zsh_value(f.value));
            const std::string exclusive = f.repeats ? "*" : "(" + joined(f.names, " ") + ")";
            if (f.names.size() == 1)
                s += " \\\n            '" + exclusive + f.names[0] + help + "'";
            else
                s += " \\\n            '" + exclusive + "'{" + joined(f.names, ",") + "}'" + help + "'";
        }
        int position = 1;
        for (const Positional &p : c.positionals) {
            const std::string action = p.value == "COMMAND"  ? "(" + joined(names, " ") + ")"
                                       : names_file(p.value) ? "_files"
                                                             : "";
            s += " \\\n            '" + (p.many ? std::string("*") : std::to_string(position++)) + ":" +
                 zsh_description(p.help) + ":" + action + "'";
        }
        s += " ;;\n";
    }
    return s + "esac\n";
}

// roff: backslashes and dashes escaped, no line starting with a control
// character.
std::string roff(const std::string &text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        line_start = c == '\n';
    }
    return out;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// A footer's lines kept as lines.
std::string roff_lines(const std::string &text) {
    std::string out, line;
    for (size_t at = 0; at <= text.size(); at++) {
        if (at < text.size() && text[at] != '\n') {
            line += text[at];
            continue;
        }
        out += roff(line) + "\n.br\n";
        line.clear();
    }
    return out;
}

std::string man_text(CLI::App *app, const std::string &program, const std::string &version) {
    Command top = command_of(app);
    // The description may open with the program's name, as its help does.
    if (top.help.rfind(program + ": ", 0) == 0) top.help = top.help.substr(program.size() + 2);
    std::string s = ".\\\" The manual page of " + program + ", made from its option declarations by '" + program +
                    " --generate man'.\n.TH " + upper(program) + " 1 \"\" \"" + roff(program + " " + version) +
                    "\" \"User Commands\"\n.SH NAME\n" + roff(program) + " \\- " +
                    roff(top.help.substr(0, top.help.find('\n'))) + "\n.SH SYNOPSIS\n.B " + roff(program) +
                    "\n.I COMMAND\n[\\fIOPTIONS\\fR] ...\n.br\n.B " + roff(program) +
                    "\n.B help\n.I COMMAND\n.br\n.B " + roff(program) + "\n.B \\-\\-version\n.SH DESCRIPTION\n" +
                    roff(top.help) + "\n.SH COMMANDS\n";
    for (const Command &c : commands_of(app)) {
        std::string synopsis = program + " " + c.name + " [OPTIONS]";
        for (const Positional &p : c.positionals) synopsis += " " + p.name + (p.many ? "..." : "");
        s += ".SS \"" + roff(synopsis) + "\"\n" + roff(c.help) + ".\n";
        for (const Positional &p : c.positionals) s += ".TP\n.I " + roff(p.name) + "\n" + roff(p.help) + "\n";
        for (const Flag &f : c.flags) {
            s += ".TP\n";
            std::string names;
            for (const std::string &n : f.names) names += (names.empty() ? "" : ", ") + ("\\fB" + roff(n) + "\\fR");
            s += names + (f.value.empty() ? "" : " \\fI" + roff(f.value) + "\\fR") + "\n" + roff(f.help) + "\n";
        }
        if (!c.footer.empty()) s += ".PP\n" + roff_lines(c.footer);
    }
    s += ".SH EXIT STATUS\n" + roff_lines(top.footer);
    return s;
}

}  // namespace

int surface_text(CLI::App *app, const std::string &program, const std::string &version, const std::string &kind,
                 std::string *text) {
    if (kind == "bash")
        *text = bash_text(app, program);
    else if (kind == "zsh")
        *text = zsh_text(app, program);
    else if (kind == "man")
        *text = man_text(app, program, version);
    else
        return 0;
    return 1;
}
