// Where -o writes: a regular file or a new path replaced whole, a link
// followed and kept, a FIFO or a device written to and never replaced,
// standard output with -o -, and the paths refused before any work (an
// input of the run, a directory, a missing folder). Write errors, like
// every failure of the system, exit 2 with the system's reason and leave
// nothing behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/tool_run.h"

namespace {

// Runs the command-line tool on small models and judges it by what shows outside: its exit status,
// its standard error, and the bytes, modes and file types found on disk afterwards. Expected
// meshes are not stored; a run to a plain file supplies them, and the same options with another
// kind of output must give the same bytes. Tests of refusals and full devices instead look for
// part of the message and check that the inputs or device nodes are unchanged. Many tests end by
// listing a folder, so a temporary left there fails them even when the output is right.
class OutputTest : public ToolTest {};

// The three lowest coordinates, then the three highest.
const char BOX[] = "-1.2,-1.2,-1.2,1.2,1.2,1.2";

// The output path stays the last argument, since the failure messages of the device test print
// args.back() to tell its cases apart.
std::vector<std::string> mesh_args(const std::string &model, const std::string &out) {
    return {"mesh", model, "ball", "-b", BOX, "-r", "20", "-j", "2", "-q", "-o", out};
}

// lstat looks at the link itself where stat would report what it leads to, so a link replaced by a
// regular file gives false here. A missing path gives false too.
bool is_link(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Files beside the outputs that are not the test's own: temporaries left.
std::vector<std::string> leftovers(const std::string &dir) {
    std::vector<std::string> found;
    // The marker may stand anywhere in the name, so a temporary is found whatever comes before or
    // after it.
    for (const std::string &name : entries(dir))
        if (name.find(".korvatel-tmp.") != std::string::npos) found.push_back(name);
    return found;
}

TEST_F(OutputTest, FilesAndLinksAreReplacedWholeAndLinksKept) {
    const std::string model = shared_model("shapes.kv", "m.kv");
    RunResult reference = run_tool(mesh_args(model, path("reference.stl")));
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string expected = read_all(path("reference.stl"));
    // A binary STL is an 80-byte header and a 4-byte triangle count, then the triangles, so more
    // than 84 bytes means the reference is not an empty mesh. Without this check, empty outputs
    // could agree with each other.
    ASSERT_GT(expected.size(), 84u);

    write("old.stl", "an older mesh");
    // A mode that a newly created file would not usually get (0644 under the common umask, 0600
    // from mkstemp), so the check at the end can tell a kept mode from a default one.
    chmod(path("old.stl").c_str(), 0640);
    write("target.stl", "what the link leads to");
    // Link texts are relative and resolve against the folder that holds the link, not the working
    // directory of the run. chain.stl needs two steps to reach target.stl, and dangling.stl names
    // a file that does not exist yet and must be created by the run.
    symlink("target.stl", path("link.stl").c_str());
    symlink("link.stl", path("chain.stl").c_str());
    symlink("made-by-link.stl", path("dangling.stl").c_str());
    mkdir(path("sub").c_str(), 0700);
    write("sub/deep.stl", "in a folder");
    symlink("sub/deep.stl", path("into-folder.stl").c_str());
    const struct {
        const char *output;   // -o
        const char *written;  // the file that must hold the mesh
    } cases[] = {
        {"new.stl", "new.stl"},
        {"old.stl", "old.stl"},
        {"link.stl", "target.stl"},
        {"chain.stl", "target.stl"},
        {"dangling.stl", "made-by-link.stl"},
        {"into-folder.stl", "sub/deep.stl"},
    };
    for (const auto &c : cases) {
        RunResult r = run_tool(mesh_args(model, path(c.output)));
        EXPECT_EQ(r.status, 0) << c.output << ": " << r.err;
        EXPECT_EQ(read_all(path(c.written)), expected) << c.output;
        // For new.stl and old.stl the two names are equal and there is no link to look at.
        if (std::string(c.output) != c.written) {
            EXPECT_TRUE(is_link(path(c.output))) << c.output << ": the link is kept";
        }
    }
    struct stat st;
    ASSERT_EQ(stat(path("old.stl").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "a replaced file keeps its mode";
    EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
    // The output through into-folder.stl lands in sub, so a temporary could have been left there
    // as well as beside the link.
    EXPECT_EQ(leftovers(path("sub")), std::vector<std::string>{});
}

TEST_F(OutputTest, ANameAtTheFileNameLimitIsWritten) {
    const std::string model = shared_model("shapes.kv", "m.kv");
    // A temporary named by adding the 14 bytes of ".korvatel-tmp." to this name would have 268
    // bytes and could not be created, so the tool cannot simply extend the output's name.
    const std::string name = std::string(250, 'n') + ".stl";  // 254 bytes, the limit is 255
    RunResult r = run_tool(mesh_args(model, path(name)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(read_all(path(name)).size(), 84u);
    EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
}

TEST_F(OutputTest, AFifoIsWrittenToAndStaysAFifo) {
    const std::string model = shared_model("shapes.kv", "m.kv");
    RunResult reference = run_tool(mesh_args(model, path("reference.stl")));
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string fifo = path("pipe.stl");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO for writing normally waits until a reader has it open, and a mesh may exceed
    // what the pipe buffers, so the reading has to go on beside the run. got belongs to the thread
    // until join() returns.
    std::thread reader([&] { got = read_all(fifo); });
    RunResult r = run_tool(mesh_args(model, fifo));
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, read_all(path("reference.stl")));
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
}

// Devices are written to, never replaced: as root a replaced /dev/full
// would be a regular file in /dev until the next boot. A full device is
// an error of the system in every command, with its reason.
TEST_F(OutputTest, DevicesAreWrittenToNeverReplaced) {
    const std::string model = shared_model("shapes.kv", "m.kv");
    // The links give the device names with the extensions of a mesh and a picture, and check that
    // a device reached through a link is treated like one named directly.
    symlink("/dev/full", path("full.stl").c_str());
    symlink("/dev/full", path("full.png").c_str());
    const std::string tile = path("t.kvtile");
    // Tile 1/1 is the whole grid in one file. It has to be good, or the merge below would fail for
    // a reason other than the full device.
    ASSERT_EQ(run_tool({"mesh", model, "ball", "-b", BOX, "-r", "8", "-j", "2", "--tile", "1/1", "-q", "-o", tile})
                  .status,
              0);
    // The system's text for ENOSPC, the error that every write to /dev/full returns.
    const std::string full = "No space left on device";
    const struct {
        std::vector<std::string> args;
        const char *device;
        int status;
        std::string message;
    } cases[] = {
        {mesh_args(model, "/dev/full"), "/dev/full", 2, "korvatel: cannot write /dev/full: " + full + "\n"},
        {mesh_args(model, path("full.stl")), "/dev/full", 2, "cannot write " + path("full.stl") + ": " + full},
        {{"render", model, "ball", "-b", BOX, "-s", "16x16", "-q", "-o", path("full.png")}, "/dev/full", 2, full},
        {{"merge", tile, "-q", "--format", "stl", "-o", "/dev/full"}, "/dev/full", 2, full},
        {mesh_args(model, "/dev/null"), "/dev/null", 0, ""},
    };
    for (const auto &c : cases) {
        // The node is recorded before each run because its type alone would not show a swap: a
        // device node made anew under the same name could have the same type and device number,
        // but would be another inode.
        struct stat before, after;
        ASSERT_EQ(lstat(c.device, &before), 0) << c.device;
        ASSERT_TRUE(S_ISCHR(before.st_mode)) << c.device;
        RunResult r = run_tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << " " << c.args.back() << ": " << r.err;
        ASSERT_EQ(lstat(c.device, &after), 0) << c.device;
        EXPECT_TRUE(S_ISCHR(after.st_mode)) << c.device << " is still a device";
        EXPECT_EQ(after.st_rdev, before.st_rdev) << c.device;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.device;
    }
    EXPECT_TRUE(is_link(path("full.stl")));
    // A temporary made beside the target of a link would be in /dev, not in the test's folder.
    EXPECT_EQ(leftovers("/dev"), std::vector<std::string>{});
    EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
}

TEST_F(OutputTest, AFullStandardOutputIsAnErrorOfEveryCommand) {
    const std::string model = shared_model("shapes.kv", "m.kv");
    const std::string tool = KORVATEL_TOOL;
    // The third command is a whole pipeline that already names the tool; the others are only its
    // arguments. The doubled backslashes reach the shell's printf as \n, which gives eval two
    // points on standard input.
    const std::vector<std::string> commands = {
        "check " + model,
        "eval " + model + " ball --at 0,0,0",
        "printf '0 0 0\\n0 0 1\\n' | " + tool + " eval " + model + " ball",
        "mesh " + model + " ball -b " + BOX + " -r 8 -j 2 -q -o -",
        "render " + model + " ball -b " + BOX + " -s 8x8 -j 2 -q -o -",
    };
    for (const std::string &command : commands) {
        // rfind with position 0 matches only at the start, so the tool's path is put before every
        // command but the pipeline.
        const std::string line = command.rfind("printf", 0) == 0 ? command : tool + " " + command;
        // In the pipeline the redirection belongs to its last command, so the tool and not printf
        // meets the full device, and the shell's exit status is the tool's.
        RunResult r = run_program("sh", {"-c", line + " > /dev/full"});
        EXPECT_EQ(r.status, 2) << command << ": " << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << command << ": " << r.err;
    }
}

TEST_F(OutputTest, MemoryThatCannotBeHadIsNoFailureOfTheModel) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address space limit";
#endif
    // The grid of -r 1024 needs 4 GiB of samples; the address space is cut
    // to 1 GiB: the run says so before it maps them.
    const std::string line = "ulimit -v 1048576; exec " + std::string(KORVATEL_TOOL) +
                             " mesh --test-field sphere -b -1,-1,-1,1,1,1 -r 1024 -q -o " + path("big.stl");
    RunResult r = run_program("sh", {"-c", line});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("more than the 1.0 GiB that ulimit -v lets a process map (the grid's samples 4.0 GiB"),
              std::string::npos)
        << r.err;
    // Neither big.stl nor a temporary may exist, only the tmp entry.
    EXPECT_EQ(entries(dir_), std::vector<std::string>{"tmp"});
}

TEST_F(OutputTest, StandardOutputHoldsTheBytesOfTheFile) {
    const std::string model = shared_model("shapes.kv", "m.kv");
    const std::vector<std::string> mesh = {"mesh", model, "ball", "-b", BOX, "-r", "20", "-j", "2", "-q"};
    const std::vector<std::string> render = {"render", model, "ball", "-b", BOX, "-s", "40x30", "-j", "2", "-q"};
    // The first list is taken by value, so mesh and render stay unchanged for the next row.
    auto with = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // to_file ends in a bare -o and the loop adds the path. A file's format follows from its
    // extension, while standard output has none: the first row shows that STL is the default
    // there, and the PLY row that --format ignores case.
    const struct {
        std::vector<std::string> to_file, to_stdout;
        const char *file;
    } cases[] = {
        {with(mesh, {"-o"}), with(mesh, {"-o", "-"}), "m.stl"},
        {with(mesh, {"-o"}), with(mesh, {"--format", "obj", "-o", "-"}), "m.obj"},
        {with(mesh, {"-o"}), with(mesh, {"--format", "PLY", "-o", "-"}), "m.ply"},
        {with(mesh, {"-o"}), with(mesh, {"-o", "/dev/stdout"}), "n.stl"},
        {with(render, {"-o"}), with(render, {"-o", "-"}), "m.png"},
        {with(mesh, {"--tile", "1/2", "-o"}), with(mesh, {"--tile", "1/2", "-o", "-"}), "m.kvtile"},
    };
    for (const auto &c : cases) {
        RunResult file = run_tool(with(c.to_file, {path(c.file)}));
        ASSERT_EQ(file.status, 0) << c.file << ": " << file.err;
        RunResult out = run_tool(c.to_stdout);
        EXPECT_EQ(out.status, 0) << c.file << ": " << out.err;
        // Guards against two empty outputs passing as equal.
        EXPECT_GT(out.out.size(), 50u) << c.file;
        EXPECT_TRUE(out.out == read_all(path(c.file))) << c.file << ": the bytes differ";
    }
    struct stat st;
    // The dash could have been taken for a file name in the test's folder or in the test's own
    // working directory, so both are checked.
    EXPECT_NE(lstat(path("-").c_str(), &st), 0) << "no file named -";
    EXPECT_NE(lstat("-", &st), 0) << "no file named -";
    // Merged tiles go to standard output too.
    const std::string t1 = path("t1.kvtile"), t2 = path("t2.kvtile");
    // These tiles share the grid options of m.ply from the loop above, so their merge must give
    // that file's bytes.
    ASSERT_EQ(run_tool(with(mesh, {"--tile", "1/2", "-o", t1})).status, 0);
    ASSERT_EQ(run_tool(with(mesh, {"--tile", "2/2", "-o", t2})).status, 0);
    RunResult merged = run_tool({"merge", t1, t2, "--format", "ply", "-o", "-", "-q"});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(merged.out == read_all(path("m.ply")));
}

TEST_F(OutputTest, AnInputOfTheRunIsNeverTheOutput) {
    const std::string model = shared_model("shapes.kv", "m.kv");
    const std::string library = write("lib.kv", "unused(x[3], a[0]) {\n  unused = 1;\n}\n");
    // A hard link has no target to resolve: both names are equal entries for one inode, so
    // comparing resolved paths would not find the match.
    ASSERT_EQ(link(model.c_str(), path("hard.stl").c_str()), 0);
    symlink("m.kv", path("soft.stl").c_str());
    symlink("lib.kv", path("lib.stl").c_str());
    symlink("m.kv", path("soft.png").c_str());
    const struct {
        std::vector<std::string> args;
        const char *what;
    } cases[] = {
        {{"mesh", model, "ball", "-b", BOX, "--format", "stl", "-o", model}, "the model itself"},
        {{"mesh", model, "ball", "-b", BOX, "-o", path("hard.stl")}, "a hard link to the model"},
        {{"mesh", model, "ball", "-b", BOX, "-o", path("soft.stl")}, "a symbolic link to the model"},
        {{"mesh", "./m.kv", "ball", "-b", BOX, "--format", "obj", "-o", "m.kv"}, "the model by another name"},
        {{"mesh", model, "ball", "-l", library, "-b", BOX, "-o", path("lib.stl")}, "the library"},
        {{"render", model, "ball", "-b", BOX, "-o", path("soft.png")}, "render onto the model"},
        {{"mesh", "--spec", "kv_program=m.kv kv_object=ball x=1 y=2 z=3", "-b", BOX, "-o", path("hard.stl")},
         "a line's model"},
    };
    for (const auto &c : cases) {
        // Running in dir_ makes the relative names m.kv and ./m.kv, and the one inside --spec,
        // lead to the model of this test.
        RunResult r = run_tool(c.args, "", dir_);
        EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("is the same file as the input"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(read_all(model), shared_model_text("shapes.kv")) << c.what;
        EXPECT_TRUE(is_link(path("soft.stl")));
    }
    // A tile is an input of merge.
    const std::string tile = path("t.kvtile");
    ASSERT_EQ(run_tool({"mesh", "--test-field", "sphere", "-b", BOX, "-r", "8", "-j", "2", "--tile", "1/1", "-o", tile,
                        "-q"})
                  .status,
              0);
    symlink("t.kvtile", path("t.stl").c_str());
    // Read before the merge, since a merge that wrote through the link would change the tile
    // itself.
    const std::string bytes = read_all(tile);
    RunResult merge = run_tool({"merge", tile, "-o", path("t.stl")});
    EXPECT_EQ(merge.status, 2) << merge.err;
    EXPECT_EQ(read_all(tile), bytes);
}

TEST_F(OutputTest, PathsThatCannotBeWrittenAreRefusedBeforeAnyWork) {
    const std::string model = shared_model("slow.kv");
    mkdir(path("x.stl").c_str(), 0700);
    // A regular file in the place of a folder gives ENOTDIR, a different error from the ENOENT of
    // a folder that is missing.
    write("plain", "a file, not a folder");
    const struct {
        std::string output;
        const char *message;
    } cases[] = {
        {path("x.stl"), ": Is a directory"},
        {path("no/such/folder/x.stl"), ": No such file or directory"},
        {path("plain/x.stl"), ": Not a directory"},
        {model, "is the same file as the input"},
    };
    // The model's work never ends: a run that got past the check of its
    // output would only end when it is killed.
    for (const auto &c : cases) {
        TimedResult r = run_tool_within(60.0, {"mesh", model, "slow", "-p", "1e18", "-b", BOX, "-r", "64", "-j", "2",
                                               "--format", "stl", "-o", c.output});
        // The time limit turns a missed check into a failure of this case instead of a test that
        // hangs.
        EXPECT_FALSE(r.timed_out) << c.output << ": not refused before the work";
        EXPECT_EQ(r.status, 2) << c.output << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.output << ": " << r.err;
    }
    struct stat st;
    ASSERT_EQ(stat(path("x.stl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(read_all(model), shared_model_text("slow.kv"));
    EXPECT_EQ(entries(tmp()), std::vector<std::string>{}) << "no working directory left";
}

TEST_F(OutputTest, FormatMustAgreeWithTheOutput) {
    const std::string model = shared_model("shapes.kv", "m.kv");
    // A known extension must agree with --format whatever its case, as a.OBJ shows; an unknown one
    // such as .mesh leaves the choice to --format. Standard output has no extension, but a mesh
    // still cannot be a png, and a tile takes no mesh format.
    const struct {
        std::vector<std::string> extra;
        int status;
    } cases[] = {
        {{"--format", "ply", "-o", path("a.stl")}, 2},  // the extension says otherwise
        {{"--format", "png", "-o", "-"}, 2},
        {{"--format", "stl", "-o", path("a.mesh")}, 0},  // an extension of no mesh format
        {{"--format", "obj", "-o", path("a.OBJ")}, 0},
        {{"--tile", "1/2", "--format", "obj", "-o", path("a.kvtile")}, 2},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"mesh", model, "ball", "-b", BOX, "-r", "8", "-j", "2", "-q"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = run_tool(args);
        EXPECT_EQ(r.status, c.status) << c.extra[1] << " " << c.extra.back() << ": " << r.err;
    }
    TriMesh mesh;
    // Reading the files back shows that the accepted runs wrote the format asked for: for a.mesh
    // the name says nothing, so only --format can have made it STL.
    EXPECT_TRUE(read_stl(path("a.mesh"), &mesh));
    EXPECT_TRUE(read_obj(path("a.OBJ"), &mesh));
}

}  // namespace
