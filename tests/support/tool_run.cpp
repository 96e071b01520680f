// Running the tool and reading its outputs.
#include "support/tool_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Starts programs in child processes and hands their exit status and output back to the tests. A
// blocking run goes through run_with, which gives the child temporary files as its three standard
// streams, waits with or without a deadline, and reads the files once the child is gone. A
// background run is forked by start_tool into its own process group and ended by reap or by the
// destructor of Started. The fixture gives a test a scratch directory and points TMPDIR into it,
// so SetUp must come before the programs start.
void exec_program(const std::string &program, const std::vector<std::string> &args) {
    // execvp takes pointers to writable chars, so the name and arguments are copied into strings
    // that own such memory.
    std::string name = program;
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    argv.push_back(name.data());
    for (std::string &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(name.c_str(), argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers the child
    // copied from the test process, which would otherwise run or be flushed twice.
    _exit(127);
}

RunResult run_tool(const std::vector<std::string> &args, const std::string &input, const std::string &dir) {
    return run_program(KORVATEL_TOOL, args, input, dir);
}

namespace {

// Runs program; kills it after timeout seconds when timeout > 0; limits
// its address space to address_bytes when that is above 0.
LimitedResult run_with(const std::string &program, const std::vector<std::string> &args, const std::string &input,
                       const std::string &dir, double timeout, long long address_bytes = 0) {
    // Files rather than pipes: a child may write any amount without blocking while the parent does
    // nothing but wait.
    char out_name[] = "/tmp/korvatel-test-out.XXXXXX", err_name[] = "/tmp/korvatel-test-err.XXXXXX",
         in_name[] = "/tmp/korvatel-test-in.XXXXXX";
    int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name), in_fd = mkstemp(in_name);
    if (write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {-1, "", "stdin"};
    // The child's descriptor shares this file offset, so without the rewind it would start reading
    // at the end of its input.
    lseek(in_fd, 0, SEEK_SET);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        // The limit is set in the child alone and survives the exec, so the test process keeps its
        // own.
        const rlimit limit{static_cast<rlim_t>(address_bytes), static_cast<rlim_t>(address_bytes)};
        if (address_bytes > 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        exec_program(program, args);
    }
    int status = 0;
    LimitedResult r;
    rusage usage{};
    // With WNOHANG, wait4 gives 0 while the child runs. The call that reaps it also fills status
    // and usage, so no second wait follows on this path.
    if (timeout > 0 && !eventually(timeout, [&] { return wait4(pid, &status, WNOHANG, &usage) != 0; })) {
        r.timed_out = true;
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    } else if (timeout <= 0) {
        wait4(pid, &status, 0, &usage);
    }
    r.peak_kib = usage.ru_maxrss;
    close(out_fd);
    close(err_fd);
    close(in_fd);
    // A child ended by a signal, the SIGKILL above included, has no exit status and gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_all(out_name);
    r.err = read_all(err_name);
    unlink(out_name);
    unlink(err_name);
    unlink(in_name);
    return r;
}

}  // namespace

RunResult run_program(const std::string &program, const std::vector<std::string> &args, const std::string &input,
                      const std::string &dir) {
    // A timeout of 0 waits without a deadline. The returned LimitedResult is cut down to its
    // RunResult part.
    return run_with(program, args, input, dir, 0.0);
}

TimedResult run_tool_within(double seconds, const std::vector<std::string> &args, const std::string &dir) {
    return run_with(KORVATEL_TOOL, args, "", dir, seconds);
}

LimitedResult run_tool_limited(long long address_bytes, double seconds, const std::vector<std::string> &args) {
    return run_with(KORVATEL_TOOL, args, "", "", seconds, address_bytes);
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order, so sorting makes lists comparable between runs.
    std::sort(names.begin(), names.end());
    return names;
}

void ToolTest::SetUp() {
    char name[] = "/tmp/korvatel-test.XXXXXX";
    // mkdtemp writes the chosen name over the X's, hence the local array and the copy into dir_
    // only afterwards.
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    ASSERT_EQ(mkdir(tmp().c_str(), 0700), 0);
    // The value is copied before setenv below, which may invalidate the pointer from getenv. The
    // flag tells an unset variable from one set to nothing.
    if (const char *t = std::getenv("TMPDIR")) {
        had_tmpdir_ = true;
        saved_tmpdir_ = t;
    }
    setenv("TMPDIR", tmp().c_str(), 1);
}

void ToolTest::TearDown() {
    if (had_tmpdir_)
        setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    else
        unsetenv("TMPDIR");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string ToolTest::write(const std::string &name, const std::string &text) const {
    std::string p = path(name);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // program is given the path.
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

std::string ToolTest::shared_model(const std::string &file, const std::string &name) const {
    const std::string text = shared_model_text(file);
    if (text.empty()) ADD_FAILURE() << "cannot read " << shared_model_path(file);
    return write(name.empty() ? file : name, text);
}

std::string read_all(const std::string &path) {
    // A file that cannot be opened reads as an empty string, just like an empty one.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string example(const std::string &name) { return std::string(KORVATEL_SOURCE_DIR) + "/examples/" + name; }

bool read_png(const std::string &path, Picture *picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format must be set before PNG_IMAGE_SIZE, which computes from it: 40x30 in RGB takes
    // 3600 bytes. The row stride of 0 below means rows without padding, as Picture::at expects.
    image.format = PNG_FORMAT_RGB;
    picture->width = static_cast<int>(image.width);
    picture->height = static_cast<int>(image.height);
    picture->rgb.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

Started::~Started() {
    // Once waited for, the pid may belong to another process, so nothing may be signalled.
    if (reaped) return;
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

Started start_tool(const std::vector<std::string> &args, const std::string &dir, const std::string &err_file, int input,
                   int output, const std::vector<std::pair<std::string, std::string>> &extra) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Parent and child both set the group, so it exists whichever runs first. Otherwise a kill
        // of -pid could come before the group does.
        setpgid(0, 0);
        const int in = input >= 0 ? input : open("/dev/null", O_RDONLY);
        // Opened before chdir, so a relative err_file is taken from the test's directory, not from
        // dir.
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int out = output >= 0 ? output : open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (const auto &[name, value] : extra) setenv(name.c_str(), value.c_str(), 1);
        exec_program(KORVATEL_TOOL, args);
    }
    setpgid(pid, pid);
    // The result is built directly in the caller's object. No temporary Started is destroyed here,
    // which would kill the run just begun.
    return {pid, err_file};
}

int reap(Started *run, double seconds) {
    int status = 0;
    if (!eventually(seconds, [&] { return waitpid(run->pid, &status, WNOHANG) == run->pid; })) {
        kill(-run->pid, SIGKILL);
        waitpid(run->pid, &status, 0);
        ADD_FAILURE() << "the run did not end within " << seconds << " s";
    }
    // Keeps the destructor from signalling or waiting for this pid again.
    run->reaped = true;
    return status;
}
