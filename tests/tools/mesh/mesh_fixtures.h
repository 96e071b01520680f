// What the mesh room's tests share: a welded mesh as the topology check
// reads it.
#pragma once
#include "mesh/mesh.h"
#include "support/mesh_check.h"

inline TriMesh tri_mesh(const Mesh &m) {
    TriMesh t;
    for (double v : m.positions) t.positions.push_back(static_cast<float>(v));
    t.triangles.assign(m.triangles.begin(), m.triangles.end());
    return t;
}
