// Mesh files of an empty mesh (a model that fails at every point, or
// bounds that miss the solid): a complete file in every format, with its
// header and nothing else; the counts of vertices and triangles no mesh
// file can number, refused before anything is written; and the 3MF and
// glTF files read back by their own libraries as the mesh written.
#include "mesh/mesh_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "mesh/mesh_3mf.h"
#include "mesh/mesh_gltf.h"
#include "mesh/topology.h"

namespace {

std::string written(const Mesh &mesh, MeshFormat format, int *ok) {
    FILE *file = std::tmpfile();
    *ok = mesh_write(file, mesh, format);
    std::fflush(file);
    std::string bytes;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(file);
    return bytes;
}

TEST(MeshFile, AnEmptyMeshIsAFileWithItsHeaderAlone) {
    const struct {
        MeshFormat format;
        size_t size;       // 0: any
        std::string ends;  // the file's last bytes
    } cases[] = {
        {MESH_STL, 84, std::string(4, '\0')},  // 80 bytes of header, no triangles
        {MESH_OBJ, 0, "# korvatel mesh\n"},
        {MESH_PLY, 0,
         "element vertex 0\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 0\nproperty list uchar int vertex_indices\nend_header\n"},
        {MESH_PLY_DOUBLE, 0,
         "element vertex 0\nproperty double x\nproperty double y\nproperty double z\n"
         "element face 0\nproperty list uchar int vertex_indices\nend_header\n"},
        {MESH_OBJ_DOUBLE, 0, "# korvatel mesh\n"},
        {MESH_3MF, 0, ""},
        {MESH_GLB, 0, ""},
    };
    for (const auto &c : cases) {
        int ok = 0;
        const std::string bytes = written(Mesh{}, c.format, &ok);
        EXPECT_EQ(ok, 1) << c.format;
        if (c.size) {
            EXPECT_EQ(bytes.size(), c.size) << c.format;
        }
        ASSERT_GE(bytes.size(), c.ends.size()) << c.format;
        EXPECT_EQ(bytes.substr(bytes.size() - c.ends.size()), c.ends) << c.format;
    }
}

// A tetrahedron of coordinates no float holds: the single formats keep
// the nearest floats, the double ones every bit, and the PLY reader gives
// back what each PLY holds.
TEST(MeshFile, TheDoubleFormatsKeepEveryBitAndTheSingleOnesTheNearestFloat) {
    Mesh mesh;
    mesh.positions = {1000000.1, 0.1, 1e-40, 1000000.3, 0.1, 0.0, 1000000.1, 0.3, 0.0, 1000000.1, 0.1, 0.2};
    mesh.triangles = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    for (MeshFormat format : {MESH_PLY, MESH_PLY_DOUBLE}) {
        int ok = 0;
        Mesh back;
        std::string why;
        ASSERT_TRUE(mesh_read_ply(written(mesh, format, &ok), &back, &why)) << why;
        EXPECT_EQ(back.triangles, mesh.triangles);
        for (size_t i = 0; i < mesh.positions.size(); i++) {
            const double expected = MESH_FORMATS[format].precision == PRECISION_DOUBLE
                                        ? mesh.positions[i]
                                        : static_cast<double>(static_cast<float>(mesh.positions[i]));
            EXPECT_EQ(back.positions[i], expected) << MESH_FORMATS[format].name << " coordinate " << i;
        }
    }
    int ok = 0;
    const std::string obj = written(mesh, MESH_OBJ_DOUBLE, &ok);
    EXPECT_NE(obj.find("v 1000000.1 0.10000000000000001 9.9999999999999993e-41\n"), std::string::npos) << obj;
    EXPECT_NE(written(mesh, MESH_OBJ, &ok).find("v 1000000.12 0.100000001 9.9999461e-41\n"), std::string::npos);
}

// Counts no mesh file can number are refused before any is written.
TEST(MeshFile, MeshFilesNumberWhatTheyCan) {
    std::string why;
    EXPECT_TRUE(mesh_countable(MESH_MOST_VERTICES, MESH_MOST_TRIANGLES, &why));
    EXPECT_FALSE(mesh_countable(MESH_MOST_VERTICES + 1, 0, &why));
    EXPECT_NE(why.find("2147483648 vertices"), std::string::npos) << why;
    EXPECT_FALSE(mesh_countable(0, MESH_MOST_TRIANGLES + 1, &why));
    EXPECT_NE(why.find("STL"), std::string::npos) << why;
}

// A closed, oriented box with a vertex (1/3 of the way) whose coordinate
// no float holds exactly: the files keep single precision.
Mesh box_mesh() {
    Mesh m;
    for (int i = 0; i < 8; i++) {
        m.positions.push_back(i & 1 ? 2.0 : -1.0 / 3.0);
        m.positions.push_back(i & 2 ? 1.5 : 0.0);
        m.positions.push_back(i & 4 ? 0.25 : -0.25);
    }
    m.triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                   2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return m;
}

TEST(MeshFile, ThreeMfAndGltfReadBackAsTheMeshInSinglePrecision) {
    const Mesh box = box_mesh();
    ASSERT_EQ(mesh_check(box).fault, MESH_SOUND);
    Mesh single = box;
    for (double &v : single.positions) v = static_cast<float>(v);
    int ok = 0;
    Read3mf read;
    std::string why;
    const std::string threemf = written(box, MESH_3MF, &ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(mesh_read_3mf(threemf, &read, &why)) << why;
    EXPECT_EQ(read.objects, 1);
    EXPECT_EQ(read.build_items, 1);
    EXPECT_EQ(read.unit, MESH_MILLIMETRE);
    EXPECT_TRUE(read.oriented_manifold);
    EXPECT_EQ(mesh_check(read.mesh).fault, MESH_SOUND);
    EXPECT_EQ(read.mesh.triangles, box.triangles);
    ASSERT_EQ(read.mesh.positions.size(), box.positions.size());
    // lib3mf writes six decimals of the float.
    for (size_t i = 0; i < box.positions.size(); i++) EXPECT_NEAR(read.mesh.positions[i], box.positions[i], 1e-6);
    // The identifiers come from the mesh: the same mesh, the same bytes.
    EXPECT_EQ(written(box, MESH_3MF, &ok), threemf);

    Mesh glb;
    ASSERT_TRUE(mesh_read_glb(written(box, MESH_GLB, &ok), &glb, &why)) << why;
    EXPECT_EQ(glb.triangles, box.triangles);
    EXPECT_EQ(glb.positions, single.positions);
}

TEST(MeshFile, ThreeMfNamesTheUnitItIsGiven) {
    for (MeshUnit unit : {MESH_MICROMETRE, MESH_CENTIMETRE, MESH_INCH, MESH_METRE}) {
        FILE *file = std::tmpfile();
        ASSERT_TRUE(mesh_write(file, box_mesh(), MESH_3MF, unit));
        std::string bytes;
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
        std::fclose(file);
        Read3mf read;
        std::string why;
        ASSERT_TRUE(mesh_read_3mf(bytes, &read, &why)) << why;
        EXPECT_EQ(read.unit, unit);
    }
}

}  // namespace
