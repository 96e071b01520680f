// 3MF and binary glTF from korvatel mesh and korvatel merge: each file
// read back by its own library holds the mesh of the same run written as
// PLY (its vertices and triangles), the 3MF one closed object in its unit,
// and the tiles of a run merge into one run's bytes.
#include "mesh/mesh_3mf.h"
#include "mesh/mesh_gltf.h"
#include "mesh/topology.h"
#include "support/tool_run.h"

namespace {

// Writes one mesh in several formats through the tool and holds the files against one another. The
// first test takes PLY as the reference and loads all three formats into Mesh, so that triangles
// and positions compare index by index. The second looks at no geometry: it compares the bytes of
// a whole run with those merged from three tiles. Both keep a base argument list unchanged and
// append to a copy, so runs differ only in what is appended.
class FormatsTest : public ToolTest {};

// The PLY of a run as the mesh room holds meshes.
Mesh ply_mesh(const std::string &path) {
    // A fatal assertion needs a function returning void, so a failed read is recorded here and the
    // caller goes on with whatever was loaded.
    TriMesh t;
    EXPECT_TRUE(read_ply(path, &t)) << path;
    Mesh m;
    m.positions.assign(t.positions.begin(), t.positions.end());
    m.triangles.assign(t.triangles.begin(), t.triangles.end());
    return m;
}

TEST_F(FormatsTest, TheGearIsOneClosedObjectInMillimetresAndTheSameInGltf) {
    for (const char *mesher : {"dual", "tetra"}) {
        const std::vector<std::string> run = {"mesh",     example("gear.kv"),
                                              "gear",     "--param",
                                              "teeth=18", "-b",
                                              "auto",     "-r",
                                              "48",       "--mesher",
                                              mesher,     "-q"};
        // Three separate runs, so the comparisons below also need the mesher to number vertices
        // and triangles the same way each time.
        for (const char *out : {"gear.3mf", "gear.glb", "gear.ply"}) {
            std::vector<std::string> args = run;
            args.insert(args.end(), {"-o", path(out)});
            RunResult r = run_tool(args);
            ASSERT_EQ(r.status, 0) << mesher << " " << out << "\n" << r.err;
        }
        const Mesh ply = ply_mesh(path("gear.ply"));
        Read3mf threemf;
        std::string why;
        ASSERT_TRUE(mesh_read_3mf(read_all(path("gear.3mf")), &threemf, &why)) << why;
        EXPECT_EQ(threemf.objects, 1) << mesher;
        EXPECT_EQ(threemf.build_items, 1) << mesher;
        EXPECT_EQ(threemf.unit, MESH_MILLIMETRE) << mesher;
        EXPECT_TRUE(threemf.oriented_manifold) << mesher;
        EXPECT_EQ(mesh_check(threemf.mesh).fault, MESH_SOUND) << mesher;
        EXPECT_EQ(threemf.mesh.triangles, ply.triangles) << mesher;
        // Has to hold before the loop, which indexes both arrays by the size of the PLY one.
        ASSERT_EQ(threemf.mesh.positions.size(), ply.positions.size()) << mesher;
        // The 3MF file keeps coordinates as decimal text, hence a tolerance here where the glTF
        // positions must match exactly.
        for (size_t i = 0; i < ply.positions.size(); i++)
            ASSERT_NEAR(threemf.mesh.positions[i], ply.positions[i], 1e-6) << mesher << " at " << i;
        Mesh glb;
        ASSERT_TRUE(mesh_read_glb(read_all(path("gear.glb")), &glb, &why)) << why;
        EXPECT_EQ(glb.triangles, ply.triangles) << mesher;
        EXPECT_EQ(glb.positions, ply.positions) << mesher;  // both single precision
    }
}

TEST_F(FormatsTest, TilesMergeIntoOneRunsBytesAndTheUnitIsAskedOfMerge) {
    const std::vector<std::string> run = {"mesh", "--test-field", "torus", "-b", "-1.1,-1.1,-0.4,1.1,1.1,0.4",
                                          "-r",   "24",           "-q"};
    // The unit is given to the whole run and again to the merge; the tiles are made without it.
    for (const std::vector<std::string> &tail :
         {std::vector<std::string>{"-o", path("whole.3mf"), "--unit", "inch"}, {"-o", path("whole.glb")}}) {
        std::vector<std::string> args = run;
        args.insert(args.end(), tail.begin(), tail.end());
        ASSERT_EQ(run_tool(args).status, 0) << tail[1];
    }
    std::vector<std::string> merge = {"merge"};
    for (const char *tile : {"1/3", "2/3", "3/3"}) {
        // The first character of the fraction names the file, so 2/3 becomes t2.kvtile; this works
        // for single digits only.
        const std::string name = path(std::string("t") + tile[0] + ".kvtile");
        std::vector<std::string> args = run;
        args.insert(args.end(), {"--tile", tile, "-o", name});
        ASSERT_EQ(run_tool(args).status, 0) << tile;
        merge.push_back(name);
    }
    for (const std::vector<std::string> &tail :
         {std::vector<std::string>{"-o", path("merged.3mf"), "--unit", "inch"}, {"-o", path("merged.glb")}}) {
        // The merge is given no box or resolution, so what it needs of the grid has to come from
        // the tiles.
        std::vector<std::string> args = merge;
        args.insert(args.end(), tail.begin(), tail.end());
        RunResult r = run_tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Equal bytes also require writers that store nothing that varies between runs, such as the
    // time of writing.
    EXPECT_EQ(read_all(path("merged.3mf")), read_all(path("whole.3mf")));
    EXPECT_EQ(read_all(path("merged.glb")), read_all(path("whole.glb")));
    // A unit only a 3MF file names.
    std::vector<std::string> args = run;
    // STL has no place for a unit, so the request is refused with status 2, not the 1 of a failing
    // model.
    args.insert(args.end(), {"-o", path("u.stl"), "--unit", "cm"});
    RunResult r = run_tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--unit is the unit a 3MF file names"), std::string::npos) << r.err;
}

}  // namespace
