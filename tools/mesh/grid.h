// The sampling grid over a box: cells of nearly cubic shape, the grid
// points that bound them, and the grid edges between points on which the
// surface's vertices sit.
#pragma once
#include <cstdint>

struct MeshGrid {
    double lo[3], hi[3];  // the box
    int32_t n[3];         // cells per axis
    double h[3];          // cell size per axis
};

// The most cells along the longest side: korvatel mesh's --resolution and
// what a tile's grid may be.
constexpr int32_t GRID_MAX_RESOLUTION = 4096;

// Cells of nearly cubic shape, resolution of them along the longest side.
MeshGrid grid_make(const double lo[3], const double hi[3], int32_t resolution);

// The first axis on which the box is flatter than half a cell, so that
// grid_make would stretch it into one cell, or -1 when there is none.
int grid_flat_axis(const double lo[3], const double hi[3], int32_t resolution);

// The precision a mesh's coordinates are kept in: the doubles of the grid,
// the tiles and the double formats, the floats of STL, PLY, OBJ and glTF,
// or floats written with six decimals (3MF's text, to a millionth).
enum GridPrecision { PRECISION_DOUBLE, PRECISION_SINGLE, PRECISION_SIX_DECIMALS };

// A cell must span at least this many steps of its axis's coordinates
// where they are largest, in the precision they are kept in: then the
// grid points along an axis are distinct and increasing, and a vertex
// placed at least 1/1600 of an edge from its ends (the mesher's bisection)
// lies strictly inside its edge, apart from every other vertex. Doubles
// keep a thousand times that margin, floats a little more than it.
constexpr double GRID_LEAST_CELL_STEPS[3] = {0x1p20, 0x1p11, 0x1p11};

// The first axis whose cells span fewer steps than that, or -1 when every
// axis is fine enough. Below the smallest normal number the steps are the
// smallest number itself, so a box of subnormal coordinates is refused.
int grid_imprecise_axis(const MeshGrid &g, GridPrecision precision = PRECISION_DOUBLE);

// The index arithmetic below runs for every sample and every cell corner
// of the mesher: it stays inline.

inline int64_t grid_points(const MeshGrid &g) { return static_cast<int64_t>(g.n[0] + 1) * (g.n[1] + 1) * (g.n[2] + 1); }

// The index of grid point (i, j, k): i + (nx + 1) (j + (ny + 1) k).
inline int64_t grid_index(const MeshGrid &g, int64_t i, int64_t j, int64_t k) {
    return i + (g.n[0] + 1) * (j + (g.n[1] + 1) * k);
}

// Grid coordinates of the point with this index.
inline void grid_coordinates(const MeshGrid &g, int64_t index, int64_t c[3]) {
    c[0] = index % (g.n[0] + 1);
    const int64_t rest = index / (g.n[0] + 1);
    c[1] = rest % (g.n[1] + 1);
    c[2] = rest / (g.n[1] + 1);
}

// The point's position; the last point of an axis is the box's upper
// bound exactly.
inline void grid_position(const MeshGrid &g, int64_t index, double p[3]) {
    int64_t c[3];
    grid_coordinates(g, index, c);
    for (int a = 0; a < 3; a++) p[a] = c[a] == g.n[a] ? g.hi[a] : g.lo[a] + static_cast<double>(c[a]) * g.h[a];
}

// Seven edge directions leave every grid point: the three axes, the face
// diagonals (1,1,0), (1,0,1), (0,1,1) and the cell diagonal (1,1,1).
constexpr int EDGE_DIRECTIONS = 7;
inline constexpr int EDGE_DIRECTION[EDGE_DIRECTIONS][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                                                           {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

// A grid edge: its lower end's index times 7 plus its direction.
using EdgeKey = uint64_t;

inline void edge_ends(const MeshGrid &g, EdgeKey key, int64_t *a, int64_t *b) {
    *a = static_cast<int64_t>(key / EDGE_DIRECTIONS);
    const int *d = EDGE_DIRECTION[key % EDGE_DIRECTIONS];
    *b = *a + d[0] + (g.n[0] + 1) * (d[1] + static_cast<int64_t>(g.n[1] + 1) * d[2]);
}
