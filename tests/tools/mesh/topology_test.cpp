// The check of a mesh put together from parts: small meshes, each sound
// or broken in one way, and the fault it finds with the vertices it names.
#include <gtest/gtest.h>

#include <vector>

#include "mesh/topology.h"

namespace {

// A tetrahedron of vertices 0..3, counter-clockwise seen from outside.
const std::vector<int32_t> TETRAHEDRON = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};

// The tetrahedron's triangles with every vertex number moved by `by`.
std::vector<int32_t> moved(const std::vector<int32_t> &triangles, int32_t by) {
    std::vector<int32_t> out = triangles;
    for (int32_t &v : out) v += by;
    return out;
}

std::vector<int32_t> joined(std::vector<int32_t> a, const std::vector<int32_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Mesh mesh_of(int32_t vertices, const std::vector<int32_t> &triangles) {
    Mesh m;
    m.positions.assign(3 * static_cast<size_t>(vertices), 0.0);  // the check is of topology alone
    m.triangles = triangles;
    return m;
}

TEST(MeshCheck, FindsTheFaultAndTheVerticesWhereItIs) {
    // An octahedron: six vertices, eight faces.
    const std::vector<int32_t> octahedron = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    std::vector<int32_t> flipped = TETRAHEDRON;
    std::swap(flipped[1], flipped[2]);
    const struct {
        const char *what;
        Mesh mesh;
        MeshFault fault;
        int32_t a, b;
    } cases[] = {
        {"a tetrahedron", mesh_of(4, TETRAHEDRON), MESH_SOUND, -1, -1},
        {"an octahedron", mesh_of(6, octahedron), MESH_SOUND, -1, -1},
        {"two tetrahedra apart", mesh_of(8, joined(TETRAHEDRON, moved(TETRAHEDRON, 4))), MESH_SOUND, -1, -1},
        {"no triangles, no vertices", mesh_of(0, {}), MESH_SOUND, -1, -1},
        {"a face missing", mesh_of(4, std::vector<int32_t>(TETRAHEDRON.begin(), TETRAHEDRON.end() - 3)), MESH_OPEN_EDGE,
         1, 2},
        {"a face flipped", mesh_of(4, flipped), MESH_EDGE_SAME_WAY, 0, 1},
        {"a face twice", mesh_of(4, joined(TETRAHEDRON, {0, 2, 1})), MESH_CROWDED_EDGE, 0, 1},
        // Two tetrahedra sharing their edge 0-1: four triangles at it.
        {"two tetrahedra on one edge", mesh_of(6, joined(TETRAHEDRON, {0, 4, 1, 0, 1, 5, 0, 5, 4, 1, 4, 5})),
         MESH_CROWDED_EDGE, 0, 1},
        // Two tetrahedra sharing vertex 0 alone: two fans around it.
        {"two tetrahedra on one vertex", mesh_of(7, joined(TETRAHEDRON, {0, 5, 4, 0, 4, 6, 0, 6, 5, 4, 5, 6})),
         MESH_PINCHED_VERTEX, 0, -1},
        {"a vertex no triangle uses", mesh_of(5, TETRAHEDRON), MESH_LONE_VERTEX, 4, -1},
        {"a triangle repeating a vertex", mesh_of(4, joined(TETRAHEDRON, {3, 1, 3})), MESH_REPEATED_VERTEX, 3, -1},
        {"a vertex the mesh does not have", mesh_of(4, joined(TETRAHEDRON, {0, 1, 4})), MESH_VERTEX_NUMBER, -1, -1},
        {"a negative vertex number", mesh_of(4, joined(TETRAHEDRON, {0, 1, -1})), MESH_VERTEX_NUMBER, -1, -1},
    };
    for (const auto &c : cases) {
        const MeshCheck found = mesh_check(c.mesh);
        EXPECT_EQ(found.fault, c.fault) << c.what;
        EXPECT_EQ(found.a, c.a) << c.what;
        EXPECT_EQ(found.b, c.b) << c.what;
    }
}

}  // namespace
