// korvatel on a terminal: the progress shows every phase of a run by its
// name, in order, until it ends; binary output is not written to a
// terminal, text is.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/tool_run.h"

namespace {

// Starts korvatel in a child process whose output streams are attached to a pseudo-terminal, and
// collects what arrives at the other end along with the exit status. One helper does this for both
// tests: one leaves standard output alone and reads the progress from standard error, the other
// puts both streams on the terminal to see which formats are refused there.
class TerminalTest : public ToolTest {};

struct TerminalRun {
    // The exit status, or -1 if no terminal could be opened or the program did not exit normally.
    int status;
    std::string terminal;  // what the terminal received
};

// Runs korvatel with standard error, and standard output when
// stdout_too, on a new terminal.
TerminalRun run_on_terminal(const std::vector<std::string> &args, bool stdout_too) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {-1, "no terminal"};
    const pid_t pid = fork();
    if (pid == 0) {
        // The child needs only its own end, and drops the spare descriptor once the streams are
        // duplicated from it.
        close(master);
        dup2(slave, 2);
        if (stdout_too) dup2(slave, 1);
        close(slave);
        exec_program(KORVATEL_TOOL, args);
    }
    // The parent must give up its copy before reading: while any descriptor of that end stays
    // open, the read below would wait for more instead of failing, and the loop would not finish.
    close(slave);
    TerminalRun r{-1, ""};
    char buffer[4096];
    // Reading comes before waitpid because a program that fills the terminal's buffer blocks until
    // someone reads it, and waiting first could then hang both.
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            r.terminal.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EIO once the program's end of the terminal is closed
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST_F(TerminalTest, EveryPhaseIsShownByNameInOrder) {
    const std::string model = shared_model("shapes.kv");
    const struct {
        std::vector<std::string> args;
        std::vector<const char *> phases;
    } cases[] = {
        {{"mesh", model, "ball", "-b", "-1.2,-1.2,-1.2,1.2,1.2,1.2", "-r", "48", "-j", "2", "-o", path("m.stl")},
         {"proving", "sampling", "vertices", "surface", "writing", "mesh: "}},
        {{"render", model, "ball", "-b", "-1.2,-1.2,-1.2,1.2,1.2,1.2", "-s", "64x64", "-j", "2", "-o", path("m.png")},
         {"rendering", "writing", "render: "}},
    };
    for (const auto &c : cases) {
        TerminalRun r = run_on_terminal(c.args, false);
        ASSERT_EQ(r.status, 0) << r.terminal;
        // Each search starts where the previous phase was found, so a name that appears only
        // earlier does not count. A missing phase leaves the position as it was, and the later
        // ones are still checked.
        size_t at = 0;
        for (const char *phase : c.phases) {
            const size_t found = r.terminal.find(phase, at);
            EXPECT_NE(found, std::string::npos) << phase << " after " << at << " in: " << r.terminal;
            if (found != std::string::npos) at = found;
        }
        // --quiet draws nothing.
        std::vector<std::string> quiet = c.args;
        quiet.push_back("-q");
        EXPECT_EQ(run_on_terminal(quiet, false).terminal, "");
    }
}

TEST_F(TerminalTest, BinaryOutputIsNotWrittenToATerminal) {
    const std::string box = "-1.2,-1.2,-1.2,1.2,1.2,1.2";
    const struct {
        std::vector<std::string> args;
        // 2 where the output is refused, 0 for the OBJ text.
        int status;
    } cases[] = {
        {{"mesh", "--test-field", "sphere", "-b", box, "-r", "8", "-q", "-o", "-"}, 2},
        {{"mesh", "--test-field", "sphere", "-b", box, "-r", "8", "-q", "--format", "ply", "-o", "-"}, 2},
        {{"mesh", "--test-field", "sphere", "-b", box, "-r", "8", "-q", "--tile", "1/2", "-o", "-"}, 2},
        {{"render", "--test-field", "sphere", "-b", box, "-s", "8x8", "-q", "-o", "-"}, 2},
        {{"mesh", "--test-field", "sphere", "-b", box, "-r", "8", "-q", "-o", "/dev/stdout"}, 2},
        {{"mesh", "--test-field", "sphere", "-b", box, "-r", "8", "-j", "2", "-q", "--format", "obj", "-o", "-"}, 0},
    };
    for (const auto &c : cases) {
        // Both streams share the terminal here, so the refusal and any output land in the same
        // string.
        TerminalRun r = run_on_terminal(c.args, true);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.terminal;
        if (c.status == 2) {
            EXPECT_NE(r.terminal.find("writes to a terminal"), std::string::npos) << r.terminal;
            // A binary STL takes 84 bytes plus 50 a triangle, so even five triangles, 334 bytes,
            // would break this limit.
            EXPECT_LT(r.terminal.size(), 300u) << "nothing binary came";
        } else {
            // The terminal may turn a line end into "\r\n", but the "\n" still stands right before
            // the "v" of a vertex line.
            EXPECT_NE(r.terminal.find("\nv "), std::string::npos) << "the OBJ text";
        }
    }
}

}  // namespace
