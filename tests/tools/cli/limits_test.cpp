// What no input or option may do: hang a run, take the machine's memory,
// abort or leave anything behind. Files that are not regular (a named
// pipe, a device, a directory) or too large are refused before they are
// read, a tile by its fixed header before its body. Each row gives the
// exit status and the message, and the run leaves no output, no
// temporary file and no working directory; the rows under an address
// space limit (as ulimit -v sets it) are skipped in a sanitizer's build,
// whose shadow memory no such limit admits.
#include <sys/stat.h>
#include <unistd.h>

#include "support/tool_run.h"

namespace {

const char BOX[] = "-1.1,-1.1,-1.1,1.1,1.1,1.1";
constexpr long long GIB = 1ll << 30;
// A hang is bounded by this, never awaited: a row passes by its status.
constexpr double HANG = 60.0;

struct Row {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::string says;
    long long address = 0;  // the address space limit, 0 for none
};

class LimitsTest : public ToolTest {
protected:
    // Runs every row: the output of -o exists afterwards only when the row
    // succeeds, and the run leaves no working directory or
    // temporary file.
    void run_rows(const std::vector<Row> &rows) const;
};

void LimitsTest::run_rows(const std::vector<Row> &rows) const {
    for (const Row &row : rows) {
        if (row.address > 0 && SANITIZED_BUILD) continue;
        const LimitedResult r = run_tool_limited(row.address, HANG, row.args);
        EXPECT_FALSE(r.timed_out) << row.what << ": it hung";
        EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << row.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << row.what << "\n" << r.err;
        EXPECT_EQ(entries(tmp()), std::vector<std::string>{}) << row.what << ": a working directory is left";
        for (size_t i = 0; row.status != 0 && i + 1 < row.args.size(); i++) {
            struct stat st;
            if (row.args[i] == "-o")
                EXPECT_NE(stat(row.args[i + 1].c_str(), &st), 0)
                    << row.what << ": " << row.args[i + 1] << " is written";
        }
        for (const std::string &name : entries(path("")))
            EXPECT_EQ(name.find(".korvatel-tmp."), std::string::npos) << row.what << ": " << name << " is left";
    }
}

TEST_F(LimitsTest, InputsThatAreNotRegularFilesOrTooLargeAreRefusedUnread) {
    const std::string model = shared_model("shapes.kv");
    ASSERT_EQ(mkfifo(path("pipe.kv").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", path("zero.kv").c_str()), 0);
    // Sparse: as large as they say, holding nothing on the disk.
    ASSERT_EQ(truncate(write("huge.kv", "").c_str(), (64ll << 20) + 1), 0);
    ASSERT_EQ(truncate(write("zeros.kvtile", "").c_str(), 3 * GIB), 0);
    const std::string stl = path("out.stl");
    const std::vector<Row> rows = {
        {"check of /dev/zero", {"check", "/dev/zero"}, 2, "cannot read /dev/zero: it is a character device", 2 * GIB},
        {"eval of /dev/urandom",
         {"eval", "/dev/urandom", "ball", "--at", "0,0,0"},
         2,
         "cannot read /dev/urandom: it is a character device",
         2 * GIB},
        {"mesh of a link to /dev/zero",
         {"mesh", path("zero.kv"), "ball", "-b", BOX, "-o", stl},
         2,
         "zero.kv: it is a character device",
         2 * GIB},
        {"a library from /dev/zero",
         {"mesh", model, "ball", "-l", "/dev/zero", "-b", BOX, "-o", stl},
         2,
         "cannot read /dev/zero"},
        {"check of a named pipe", {"check", path("pipe.kv")}, 2, "pipe.kv: it is a named pipe"},
        {"render of a named pipe",
         {"render", path("pipe.kv"), "ball", "-b", BOX, "-o", path("out.png")},
         2,
         "pipe.kv: it is a named pipe"},
        {"a directory as the model", {"check", path("")}, 2, "it is a directory"},
        {"a model past 64 MiB",
         {"eval", path("huge.kv"), "ball", "--at", "0,0,0"},
         2,
         "huge.kv: it is 67108865 bytes, more than the 64 MiB"},
        {"merge of a named pipe", {"merge", path("pipe.kv"), "-o", stl}, 2, "pipe.kv: it is a named pipe"},
        {"merge of a device", {"merge", "/dev/zero", "-o", stl}, 2, "/dev/zero: it is a character device"},
        {"merge of 3 GB of zeros",
         {"merge", path("zeros.kvtile"), "-o", stl},
         2,
         "is not a korvatel tile file",
         2 * GIB},
    };
    run_rows(rows);
}

}  // namespace
