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
#include <cstddef>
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

// Grid coordinates of the point with this index.
void grid_coordinates(const MeshGrid &g, int64_t index, int64_t c[3]);

// A grid edge: its lower end's index times 7 plus its direction.
using EdgeKey = uint64_t;
void edge_ends(const MeshGrid &g, EdgeKey key, int64_t *a, int64_t *b);

// A slab of the grid for one tile of a run split over several machines:
// the cells of layers first .. end - 1 across one axis, and the sample
// planes first .. end that bound them. The axis is the one with the most
// cells (z where sides tie). A slab's samples are stored plane after
// plane, each plane in increasing grid index, so a plane is one
// contiguous run; the whole grid is the slab of tile 1 of 1.
struct Slab {
    MeshGrid g;
    int axis;       // the axis the grid is cut across
    int p, q;       // the other two axes, p < q (p varies fastest in a plane)
    int32_t first;  // first cell layer
    int32_t end;    // one past the last cell layer
};

int slab_axis(const MeshGrid &g);
// The cell layers across the axis are shared out as evenly as they go:
// tile (1-based) of tiles gets layers floor((tile - 1) L / tiles) up to
// floor(tile L / tiles).
Slab slab_make(const MeshGrid &g, int32_t tile, int32_t tiles);
int64_t slab_plane_points(const Slab &s);
int64_t slab_points(const Slab &s);
// The slab's own index of the grid point with coordinates c, and back.
int64_t slab_local(const Slab &s, const int64_t c[3]);
int64_t slab_local_of_index(const Slab &s, int64_t index);
int64_t slab_grid_index(const Slab &s, int64_t local);

// Every grid edge of the slab whose ends lie on different sides (inside
// is value > 0), in increasing order; values are the slab's samples.
void find_crossings(const Slab &s, const float *values, std::vector<EdgeKey> *keys);

// The fixed chunks in which the crossings' vertices are placed, the same
// in every tile that shares them: the crossing edges of one sample plane,
// and those joining a plane to the next, each group in increasing key
// order cut into runs of at most per_chunk. order lists indices into keys
// group after group; chunk c is order[starts[c]] .. order[starts[c + 1] - 1].
void vertex_chunks(const Slab &s, const std::vector<EdgeKey> &keys, int64_t per_chunk, std::vector<int64_t> *order,
                   std::vector<int64_t> *starts);

struct Mesh {
    std::vector<double> positions;  // 3 per vertex
    std::vector<int32_t> triangles; // 3 per triangle, counter-clockwise seen from outside
};

// The part of the mesh a slab makes, with what is needed to weld it to
// the others exactly. Every vertex carries its identity in the whole grid:
// a vertex on the surface is the key of the grid edge it lies on, a
// vertex on a cap is 7 * (grid points) + its grid point. Every triangle
// carries its place in the whole mesh's triangle order.
using VertexId = uint64_t;
struct TileTriangle {
    uint64_t order;
    int32_t v[3];  // indices into the tile's vertices
};
struct TileMesh {
    std::vector<VertexId> ids;      // increasing
    std::vector<double> positions;  // 3 per vertex
    std::vector<TileTriangle> triangles;  // in increasing order
};

// Builds the slab's part of the mesh from its samples and its placed
// crossing vertices (crossing[3 * i ...] belongs to keys[i]).
void build_tile_mesh(const Slab &s, const float *values, const std::vector<EdgeKey> &keys, const double *crossing,
                     TileMesh *tile);

// Welds tiles into one mesh: vertices in increasing identity, shared ones
// once, triangles in their order. 1, or 0 when two tiles give different
// positions for one vertex or both hold the same triangle (*first and
// *second are then their indices).
int weld_tiles(const std::vector<const TileMesh *> &tiles, Mesh *mesh, size_t *first, size_t *second);
