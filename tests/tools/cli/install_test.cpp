// cmake --install: the installed korvatel finds the installed plug-in from
// its own place and meshes a model from any directory; its completions
// and man page are installed beside it.
#include <sys/stat.h>

#include <cstdio>

#include "support/tool_run.h"

namespace {

class InstallTest : public ToolTest {};

int exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST_F(InstallTest, InstalledKorvatelMeshesFromAnotherDirectory) {
    const std::string prefix = path("prefix");
    RunResult r = run_program(KORVATEL_CMAKE, {"--install", KORVATEL_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string plugin = prefix + "/" + KORVATEL_INSTALL_LIBDIR + "/libkorvatel.so";
    for (const std::string &file : {prefix + "/" + KORVATEL_INSTALL_BINDIR + "/korvatel", plugin,
                                    prefix + "/" + KORVATEL_INSTALL_INCLUDEDIR + "/korvatel/host.h",
                                    prefix + "/" + KORVATEL_INSTALL_DATADIR + "/bash-completion/completions/korvatel",
                                    prefix + "/" + KORVATEL_INSTALL_DATADIR + "/zsh/site-functions/_korvatel",
                                    prefix + "/" + KORVATEL_INSTALL_MANDIR + "/man1/korvatel.1"})
        EXPECT_TRUE(exists(file)) << file;
    // The installed page is the one the installed program writes.
    RunResult man = run_program(prefix + "/" + KORVATEL_INSTALL_BINDIR + "/korvatel", {"--generate", "man"});
    EXPECT_TRUE(man.out == read_all(prefix + "/" + KORVATEL_INSTALL_MANDIR + "/man1/korvatel.1"));

    // The model by its absolute path, the program run from elsewhere.
    ASSERT_EQ(mkdir(path("models").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0700), 0);
    const std::string model = shared_model("shapes.kv", "models/shapes.kv");
    const std::vector<std::string> mesh = {"mesh",     model, "ball", "-b", "-1.2,-1.2,-1.2,1.2,1.2,1.2",
                                           "-r",       "24",  "-j",   "2",  "-o",
                                           "ball.stl", "-q"};
    const std::string korvatel = prefix + "/" + KORVATEL_INSTALL_BINDIR + "/korvatel";
    r = run_program(korvatel, mesh, "", path("elsewhere"));
    ASSERT_EQ(r.status, 0) << r.err;
    TriMesh ball;
    ASSERT_TRUE(read_stl(path("elsewhere/ball.stl"), &ball));
    const Topology t = topology(ball);
    EXPECT_GT(ball.triangles.size(), 300u);
    EXPECT_EQ(t.edges_not_twice, 0);
    EXPECT_EQ(t.edges_same_direction, 0);
    EXPECT_EQ(t.euler, 2);
    EXPECT_GT(t.volume, 0.0);

    // The program carries the core: it needs no plug-in, and loads one only
    // when --plugin names it.
    const std::string linked = read_all(path("elsewhere/ball.stl"));
    std::vector<std::string> through = mesh;
    through.insert(through.end(), {"--plugin", plugin});
    r = run_program(korvatel, through, "", path("elsewhere"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_all(path("elsewhere/ball.stl")) == linked);
    ASSERT_EQ(std::rename(plugin.c_str(), (plugin + ".away").c_str()), 0);
    r = run_program(korvatel, mesh, "", path("elsewhere"));
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_program(korvatel, through, "", path("elsewhere"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot load the plug-in"), std::string::npos) << r.err;
}

}  // namespace
