// Surface extraction: the sampled grid of f over a box becomes a closed,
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
// matching face diagonals and the cell diagonals), placed by bisection on
// the function itself.
//
// Measured against a library's volume-to-mesh on the same grids
// (tools/compare/mesh_compare.cpp): both closed and manifold on spheres,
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

// Seven edge directions leave every grid point: the three axes, the face
// diagonals (1,1,0), (1,0,1), (0,1,1) and the cell diagonal (1,1,1).
constexpr int EDGE_DIRECTIONS = 7;

struct MeshGrid {
    double lo[3], hi[3];  // the box
    int32_t n[3];         // cells per axis
    double h[3];          // cell size per axis
};

// Cells of nearly cubic shape, resolution of them along the longest side.
MeshGrid grid_make(const double lo[3], const double hi[3], int32_t resolution);
int64_t grid_points(const MeshGrid &g);
int64_t grid_index(const MeshGrid &g, int64_t i, int64_t j, int64_t k);
void grid_position(const MeshGrid &g, int64_t index, double p[3]);

// A grid edge: its lower end's index times 7 plus its direction.
using EdgeKey = uint64_t;
void edge_ends(const MeshGrid &g, EdgeKey key, int64_t *a, int64_t *b);

// Every grid edge whose ends lie on different sides (inside is value > 0),
// in increasing order.
void find_crossings(const MeshGrid &g, const float *values, std::vector<EdgeKey> *keys);

struct Mesh {
    std::vector<double> positions;  // 3 per vertex
    std::vector<int32_t> triangles; // 3 per triangle, counter-clockwise seen from outside
};

// Builds the mesh from the grid values and the placed crossing vertices
// (crossing[3 * i ...] belongs to keys[i]); vertices on the box come after.
void build_mesh(const MeshGrid &g, const float *values, const std::vector<EdgeKey> &keys, const double *crossing,
                Mesh *mesh);
