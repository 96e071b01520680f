// What the tool says about a model and a command line that are wrong:
// compile errors where their fix belongs, without those that only follow
// from the one before, in mesh, render and eval as check prints them, the
// nearest name for a misspelt built-in, variable, body, option or command,
// --library suggested for a body of a library file, and run-time errors
// with their source line, a caret and the point in its shortest form.
#include <sys/stat.h>

#include <algorithm>

#include "support/tool_run.h"

namespace {

// Pins the wording and the place of diagnostics for wrong models and wrong command lines. Broken
// models go through check first, whose text shown_errors() reduces to a list that is compared
// whole, so an extra, lost or reordered error fails as surely as a wrong one. The other commands
// are then held to what check printed, or to messages of their own for bad names and options.
// Notes follow the error they explain and are not counted as errors. Columns are counted from 1,
// so the model strings and the expected places have to be changed together.
class DiagnosticsTest : public ToolTest {};

// The "LINE:COLUMN: MESSAGE" of each error check prints, and its notes.
std::vector<std::string> shown_errors(const std::string &out, const std::string &file) {
    std::vector<std::string> shown;
    // Searching again from at + 1 moves past the match just handled. From at itself the same entry
    // would be found without end.
    for (size_t at = out.find(file + ":"); at != std::string::npos; at = out.find(file + ":", at + 1)) {
        const size_t end = out.find('\n', at);
        std::string line = out.substr(at + file.size() + 1, end - at - file.size() - 1);
        const size_t kind = line.find(": error: ");
        // The 9 is the length of ': error: '. A note does not contain that text and is left as it
        // is.
        if (kind != std::string::npos) line.replace(kind, 9, ": ");
        shown.push_back(line);
    }
    return shown;
}

// Each error where its fix belongs, a missing token just after the token it
// should follow, and no error that only follows from the one before.
TEST_F(DiagnosticsTest, CompileErrorsShowWhereTheFixBelongs) {
    const std::string head = "ball(x[3], a[0]) {\n";
    const std::string unknown = "Unassigned identificator used in expression";
    const struct {
        const char *what;
        std::string text;
        std::vector<std::string> errors;
    } cases[] = {
        {"a missing ';' at the end of its line", head + "  r = 1\n  ball = r;\n}\n", {"2:8: Semicolon expected"}},
        {"a misspelt primitive in the statement a missing ';' swallowed",
         head + "  array c[3];\n  c = [0, 0, 0];\n  r = 1\n  s = kvsphre(x, c, r);\n  ball = s;\n}\n",
         {"4:8: Semicolon expected", "5:7: " + unknown,
          "5:7: note: 'kvsphre' is neither a built-in nor a body this body can call (did you mean 'kvsphere'?)"}},
        {"a missing ';' after a declaration",
         head + "  array c[3]\n  c = [1, 2, 3];\n  ball = c[1];\n}\n",
         {"2:13: Semicolon expected"}},
        {"a body not closed before the next",
         head + "  ball = 1;\nbowl(x[3], a[0]) {\n  bowl = bal(x, a);\n}\n",
         {"2:12: Right brace expected",
          "2:12: note: body 'ball' ends with '}', which is missing before the body 'bowl'", "4:10: " + unknown,
          "4:10: note: 'bal' is neither a built-in nor a body this body can call (did you mean 'ball'?)"}},
        {"a body that runs into the next without its final assignment",
         head + "  r = 1;\nbowl(x[3], a[0]) {\n  bowl = 2;\n}\n",
         {"2:9: Body name expected",
          "2:9: note: body 'ball' ends with its final assignment 'ball = ...;' and '}', "
          "which are missing before the body 'bowl'"}},
        {"a body not closed at the end of the file", head + "  ball = 1;\n\n", {"2:12: Right brace expected"}},
        {"an if without endif",
         head + "  if x[1] > 0 then\n    r = 1;\n  ball = r;\n}\n",
         {"3:11: Reserved words \"else\" or \"endif\" expected"}},
        {"a while without endloop",
         head + "  while x[1] > 0 loop\n    r = 1;\n  ball = r;\n}\n",
         {"3:11: Reserved word \"endloop\" expected"}},
        {"a missing then",
         head + "  if x[1] > 0\n    r = 1;\n  endif;\n  ball = r;\n}\n",
         {"2:14: Reserved word \"then\" expected"}},
        {"a ')' and a ';' missing at the end of a line",
         head + "  ball = sqrt(2\n}\n",
         {"2:16: Right parenthes expected", "2:16: Semicolon expected"}},
        {"a token too many inside a line: one error",
         head + "  d = (3 4;\n  ball = d;\n}\n",
         {"2:9: Right parenthes expected"}},
        {"an operand missing: at the token where it belongs",
         head + "  b = 1 + * 2;\n  ball = b;\n}\n",
         {"2:11: Expression expected"}},
        {"an operand missing before ';' swallows nothing",
         head + "  r = 1 +;\n  s = 2;\n  ball = s;\n}\n",
         {"2:10: Expression expected"}},
        {"errors after one with no repair",
         head + "  r = 1 # 2;\n  s = 2 2;\n  ball = r;\n}\n",
         {"2:9: Unknown lexem found", "3:8: Semicolon expected"}},
        {"a statement skipped by the recovery leaves no unknown name",
         head + "  array c[3];\n  c = [1, 2,;\n  s = 2;\n  ball = s;\n}\n",
         {"3:13: Real number expected"}},
        {"an element of an array not declared",
         head + "  s[1] = 2;\n  ball = 1;\n}\n",
         {"2:4: Assign mark expected",
          "2:4: note: 's' is not a declared array: 'array s[N];' at the start of "
          "the body declares one"}},
    };
    for (const auto &c : cases) {
        const std::string model = write("m.kv", c.text);
        RunResult check = run_tool({"check", model});
        EXPECT_EQ(check.status, 1) << c.what;
        std::vector<std::string> expected = c.errors;
        // The lists are compared whole and in order. A follow-on error that crept in would fail
        // here even if the expected ones were still present.
        EXPECT_EQ(shown_errors(check.out, model), expected) << c.what << "\n" << check.out;
        // Only entries without ': note: ' count towards the summary. The case with the body not
        // closed before the next lists four entries, two of them notes, and so expects '2 errors'.
        const std::string count = std::to_string(std::count_if(expected.begin(), expected.end(), [](auto &e) {
            return e.find(": note: ") == std::string::npos;
        }));
        // The newline in front ties the number to the start of its line, so '1 error' cannot be
        // found inside '11 errors'. The singular form is used for exactly one.
        EXPECT_NE(check.out.find("\n" + count + (count == "1" ? " error\n" : " errors\n")), std::string::npos)
            << c.what;
    }
}

// One statement holds two independent mistakes, an unknown name at column 10 and a ')' missing
// just after the 2 in column 30, hence 4:31. Both have to be shown, the second without being taken
// for a result of the first. The note repeats the place of its error but has no source line or
// caret of its own.
TEST_F(DiagnosticsTest, MeshRenderAndEvalShowCompileErrorsOnceAsCheckDoes) {
    const std::string model = write("broken.kv",
                                    "ball(x[3], a[0]) {\n"
                                    "  array c[3];\n"
                                    "  c = [0, 0, 0];\n"
                                    "  ball = kvsphre(x, c, 1) + (2;\n"
                                    "}\n");
    RunResult check = run_tool({"check", model});
    ASSERT_EQ(check.status, 1);
    EXPECT_EQ(check.out, model +
                             ":4:10: error: Unassigned identificator used in expression\n"
                             "  ball = kvsphre(x, c, 1) + (2;\n"
                             "         ^\n" +
                             model +
                             ":4:10: note: 'kvsphre' is neither a built-in nor a body this body can call "
                             "(did you mean 'kvsphere'?)\n" +
                             model +
                             ":4:31: error: Right parenthes expected\n"
                             "  ball = kvsphre(x, c, 1) + (2;\n"
                             "                              ^\n"
                             "2 errors\n");
    // The notes travel with the errors in JSON too.
    RunResult json = run_tool({"check", model, "--json"});
    // In JSON a note is nested in its error and needs no place. An error without notes still has
    // the key with an empty list, so a reader can rely on it being there.
    EXPECT_NE(json.out.find("\"line\": 4, \"column\": 10, \"message\": \"Unassigned identificator used in "
                            "expression\", \"notes\": [\"'kvsphre' is neither a built-in nor a body this body can "
                            "call (did you mean 'kvsphere'?)\"]}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"column\": 31, \"message\": \"Right parenthes expected\", \"notes\": []}"),
              std::string::npos)
        << json.out;
    // The three commands get complete and valid options, so the broken model is the one thing left
    // to fail on, and the status is 1 and not the 2 of a usage error.
    const std::vector<std::vector<std::string>> commands = {
        {"mesh", model, "ball", "-b", "-1,-1,-1,1,1,1", "-o", path("b.stl")},
        {"render", model, "ball", "-b", "-1,-1,-1,1,1,1", "-o", path("b.png")},
        {"eval", model, "ball", "--at", "0,0,0"},
    };
    for (const auto &args : commands) {
        RunResult r = run_tool(args);
        // check prints its findings to standard output as its result, while these commands print
        // them to standard error. Comparing with check.out as a whole keeps the two texts
        // identical and also rules out a repeated diagnostic or an added line.
        EXPECT_EQ(r.status, 1) << args[0];
        // The tool's diagnostics alone: the plug-in's report stays in its file.
        EXPECT_EQ(r.err, check.out) << args[0];
    }
}

// A suggestion is made only when some name is close. 'balll' is one letter from ball and gets one,
// while 'wheel' resembles neither body and gets the plain list: its expected text has the newline
// right after bowl, so a far-fetched suggestion would fail. The status separates a wrong name
// inside a model, 1, from a wrong name on the command line, 2.
TEST_F(DiagnosticsTest, MisspeltNamesGetTheNearestThatExists) {
    const std::string model = write("m.kv",
                                    "ball(x[3], a[1]) {\n"
                                    "  radius = 0.5 + a[1];\n"
                                    "  ball = radus - x[1] * x[1];\n"
                                    "}\n");
    // Two bodies are defined so that the message has to list more than one name, in file order and
    // with the plural 'bodies'.
    const std::string good = write("good.kv",
                                   "ball(x[3], a[0]) {\n  ball = 1 - x[1] * x[1];\n}\n"
                                   "bowl(x[3], a[0]) {\n  bowl = 1;\n}\n");
    const std::string box = "-1,-1,-1,1,1,1", out = path("o.stl");
    const struct {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"a variable",
         {"eval", model, "ball", "--at", "0,0,0"},
         1,
         model + ":3:10: note: 'radus' is not a scalar assigned before this use in its body (did you mean 'radius'?)"},
        {"a body",
         {"mesh", good, "balll", "-b", box, "-o", out},
         2,
         "korvatel: " + good + " defines the bodies ball, bowl (did you mean 'ball'?)\n"},
        {"a body far from every name",
         {"eval", good, "wheel", "--at", "0,0,0"},
         2,
         "korvatel: " + good + " defines the bodies ball, bowl\n"},
        {"an option",
         {"mesh", good, "ball", "-b", box, "--resolutoin", "64", "-o", out},
         2,
         "korvatel: unknown option '--resolutoin' of mesh (did you mean '--resolution'?)\n"
         "Run 'korvatel help mesh' for its options.\n"},
        {"an option with its value",
         {"render", good, "ball", "-b", box, "--veiw=30,20", "-o", out},
         2,
         "unknown option '--veiw' of render (did you mean '--view'?)"},
        {"a command", {"mseh", good, "ball"}, 2, "korvatel: unknown command 'mseh' (did you mean 'mesh'?)\n"},
        {"a command asked for help", {"help", "rendr"}, 2, "unknown command 'rendr' (did you mean 'render'?)"},
    };
    // For '--veiw=30,20' the message quotes the option without its value, so the name has to be
    // split at the '=' before it is looked up and compared with the known ones.
    for (const auto &c : cases) {
        RunResult r = run_tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    }
}

// A model file given without its body: whatever else is missing, the
// bodies it defines are named.
TEST_F(DiagnosticsTest, AMissingBodyNamesTheBodiesOfTheFile) {
    const std::string flange = write("flange.kv",
                                     "flange(x[3], a[0]) {\n  flange = 1 - x[1] * x[1];\n}\n"
                                     "bolt(x[3], a[0]) {\n  bolt = 1;\n}\n");
    // The file can be read but has only a comment line, so the answer is 'defines no bodies' and
    // not a read error or an empty list.
    const std::string empty = write("empty.kv", "-- nothing yet\n");
    const std::string listed = "korvatel: no body given after " + flange + ", which defines the bodies flange, bolt\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"mesh", flange}, listed + "Run 'korvatel help mesh' for its options.\n"},
        {{"mesh", flange, "-b", "auto", "-o", path("f.stl")}, listed + "Run 'korvatel help mesh' for its options.\n"},
        {{"render", "-o", path("f.png"), flange}, listed + "Run 'korvatel help render' for its options.\n"},
        {{"eval", flange, "--at", "0,0,0"}, listed + "Run 'korvatel help eval' for its options.\n"},
        {{"view", flange}, listed + "Run 'korvatel help view' for its options.\n"},
        {{"mesh", empty},
         "korvatel: no body given after " + empty +
             ", which defines no bodies\nRun 'korvatel help mesh' for its "
             "options.\n"},
        {{"mesh", path("missing.kv")}, "korvatel: cannot read " + path("missing.kv") + ": No such file or directory\n"},
    };
    // The message is compared whole, so no second complaint about the missing options may follow.
    // A file that cannot be opened is reported as such, with the system's reason and without the
    // line pointing to the help, since naming a body would not help there.
    for (const auto &c : cases) {
        RunResult r = run_tool(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        struct stat st;
        // One case passes a complete mesh command apart from the body, and even then the output
        // file must not be created.
        EXPECT_NE(stat(path("f.stl").c_str(), &st), 0);
    }
}

// Follows one user from the failing call to the working one: check names the file that defines
// ring, and passing that file with -l gives 0.5 - 0.5 * 0.5 = 0.25.
TEST_F(DiagnosticsTest, ABodyOfALibraryFileSuggestsLibrary) {
    write("parts.kv", "ring(x[3], a[0]) {\n  ring = 0.5 - x[1] * x[1];\n}\n");
    const std::string model = write("use.kv", "wheel(x[3], a[0]) {\n  wheel = ring(x, a);\n}\n");
    // Called without its library: the file beside the model that defines
    // it is named.
    RunResult without = run_tool({"check", model});
    EXPECT_EQ(without.status, 1);
    EXPECT_NE(without.out.find(model + ":2:11: note: 'ring' is neither a built-in nor a body this body can call; " +
                               path("parts.kv") + " defines it: pass --library " + path("parts.kv") + "\n"),
              std::string::npos)
        << without.out;
    RunResult with = run_tool({"eval", model, "wheel", "-l", path("parts.kv"), "--at", "0.5,0,0"});
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.out, "0.25\n");
    // A body of the library cannot be drawn: said so, as a bad option.
    RunResult drawn = run_tool({"eval", model, "ring", "-l", path("parts.kv"), "--at", "0,0,0"});
    EXPECT_EQ(drawn.status, 2);
    EXPECT_NE(drawn.err.find("korvatel: 'ring' is a body of the library: only a body of the model file can be drawn"),
              std::string::npos)
        << drawn.err;
    // Defined nowhere near: how library bodies are called.
    mkdir(path("lone").c_str(), 0700);
    const std::string lone = write("lone/use.kv", "wheel(x[3], a[0]) {\n  wheel = hub(x, a);\n}\n");
    RunResult nowhere = run_tool({"check", lone});
    EXPECT_NE(nowhere.out.find("'hub' is neither a built-in nor a body this body can call; the bodies of a library "
                               "file are called with --library FILE\n"),
              std::string::npos)
        << nowhere.out;
}

TEST_F(DiagnosticsTest, RunTimeErrorsShowTheLineACaretAndTheShortestPoint) {
    const std::string model = write("m.kv",
                                    "ratio(x[3], a[0]) {\n"
                                    "  ratio = 1 / (x[1] - 1.4);\n"
                                    "}\n"
                                    "branch(x[3], a[0]) {\n"
                                    "  if x[1] > 0 then\n"
                                    "    r = 1;\n"
                                    "  endif;\n"
                                    "  branch = r;\n"
                                    "}\n");
    // The first point is chosen to make the divisor exactly zero: the 1.4 of the option and the
    // 1.4 of the model have to become the same double. The second point evaluates normally, so the
    // single diagnostic compared below belongs to the first alone.
    RunResult r = run_tool({"eval", model, "ratio", "--at", "1.4,0,0", "--at", "0.1,0,0"});
    EXPECT_EQ(r.status, 1);
    // Values and points print in the shortest form that reads back the same.
    EXPECT_EQ(r.out, "-1e+100\n-0.7692307692307694\n");
    EXPECT_EQ(r.err, model +
                         ":2:13: in body ratio: error: Division by zero (at the point 1.4 0 0)\n"
                         "  ratio = 1 / (x[1] - 1.4);\n"
                         "            ^\n");
    RunResult b = run_tool({"eval", model, "branch", "--at", "-0.1,0,0"});
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.err, model +
                         ":8:12: in body branch: error: Not initialized variable (at the point -0.1 0 0)\n"
                         "  branch = r;\n"
                         "           ^\n" +
                         model +
                         ":8:12: note: 'r' has no value when this line runs (it is assigned only on some "
                         "paths to it)\n");
}

}  // namespace
