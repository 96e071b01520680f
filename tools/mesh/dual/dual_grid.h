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
// only this file reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "mesh/dual/dual.h"

// Keys to values by open addressing, sized once for the keys it will hold
// (the mesher's lookups of cells and crossings are its hottest path).
struct DualIndex {
    std::vector<uint64_t> key;  // key + 1; 0: an empty slot
    std::vector<int64_t> value;
    uint64_t mask = 0;
};

void dual_index_reserve(DualIndex *x, size_t count);
// Keys put are distinct.
void dual_index_put(DualIndex *x, uint64_t key, int64_t value);

inline uint64_t dual_index_slot(uint64_t key, uint64_t mask) { return (key * 0x9E3779B97F4A7C15ull >> 17) & mask; }

// The value of key, or -1.
inline int64_t dual_index_find(const DualIndex &x, uint64_t key) {
    for (uint64_t s = dual_index_slot(key, x.mask); x.key[s]; s = (s + 1) & x.mask)
        if (x.key[s] == key + 1) return x.value[s];
    return -1;
}

struct DualGrid {
    const DualInput *in;
    const MeshGrid *g;
    int64_t n[3];        // cells per axis
    DualIndex crossing;  // edge key -> index into in->keys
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

// The index into the input's keys of the edge from point c along axis,
// or -1 where it is not a crossed edge of the input (or not wholly inside
// the box).
int64_t dual_crossing_index(const DualGrid &d, const int64_t c[3], int axis);

// The crossing on the crossed edge from point c along axis (c or its
// other end may lie beyond the box). 1, or 0 when a crossed edge has no
// crossing in the input (its midpoint is given, without a normal).
int dual_edge_crossing(const DualGrid &d, const int64_t c[3], int axis, double point[3], double normal[3]);

// The box of the cells c .. c + size - 1 on every axis, flattened where it
// lies beyond the grid's box.
void dual_cell_box(const DualGrid &d, const int64_t c[3], int64_t size, double lo[3], double hi[3]);

// Clamps x into the box drawn in from its sides by a small part of its
// size (so that a vertex never lies on a face of its cell); a flat side
// holds x on it exactly.
void dual_clamp(const double lo[3], const double hi[3], double x[3]);

// Calls visit(p, axis, side) for every inside point p of the held planes
// on the box's face across axis at side (0: its lower bound), face after
// face, each in increasing order of its other coordinates.
void dual_box_inside_points(const DualGrid &d,
                            const std::function<void(const int64_t p[3], int axis, int side)> &visit);

// Numbers of points, cells and edges of the widened grid, for identities.
uint64_t dual_point_number(const DualGrid &d, const int64_t c[3]);
uint64_t dual_cell_number(const DualGrid &d, const int64_t c[3]);
inline uint64_t dual_edge_number(const DualGrid &d, const int64_t c[3], int axis) {
    return dual_point_number(d, c) * 3 + static_cast<uint64_t>(axis);
}
uint64_t dual_points(const DualGrid &d);
uint64_t dual_cells(const DualGrid &d);
