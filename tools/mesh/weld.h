// Welding the parts of a mesh that slabs made into the one mesh a single
// run makes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/mesh.h"

enum WeldFaultKind {
    WELD_JOINED,
    WELD_VERTEX_MOVED,       // two tiles give one vertex different positions
    WELD_ORDER_TWICE,        // two tiles hold a triangle of the same order
    WELD_TOO_MANY_VERTICES,  // more than the 2^31 - 1 vertices a mesh holds
};

struct WeldFault {
    WeldFaultKind kind = WELD_JOINED;
    size_t first = 0, second = 0;  // the tiles, by index
    uint64_t key = 0;              // the vertex's identity or the triangle's order
};

// Welds tiles into one mesh: vertices in increasing identity, shared ones
// once, triangles in their order. ids, when given, gets the identity of
// each of the mesh's vertices. 1, or 0 with *fault set.
int weld_tiles(const std::vector<const TileMesh *> &tiles, Mesh *mesh, std::vector<VertexId> *ids, WeldFault *fault);
