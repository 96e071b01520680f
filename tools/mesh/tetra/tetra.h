// Marching tetrahedra: the sampled grid of f over a box becomes a closed,
// consistently oriented, manifold, indexed triangle mesh of f = 0, solid
// where f > 0.
//
// Each grid cell is split into six tetrahedra around its main diagonal, so
// the face diagonals of neighbouring cells match and a tetrahedron has no
// ambiguous configuration: a surface piece per tetrahedron (a triangle or
// a quad) joins its neighbours' pieces edge to edge. Where the solid
// reaches the box, the faces of the box are cut the same way in two
// dimensions and the inside parts become the caps, sharing their border
// vertices with the surface. Vertices sit on grid edges (axis edges, the
// matching face diagonals and the cell diagonals); the caller places them
// (korvatel mesh by bisection on the function itself). The samples are
// read through their blocks (blocks.h): the cells of blocks proven outside
// or inside hold no surface, and a crossing edge lies in the box of a
// SAMPLED block, so the mesh is the same whichever blocks a proof let go
// unsampled.
//
// Measured against a library's volume-to-mesh on the same grids
// (bench/compare/mesh_compare.cpp): both closed and manifold on spheres,
// tori, cut cylinders and a noise field of a few cells per feature; the
// library gives about a third of the triangles, of better shape (none
// below 10 degrees against about 10% here) and is about as fast, but it
// places its vertices inside cells from the grid values alone, closes the
// mesh half a cell outside the box (4 to 6% too much volume on the noise
// field, whose true volume this method gives exactly), and brings a large
// dependency. Bisection on f puts the vertices on the surface: a sphere's
// volume at resolution 128 is off by 0.008% against 0.03 to 0.05% by
// interpolation.
#pragma once
#include <cstdint>
#include <vector>

#include "mesh/blocks.h"
#include "mesh/crossings.h"
#include "mesh/grid.h"
#include "mesh/mesh.h"
#include "mesh/slab.h"

// The vertices of a slab's part of the mesh, numbered: the crossings in
// key order, then the cap vertices (the grid points on the faces of the
// box, within the slab, that are inside) by grid index.
struct MeshVertices {
    const SampleBlocks *s;
    const Crossings *crossings;
    const double *crossing;     // the placed crossing vertices, 3 per key
    std::vector<int64_t> caps;  // grid indices, increasing
};
// Lists the cap vertices.
void find_cap_vertices(const SampleBlocks &s, const ParallelFor &parallel, std::vector<int64_t> *caps);
inline int64_t mesh_vertex_count(const MeshVertices &m) {
    return static_cast<int64_t>(m.crossings->keys.size() + m.caps.size());
}
void mesh_vertex_position(const MeshVertices &m, int64_t v, double p[3]);

// A triangle of the slab's part: its place in the whole mesh's order and
// its vertices' numbers, counter-clockwise seen from outside.
struct MeshTriangle {
    uint64_t order;
    int64_t v[3];
};

// The triangles come in units, each a run of the whole mesh's triangle
// order: the cell rows (the cells (i, j, k) of all i) in increasing k and
// then j, then the rows of squares of the box faces that the caps cut. A
// block row (b, c) makes the cell rows j = 4b + jj, k = 4c + kk (jj, kk
// from 0 to 3) into rows[jj + 4 kk], each in order; a cap row is one unit.
constexpr int BLOCK_ROW_ROWS = BLOCK_SIDE * BLOCK_SIDE;
// block_row_counts gives how many triangles each of its rows holds without
// placing them (a quad is two triangles whichever diagonal cuts it).
void block_row_triangles(const MeshVertices &m, int64_t block_row, std::vector<MeshTriangle> rows[BLOCK_ROW_ROWS]);
void block_row_counts(const SampleBlocks &s, int64_t block_row, int64_t counts[BLOCK_ROW_ROWS]);
// The cap rows of the slab: rows of squares of the faces of the box that lie
// in it, in the order of their triangles.
int64_t cap_rows(const Slab &s);
void cap_row_triangles(const MeshVertices &m, int64_t row, std::vector<MeshTriangle> *out);
int64_t cap_row_count(const SampleBlocks &s, int64_t row);

// The slab's part of the mesh with the identities the tiles are welded by
// (one run's mesh is its one tile welded alone).
void build_tile_mesh(const MeshVertices &m, const ParallelFor &parallel, TileMesh *tile);

// Where a triangle lies, read from its place in the whole mesh's order
// (TileTriangle::order): in a cell, among the cell's tetrahedra, or on a
// square of one of the box's faces, a cap.
struct TrianglePlace {
    int cap = 0;                  // 0: in the cell; 1: on a face square
    int64_t cell[3] = {0, 0, 0};  // the cell's lower grid point
    int axis = 0, side = 0;       // cap: the face across axis, at its lower (0) or upper (1) bound
    int64_t iu = 0, iv = 0;       // cap: the square's lower corner along (axis + 1) % 3 and (axis + 2) % 3
};
// 1 with *place filled, or 0 when no triangle of the grid has that order.
// The grid's cells must number fewer than 2^59 (any grid within
// GRID_MAX_RESOLUTION).
int triangle_place(const MeshGrid &g, uint64_t order, TrianglePlace *place);
