// The completion scripts and the man page korvatel writes from its option
// declarations: valid bash, zsh and roff, offering every option the help
// shows, and completing as a shell would ask.
#include <cctype>
#include <set>

#include "support/tool_run.h"

namespace {

class SurfaceTest : public ToolTest {};

// The long options of a help text: two dashes, a letter, then letters and
// dashes.
std::set<std::string> long_options(const std::string &help) {
    std::set<std::string> names;
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        size_t end = at + 2;
        if (end >= help.size() || !std::islower(static_cast<unsigned char>(help[end]))) continue;
        while (end < help.size() && (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-')) end++;
        names.insert(help.substr(at, end - at));
    }
    return names;
}

// The text as roff writes it: each dash as \-.
std::string roff_dashes(const std::string &text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST_F(SurfaceTest, CompletionsAndManPageAreValidAndOfferEveryOption) {
    const struct {
        const char *kind, *file;
        std::vector<std::string> check;  // a program that reads the file without running it
    } kinds[] = {
        {"bash", "korvatel.bash", {"bash", "-n"}},
        {"zsh", "_korvatel", {"zsh", "-n"}},
        {"man", "korvatel.1", {"groff", "-man", "-ww", "-z"}},
    };
    for (const auto &k : kinds) {
        RunResult r = run_tool({"--generate", k.kind});
        ASSERT_EQ(r.status, 0) << k.kind << "\n" << r.err;
        const std::string file = write(k.file, r.out);
        std::vector<std::string> args(k.check.begin() + 1, k.check.end());
        args.push_back(file);
        RunResult check = run_program(k.check[0], args);
        EXPECT_EQ(check.status, 0) << k.kind << "\n" << check.err;
        EXPECT_EQ(check.err, "") << k.kind << ": no warnings";
        for (const char *command : {"check", "eval", "mesh", "render", "merge"}) {
            EXPECT_NE(r.out.find(command), std::string::npos) << k.kind << " " << command;
            const RunResult help = run_tool({command, "--help"});
            for (const std::string &option : long_options(help.out)) {
                // The man page writes a dash as \-.
                const std::string written = std::string(k.kind) == "man" ? roff_dashes(option) : option;
                EXPECT_NE(r.out.find(written), std::string::npos) << k.kind << ": " << command << " " << option;
            }
        }
    }
    RunResult bad = run_tool({"--generate", "fish"});
    EXPECT_EQ(bad.status, 2);
}

// What bash offers for the words of a command line, the last one being
// completed.
std::string bash_offers(const std::string &script, const std::vector<std::string> &words) {
    std::string line = "source '" + script + "'; COMP_WORDS=(";
    for (const std::string &w : words) line += "'" + w + "' ";
    line += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; _korvatel; printf '%s\\n' \"${COMPREPLY[@]}\"";
    return run_program("bash", {"-c", line}).out;
}

TEST_F(SurfaceTest, BashCompletesCommandsOptionsAndFiles) {
    const std::string script = write("korvatel.bash", run_tool({"--generate", "bash"}).out);
    write("model.kv", "");
    const struct {
        std::vector<std::string> words;
        std::string offers;
    } cases[] = {
        {{"korvatel", "me"}, "mesh\nmerge\n"},
        {{"korvatel", "mesh", "--res"}, "--resolution\n"},
        {{"korvatel", "render", "--all"}, "--allow-failures\n"},
        {{"korvatel", "mesh", "-o", dir_ + "/mod"}, dir_ + "/model.kv\n"},
        {{"korvatel", "mesh", "--bounds", ""}, "\n"},  // a value: nothing to offer
        {{"korvatel", "help", "ren"}, "render\n"},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &w : c.words) line += w + " ";
        EXPECT_EQ(bash_offers(script, c.words), c.offers) << line;
    }
}

}  // namespace
