// Fixtures of the command-level tests: running the built korvatel with
// arguments and standard input, a scratch directory with copies of the
// shared models, and a reader for the pictures it writes (the meshes'
// readers and checks are in mesh_check.h).
#pragma once
#include <gtest/gtest.h>

#include <sys/types.h>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/eventually.h"
#include "support/mesh_check.h"
#include "support/shared_models.h"

struct RunResult {
    int status;  // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

// Runs korvatel with args from directory dir (empty: the current one).
RunResult run_tool(const std::vector<std::string> &args, const std::string &input = "", const std::string &dir = "");
// Runs another program (found on PATH when the name has no slash) the same way.
RunResult run_program(const std::string &program, const std::vector<std::string> &args, const std::string &input = "",
                      const std::string &dir = "");
// In a child after fork: runs program (found on PATH when the name has no
// slash) with args in place of the child, or ends it with status 127.
[[noreturn]] void exec_program(const std::string &program, const std::vector<std::string> &args);
// Runs korvatel as run_tool does, but kills it when it has not ended
// within seconds: then status is -1 and timed_out is set.
struct TimedResult : RunResult {
    bool timed_out = false;
};
TimedResult run_tool_within(double seconds, const std::vector<std::string> &args, const std::string &dir = "");
// Runs korvatel as run_tool_within does with its address space limited
// to address_bytes (RLIMIT_AS, as ulimit -v sets it; 0: no limit), and
// says the largest resident set of it or any process it waited for, in
// KiB.
struct LimitedResult : TimedResult {
    long peak_kib = 0;
};
LimitedResult run_tool_limited(long long address_bytes, double seconds, const std::vector<std::string> &args);
// Whether this program, and so the korvatel it tests, is built with
// AddressSanitizer, whose shadow memory no address-space limit admits.
constexpr bool SANITIZED_BUILD =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

// A run of korvatel started and left running, for the tests that signal it
// or feed it: killed with its process group (its workers) when a failed
// assertion leaves it running.
struct Started {
    pid_t pid;
    std::string err;  // the file its standard error goes to
    bool reaped = false;
    ~Started();
};
// Starts korvatel with args from dir, standard input from the pipe's read
// end input (when >= 0) or /dev/null, standard output into the pipe's
// write end output (when >= 0) or /dev/null, in a process group of its
// own, with extra set in its environment.
Started start_tool(const std::vector<std::string> &args, const std::string &dir, const std::string &err_file,
                   int input = -1, int output = -1, const std::vector<std::pair<std::string, std::string>> &extra = {});
// The wait status of the run, killing it after seconds (a hang, and a
// failure of the test).
int reap(Started *run, double seconds);

// The names in a directory, "." and ".." left out, sorted.
std::vector<std::string> entries(const std::string &dir);

// A fresh directory, removed at the end of the test. The programs the test
// runs keep their working directories in its tmp/ (TMPDIR), so that the
// test sees what they leave and no other run's leftovers.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // Writes text to a file in the scratch directory and returns its path.
    std::string write(const std::string &name, const std::string &text) const;
    // Copies tests/models/file into the scratch directory, as name when
    // given, and returns the copy's path: the runs read and write beside
    // it, never in the source tree.
    std::string shared_model(const std::string &file, const std::string &name = "") const;
    std::string tmp() const { return path("tmp"); }
    std::string dir_;
    std::string saved_tmpdir_;
    bool had_tmpdir_ = false;
};

std::string read_all(const std::string &path);
std::string example(const std::string &name);  // a file of examples/

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};
bool read_png(const std::string &path, Picture *picture);
