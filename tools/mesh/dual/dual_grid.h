// The dual mesher's view of its input: signs and values at grid points,
// crossings of grid edges, and the boxes of cells, on a grid widened by
// one layer of points beyond the box on every side that are all outside
// the solid. Coordinates here run from -1 to n + 1 for points and from -1
// to n for cells (cell c spans points c .. c + 1). A cell beyond the box
// is flattened onto it: its extent across the box's face is the face
// itself, so vertices placed in it lie on the face exactly.
//
// An edge from a point on the box's face to the point beyond it crosses
// the surface at the point on the face, where the normal is the face's
// own. Everything else comes from the input's samples and crossings, which
// only this file reads: a crossing and a piece are found by their block
// and bit (dual_edges.h).
#pragma once
#include <cstdint>

#include "mesh/dual/dual.h"
#include "mesh/dual/dual_edges.h"
#include "mesh/dual/qef.h"

struct DualGrid {
    const DualInput *in;
    const MeshGrid *g;
    int64_t n[3];  // cells per axis
};

void dual_grid_open(DualGrid *d, const DualInput &in);

inline int dual_is_ghost(const DualGrid &d, const int64_t c[3]) {
    for (int a = 0; a < 3; a++)
        if (c[a] < 0 || c[a] > d.n[a]) return 1;
    return 0;
}

// Whether cell c lies beyond the box (cells run from -1 to n on each axis).
inline int dual_cell_is_ghost(const DualGrid &d, const int64_t c[3]) {
    for (int a = 0; a < 3; a++)
        if (c[a] < 0 || c[a] >= d.n[a]) return 1;
    return 0;
}

// The planes held.
inline const Slab &dual_held(const DualGrid &d) { return d.in->samples->slab; }

// The sample at a point of the grid (a held one); none beyond the box.
inline float dual_value(const DualGrid &d, const int64_t c[3]) {
    return blocks_sample(*d.in->samples, c[0], c[1], c[2]);
}

inline int dual_inside(const DualGrid &d, const int64_t c[3]) {
    return !dual_is_ghost(d, c) && dual_value(d, c) > 0.0f;
}

// The position of a grid point: the box's upper bound exactly at the last.
inline double dual_coordinate(const DualGrid &d, int axis, int64_t c) {
    if (c <= 0) return d.g->lo[axis];
    if (c >= d.n[axis]) return d.g->hi[axis];
    return d.g->lo[axis] + static_cast<double>(c) * d.g->h[axis];
}

// The number of the crossed edge from point c along axis among the
// input's, or -1 where it is not a crossed edge of the input (or not
// wholly inside the box).
inline int64_t dual_crossing_index(const DualGrid &d, const int64_t c[3], int axis) {
    if (dual_is_ghost(d, c) || c[axis] + 1 > d.n[axis]) return -1;
    return dual_edge_at(*d.in->samples, *d.in->edges, c, axis);
}

// The crossing on the crossed edge from point c along axis (c or its
// other end may lie beyond the box). 1, or 0 when a crossed edge has no
// crossing in the input (its midpoint is given, without a normal).
int dual_edge_crossing(const DualGrid &d, const int64_t c[3], int axis, double point[3], double normal[3]);

// The samples at the corners of cell c, corner k at out[k] (dual_cell.h);
// those beyond the box read as outside.
void dual_corners(const DualGrid &d, const int64_t c[3], float out[8]);

// The box of the cells c .. c + size - 1 on every axis, flattened where it
// lies beyond the grid's box.
void dual_cell_box(const DualGrid &d, const int64_t c[3], int64_t size, double lo[3], double hi[3]);

// Clamps x into the box drawn in from its sides by a small part of its
// size (so that a vertex never lies on a face of its cell); a flat side
// holds x on it exactly.
void dual_clamp(const double lo[3], const double hi[3], double x[3]);

// Eigenvalues of a quadric below this part of its largest say nothing:
// far above the noise of normals by differences, below the curvature a
// round crease (a hole's rim) shows across a cell, so that its vertex is
// placed on it by all three directions.
constexpr double DUAL_EIGEN_CUTOFF = 1e-5;
// A vertex's planes may meet this part of its cell beyond it (rounding; it
// is then held on the cell's side); further out they show a feature of
// another cell, and the vertex is placed on its box's side.

constexpr double DUAL_SLACK = 1e-6;
// Where the planes of q meet, as near as the box lo .. hi of a cell or a
// merged cell in the grid's box allows (fixed_axis held as in
// quadric_solve), clamped into it: the point of the most directions that
// lies in the box (quadric_solve_in), or, where that keeps one plane only
// while the crease line of two passes just beyond (a rim by a cell's
// corner), the crease's nearest point held on the box's side, unless that
// side is a face of the grid's box, beyond which nothing of the mesh lies.
void dual_place_at_feature(const DualGrid &d, const Quadric &q, int fixed_axis, const double lo[3], const double hi[3],
                           double x[3]);

// Numbers of points, cells and edges of the widened grid, for identities.
uint64_t dual_point_number(const DualGrid &d, const int64_t c[3]);
uint64_t dual_cell_number(const DualGrid &d, const int64_t c[3]);
inline uint64_t dual_edge_number(const DualGrid &d, const int64_t c[3], int axis) {
    return dual_point_number(d, c) * 3 + static_cast<uint64_t>(axis);
}
uint64_t dual_points(const DualGrid &d);
uint64_t dual_cells(const DualGrid &d);
