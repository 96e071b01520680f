// Mesh files of an empty mesh (a model that fails at every point, or
// bounds that miss the solid): a complete file in every format, with its
// header and nothing else; and the counts of vertices and triangles no
// mesh file can number, refused before anything is written.
#include "mesh/mesh_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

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

// Counts no mesh file can number are refused before any is written.
TEST(MeshFile, MeshFilesNumberWhatTheyCan) {
    std::string why;
    EXPECT_TRUE(mesh_countable(MESH_MOST_VERTICES, MESH_MOST_TRIANGLES, &why));
    EXPECT_FALSE(mesh_countable(MESH_MOST_VERTICES + 1, 0, &why));
    EXPECT_NE(why.find("2147483648 vertices"), std::string::npos) << why;
    EXPECT_FALSE(mesh_countable(0, MESH_MOST_TRIANGLES + 1, &why));
    EXPECT_NE(why.find("STL"), std::string::npos) << why;
}

}  // namespace
