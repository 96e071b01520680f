// Completion scripts and the man page from the declared options. A value
// whose type name is a file (FILE, OUT, TILE, PATH) completes file names,
// one whose type name lists its values ("dual|tetra", value_list) those
// values, a BODY the bodies of the model file before it on the line (as
// korvatel check --json lists them); other values are left to the user.
#include "cli/surface.h"

#include <algorithm>
#include <cctype>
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

// The kinds of surface, in the order --generate's help names them.
const char *const KINDS[] = {"bash", "zsh", "man"};

constexpr char BODY_TYPE[] = "BODY";
constexpr char LIBRARY_OPTION[] = "--library";  // the library the bodies of a model are listed with

bool names_file(const std::string &type_name) {
    return type_name == "FILE" || type_name == "OUT" || type_name == "TILE" || type_name == "PATH";
}

// The values a type name lists, or none.
std::vector<std::string> values_of(const std::string &type_name) {
    std::vector<std::string> values;
    if (type_name.find('|') == std::string::npos) return values;
    size_t start = 0;
    for (size_t bar = type_name.find('|');; bar = type_name.find('|', start)) {
        values.push_back(type_name.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return values;
        start = bar + 1;
    }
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

// The names of the flags that take a value, and of the library option.
std::vector<std::string> value_flag_names(const Command &c) {
    std::vector<std::string> names;
    for (const Flag &f : c.flags)
        if (!f.value.empty()) names.insert(names.end(), f.names.begin(), f.names.end());
    return names;
}

std::vector<std::string> library_names(const Command &c) {
    for (const Flag &f : c.flags)
        if (std::find(f.names.begin(), f.names.end(), LIBRARY_OPTION) != f.names.end()) return f.names;
    return {};
}

// The bash words that complete a value of this type name; empty for none.
std::string bash_reply(const std::string &type_name) {
    if (names_file(type_name)) return "COMPREPLY=($(compgen -f -- \"$cur\"))";
    const std::vector<std::string> values = values_of(type_name);
    if (!values.empty()) return "COMPREPLY=($(compgen -W \"" + joined(values, " ") + "\" -- \"$cur\"))";
    return "";
}

// The helpers every command's completion calls.
const char BASH_HELPERS[] = R"sh(# The words before the cursor after the command's word at $1 that are
# neither options nor their values ($2 names the options that take one);
# sets args, and library to the value of an option $3 names.
_PROGRAM_arguments() {
    local i word
    args=() library=
    for ((i = $1 + 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ " $2 " == *" $word "* ]]; then
            ((i++))
            [[ ${COMP_WORDS[i]} == = ]] && ((i++))
            [[ " $3 " == *" $word "* ]] && library=${COMP_WORDS[i]}
        elif [[ $word != -* && $word != = ]]; then
            args+=("$word")
        fi
    done
}
# The bodies the model file $1 defines (with the library $2), as
# 'PROGRAM check --json' lists them.
_PROGRAM_bodies() {
    local model=${1/#\~/$HOME} library=${2/#\~/$HOME} line names=
    [[ -f $model ]] || return
    while IFS= read -r line; do
        [[ $line == *'{"file": "'"$model"'", "name": "'* ]] || continue
        line=${line#*\"name\": \"}
        names+=" ${line%%\"*}"
    done < <("${COMP_WORDS[0]/#\~/$HOME}" check --json "$model" ${library:+--library "$library"} 2>/dev/null)
    COMPREPLY=($(compgen -W "$names" -- "$cur"))
}
)sh";

std::string with_program(std::string text, const std::string &program) {
    const std::string mark = "PROGRAM";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + program.size()))
        text.replace(at, mark.size(), program);
    return text;
}

// What bash offers for the arguments of a command, by their position.
std::string bash_positionals(const Command &c, const std::string &program) {
    std::string s = "            " + program + "_arguments \"$at\" \"" + joined(value_flag_names(c), " ") + "\" \"" +
                    joined(library_names(c), " ") + "\"\n            case ${#args[@]} in\n";
    for (size_t k = 0; k < c.positionals.size(); k++) {
        const Positional &p = c.positionals[k];
        std::string reply = bash_reply(p.value);
        if (p.value == BODY_TYPE && k > 0)
            reply = program + "_bodies \"${args[" + std::to_string(k - 1) + "]}\" \"$library\"";
        if (reply.empty()) continue;
        s += "                " + (p.many ? std::string("*") : std::to_string(k)) + ") " + reply + " ;;\n";
    }
    return s + "            esac ;;\n";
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
                    " --generate bash'.\n" + with_program(BASH_HELPERS, program) + function + "() {\n" +
                    "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= at=0 i args "
                    "library\n"
                    "    # --option=value: bash splits the word at \"=\".\n"
                    "    if [[ $cur == = ]]; then cur=; elif [[ $prev == = ]]; then prev=${COMP_WORDS[COMP_CWORD-2]}; "
                    "fi\n"
                    "    for ((i = 1; i < COMP_CWORD; i++)); do\n        case ${COMP_WORDS[i]} in\n            " +
                    joined(names, "|") + ") command=${COMP_WORDS[i]}; at=$i; break ;;\n        esac\n    done\n" +
                    "    case $command in\n        '')\n";
    for (const Flag &f : top.flags)
        if (!bash_reply(f.value).empty())
            s += "            [[ $prev == " + joined(f.names, " || $prev == ") + " ]] && { " + bash_reply(f.value) +
                 "; return; }\n";
    s += "            COMPREPLY=($(compgen -W \"" + joined(names, " ") + " " + joined(top_flags, " ") +
         "\" -- \"$cur\")) ;;\n";
    for (const Command &c : commands) {
        std::vector<std::string> words, plain;
        s += "        " + c.name + ")\n            case $prev in\n";
        for (const Flag &f : c.flags) {
            words.insert(words.end(), f.names.begin(), f.names.end());
            if (f.value.empty()) continue;
            const std::string reply = bash_reply(f.value);
            if (reply.empty())
                plain.insert(plain.end(), f.names.begin(), f.names.end());
            else
                s += "                " + joined(f.names, "|") + ") " + reply + "; return ;;\n";
        }
        if (!plain.empty()) s += "                " + joined(plain, "|") + ") return ;;\n";
        s += "            esac\n            if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"" + joined(words, " ") +
             "\" -- \"$cur\")); return; fi\n" + bash_positionals(c, function);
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

// The action of _arguments that completes a value of this type name.
std::string zsh_action(const std::string &type_name) {
    if (names_file(type_name)) return "_files";
    const std::vector<std::string> values = values_of(type_name);
    return values.empty() ? "" : "(" + joined(values, " ") + ")";
}

const char ZSH_BODIES[] = R"sh(# The bodies of the model file at the argument of the line that the last
# word names (with its --library), as 'PROGRAM check --json' lists them;
# _arguments puts compadd's options before it.
_PROGRAM_bodies() {
    local model=${line[${@[-1]}]/#\~/$HOME} library=${opt_args[--library]:-$opt_args[-l]} entry
    local -a names
    argv[-1]=()
    library=${library/#\~/$HOME}
    [[ -f $model ]] || return 1
    for entry in ${(f)"$($program check --json $model ${library:+--library} $library 2>/dev/null)"}; do
        [[ $entry == *'{"file": "'$model'", "name": "'* ]] || continue
        entry=${entry#*\"name\": \"}
        names+=(${entry%%\"*})
    done
    compadd "$@" -a names
}
)sh";

std::string zsh_text(CLI::App *app, const std::string &program) {
    const std::vector<Command> commands = commands_of(app);
    std::string s = "#compdef " + program + "\n# zsh completion of " + program +
                    ", made from its option declarations by '" + program + " --generate zsh'.\n" +
                    with_program(ZSH_BODIES, program) + "local program=${words[1]/#\\~/$HOME}\n" +
                    "local -a commands\ncommands=(\n";
    for (const Command &c : commands) s += "    '" + c.name + ":" + zsh_description(c.help) + "'\n";
    s += ")\nif (( CURRENT == 2 )); then\n    _describe -t commands '" + program +
         " command' commands\n    return\nfi\nlocal command=$words[2]\nshift words\n(( CURRENT-- ))\n"
         "case $command in\n";
    for (const Command &c : commands) {
        s += "    " + c.name + ")\n        _arguments -s";
        for (const Flag &f : c.flags) {
            const std::string help = "[" + zsh_description(f.help) + "]" +
                                     (f.value.empty() ? ""
                                                      : ":" + zsh_description(f.value) + ":" + zsh_action(f.value));
            const std::string exclusive = f.repeats ? "*" : "(" + joined(f.names, " ") + ")";
            if (f.names.size() == 1)
                s += " \\\n            '" + exclusive + f.names[0] + help + "'";
            else
                s += " \\\n            '" + exclusive + "'{" + joined(f.names, ",") + "}'" + help + "'";
        }
        for (size_t k = 0; k < c.positionals.size(); k++) {
            const Positional &p = c.positionals[k];
            const std::string action = p.value == BODY_TYPE && k > 0 ? "_" + program + "_bodies " + std::to_string(k)
                                                                     : zsh_action(p.value);
            s += " \\\n            '" + (p.many ? std::string("*") : std::to_string(k + 1)) + ":" +
                 zsh_description(p.help) + ":" + action + "'";
        }
        s += " ;;\n";
    }
    return s + "esac\n";
}

// roff: backslashes and dashes escaped, no line starting with a control
// character, and no option name hyphenated at a line's end.
std::string roff(const std::string &text) {
    std::string out;
    bool line_start = true, word_start = true;
    for (char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        if (word_start && c == '-') out += "\\%";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        line_start = c == '\n';
        word_start = c == '\n' || c == ' ' || c == '(';
    }
    return out;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// An option's value in the man page: each value of a list in bold, a
// placeholder in italics.
std::string roff_value(const std::string &type_name) {
    const std::vector<std::string> values = values_of(type_name);
    if (values.empty()) return "\\fI" + roff(type_name) + "\\fR";
    std::string out;
    for (const std::string &v : values) out += (out.empty() ? "" : "|") + ("\\fB" + roff(v) + "\\fR");
    return out;
}

// The paragraphs of a help text written for the terminal, its lines
// joined: a line that ends a sentence before one that begins another ends
// a paragraph.
std::vector<std::string> paragraphs(const std::string &text) {
    std::vector<std::string> out;
    std::string paragraph;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (!line.empty()) paragraph += (paragraph.empty() ? "" : " ") + line;
        const bool last = end >= text.size();
        const bool sentence_ends = !line.empty() && line.back() == '.';
        const bool next_begins = !last && end + 1 < text.size() &&
                                 std::isupper(static_cast<unsigned char>(text[end + 1]));
        if (!paragraph.empty() && (last || (sentence_ends && next_begins) || line.empty())) {
            out.push_back(paragraph);
            paragraph.clear();
        }
        start = end + 1;
    }
    return out;
}

// The longest line of an example's command in the man page, which keeps
// it within 78 columns in its indent.
constexpr size_t EXAMPLE_WIDTH = 60;

// An example command, unfilled, broken before an option where it would
// run past the width, with the shell's continuation.
std::string roff_example(const std::string &command) {
    std::string out, rest = command;
    while (rest.size() > EXAMPLE_WIDTH) {
        size_t cut = rest.rfind(" -", EXAMPLE_WIDTH);
        if (cut == std::string::npos || cut == 0) break;
        out += roff(rest.substr(0, cut)) + " \\e\n";
        rest = "    " + rest.substr(cut + 1);
    }
    return out + roff(rest) + "\n";
}

// Paragraphs in roff; "Example: COMMAND" as its command unfilled.
std::string roff_paragraphs(const std::vector<std::string> &texts) {
    const std::string example = "Example: ";
    std::string out;
    for (const std::string &p : texts) {
        if (p.rfind(example, 0) == 0)
            out += ".PP\nExample:\n.RS\n.nf\n" + roff_example(p.substr(example.size())) + ".fi\n.RE\n";
        else
            out += ".PP\n" + roff(p) + "\n";
    }
    return out;
}

std::string roff_flag(const Flag &f) {
    std::string names;
    for (const std::string &n : f.names) names += (names.empty() ? "" : ", ") + ("\\fB" + roff(n) + "\\fR");
    return ".TP\n" + names + (f.value.empty() ? "" : " " + roff_value(f.value)) + "\n" + roff(f.help) + "\n";
}

std::string man_text(CLI::App *app, const std::string &program, const std::string &version) {
    Command top = command_of(app);
    // The description may open with the program's name, as its help does.
    if (top.help.rfind(program + ": ", 0) == 0) top.help = top.help.substr(program.size() + 2);
    std::string summary = top.help.substr(0, top.help.find('\n'));
    if (!summary.empty() && summary.back() == '.') summary.pop_back();
    // The program's footer: its exit status, and what the description
    // takes.
    std::vector<std::string> described = paragraphs(top.help), status;
    for (const std::string &p : paragraphs(top.footer))
        (p.rfind("Exit status", 0) == 0 ? status : described).push_back(p);
    std::string s = ".\\\" The manual page of " + program + ", made from its option declarations by '" + program +
                    " --generate man'.\n.TH " + upper(program) + " 1 \"\" \"" + roff(program + " " + version) +
                    "\" \"User Commands\"\n.SH NAME\n" + roff(program) + " \\- " + roff(summary) +
                    "\n.SH SYNOPSIS\n.B " + roff(program) + "\n.I COMMAND\n[\\fIOPTIONS\\fR] ...\n.br\n.B " +
                    roff(program) + "\n.B help\n.I COMMAND\n.br\n.B " + roff(program) +
                    "\n.B \\-\\-version\n.SH DESCRIPTION\n" + roff_paragraphs(described) + ".SH OPTIONS\n";
    for (const Flag &f : top.flags) s += roff_flag(f);
    s += ".SH COMMANDS\n";
    for (const Command &c : commands_of(app)) {
        std::string synopsis = program + " " + c.name + " [OPTIONS]";
        for (const Positional &p : c.positionals) synopsis += " " + p.name + (p.many ? "..." : "");
        s += ".SS \"" + roff(synopsis) + "\"\n" + roff(c.help) + ".\n";
        for (const Positional &p : c.positionals)
            s += ".TP\n.I " + roff(p.name) + "\n" + roff(p.help) +
                 (values_of(p.value).empty() ? "" : ": " + roff_value(p.value)) + "\n";
        for (const Flag &f : c.flags) s += roff_flag(f);
        s += roff_paragraphs(paragraphs(c.footer));
    }
    s += ".SH EXIT STATUS\n" + roff_paragraphs(status);
    return s;
}

}  // namespace

std::string value_list(const std::vector<std::string> &values) { return joined(values, "|"); }

std::vector<std::string> surface_kinds() { return {std::begin(KINDS), std::end(KINDS)}; }

int surface_text(CLI::App *app, const std::string &program, const std::string &version, const std::string &kind,
                 std::string *text) {
    if (kind == KINDS[0])
        *text = bash_text(app, program);
    else if (kind == KINDS[1])
        *text = zsh_text(app, program);
    else if (kind == KINDS[2])
        *text = man_text(app, program, version);
    else
        return 0;
    return 1;
}
