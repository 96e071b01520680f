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

// What bash offers for the words of a command line after the program
// (the built korvatel), the last one being completed.
std::string bash_offers(const std::string &script, const std::vector<std::string> &words) {
    std::string line = "source '" + script + "'; COMP_WORDS=('" KORVATEL_TOOL "' ";
    for (const std::string &w : words) line += "'" + w + "' ";
    line += "); COMP_CWORD=" + std::to_string(words.size()) + "; _korvatel; printf '%s\\n' \"${COMPREPLY[@]}\"";
    return run_program("bash", {"-c", line}).out;
}

TEST_F(SurfaceTest, BashCompletesCommandsOptionsValuesFilesAndBodies) {
    const std::string script = write("korvatel.bash", run_tool({"--generate", "bash"}).out);
    const std::string lib = write("lib.kv", "hub(x[3], a[0]) {\n  hub = 1;\n}\n");
    const std::string model = write("model.kv",
                                    "ball(x[3], a[0]) {\n  ball = 1;\n}\nbowl(x[3], a[0]) {\n  bowl = hub(x, a);\n}\n"
                                    "cube(x[3], a[0]) {\n  cube = 1;\n}\n");
    const struct {
        std::vector<std::string> words;
        std::string offers;
    } cases[] = {
        {{"me"}, "mesh\nmerge\n"},
        {{"mesh", "--res"}, "--resolution\n"},
        {{"render", "--all"}, "--allow-failures\n"},
        {{"mesh", "-o", dir_ + "/mod"}, model + "\n"},
        {{"mesh", "--bounds", ""}, "\n"},  // a number: nothing to offer
        {{"help", "ren"}, "render\n"},
        {{"help", "h"}, "help\n"},
        // Values of a fixed set, also after "=", which bash splits off.
        {{"mesh", "--mesher", ""}, "tetra\ndual\n"},
        {{"mesh", "--mesher", "=", "d"}, "dual\n"},
        {{"merge", "--format", ""}, "stl\nobj\nply\n3mf\nglb\nply-double\nobj-double\n"},
        {{"render", "--test-field", "t"}, "torus\n"},
        {{"--generate", ""}, "bash\nzsh\nman\n"},
        // Bodies of the model file before the cursor, past options and
        // their values; with the library it calls, and only the model's.
        {{"mesh", "-b", "auto", "--xyz=1,2,3", "-l", lib, model, "b"}, "ball\nbowl\n"},
        {{"view", "-l", lib, model, ""}, "ball\nbowl\ncube\n"},
        {{"eval", model, "c"}, ""},  // without its library the model does not compile
        {{"mesh", path("missing.kv"), ""}, ""},
        {{"mesh", model, "ball", ""}, ""},  // past the body: nothing
    };
    for (const auto &c : cases) {
        std::string line;
        for (const std::string &w : c.words) line += w + " ";
        EXPECT_EQ(bash_offers(script, c.words), c.offers.empty() ? "\n" : c.offers) << line;
    }
}

// The page as groff sets it for a terminal has no line of a paragraph
// broken short: the first word of the line after it would have fitted.
TEST_F(SurfaceTest, ManPageParagraphsAreFilled) {
    const std::string page = write("korvatel.1", run_tool({"--generate", "man"}).out);
    RunResult set = run_program("groff", {"-man", "-Tascii", "-P-cbou", page});
    ASSERT_EQ(set.status, 0) << set.err;
    std::vector<std::string> lines;
    for (size_t at = 0; at < set.out.size();) {
        const size_t end = std::min(set.out.find('\n', at), set.out.size());
        std::string line = set.out.substr(at, end - at);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    ASSERT_FALSE(lines.empty());
    const size_t width = lines[0].size();  // the title line spans the page
    for (const std::string &l : lines) EXPECT_LE(l.size(), width) << l;
    auto indent = [](const std::string &l) { return l.find_first_not_of(' '); };
    bool synopsis = false;
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        const std::string &l = lines[i], &next = lines[i + 1];
        if (!l.empty() && l[0] != ' ') synopsis = l == "SYNOPSIS";
        // Lines broken on purpose: the synopsis and an example's command.
        if (synopsis || l.empty() || next.empty() || l.back() == '\\' || indent(l) != indent(next)) continue;
        const std::string word = next.substr(indent(next), next.find(' ', indent(next)) - indent(next));
        EXPECT_GT(l.size() + 1 + word.size(), width) << "a short line before '" << word << "':\n" << l;
    }
}

}  // namespace
