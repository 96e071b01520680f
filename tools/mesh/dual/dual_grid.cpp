// The widened grid: lookups of crossings and points on the surface, the
// crossings at the box's faces, cell boxes, identities; and which planes
// a tile needs.
#include "mesh/dual/dual_grid.h"

#include <algorithm>
#include <cmath>

namespace {

// How far a vertex is kept inside its cell, as a part of the cell's size:
// far below any feature the mesh shows, far above rounding, so that the
// triangles around a grid edge turn the right way by a margin doubles keep.
constexpr double SHRINK = 1e-7;
// A crease line within this part of a box beyond it passes just by (a
// hole's rim by a cell's corner): the vertex is held on the box's side
// nearest it. Further out the planes meet where the surface has turned
// away (a curved crease), and the vertex keeps to the strongest of them
// near its crossings.
constexpr double NEAR_MEETING = 0.25;

}  // namespace

void dual_grid_open(DualGrid *d, const DualInput &in) {
    d->in = &in;
    d->g = &in.samples->slab.g;
    for (int a = 0; a < 3; a++) d->n[a] = in.samples->slab.g.n[a];
}

int dual_edge_crossing(const DualGrid &d, const int64_t c[3], int axis, double point[3], double normal[3]) {
    int64_t b[3] = {c[0], c[1], c[2]};
    b[axis]++;
    const int ghost_a = dual_is_ghost(d, c), ghost_b = dual_is_ghost(d, b);
    for (int k = 0; k < 3; k++) normal[k] = 0.0;
    if (ghost_a || ghost_b) {
        // The crossing is the end on the box; the normal points out of it.
        const int64_t *on = ghost_a ? b : c;
        for (int k = 0; k < 3; k++) point[k] = dual_coordinate(d, k, on[k]);
        normal[axis] = ghost_a ? -1.0 : 1.0;
        return 1;
    }
    const int64_t at = dual_crossing_index(d, c, axis);
    if (at >= 0) {
        const DualCrossing &x = d.in->crossings[at];
        for (int k = 0; k < 3; k++) {
            point[k] = dual_coordinate(d, k, c[k]);
            normal[k] = x.normal[k];
        }
        point[axis] = x.at;
        return 1;
    }
    for (int k = 0; k < 3; k++) point[k] = 0.5 * (dual_coordinate(d, k, c[k]) + dual_coordinate(d, k, b[k]));
    return 0;
}

void dual_corners(const DualGrid &d, const int64_t c[3], float out[8]) {
    for (int k = 0; k < 8; k++) {
        const int64_t p[3] = {c[0] + (k & 1), c[1] + (k >> 1 & 1), c[2] + (k >> 2 & 1)};
        out[k] = dual_is_ghost(d, p) ? -HUGE_VALF : dual_value(d, p);
    }
}

void dual_place_at_feature(const DualGrid &d, const Quadric &q, int fixed_axis, const double lo[3], const double hi[3],
                           double x[3]) {
    if (quadric_solve_in(q, DUAL_EIGEN_CUTOFF, fixed_axis, lo, hi, DUAL_SLACK, x) < 2) {
        // The crease lies beyond the box: how far, as a part of its size.
        double meet[3], beyond = 0.0;
        quadric_solve(q, DUAL_EIGEN_CUTOFF, 2, fixed_axis, meet);
        for (int a = 0; a < 3; a++)
            if (a != fixed_axis && lo[a] < hi[a])
                beyond = std::max(beyond, std::max(lo[a] - meet[a], meet[a] - hi[a]) / (hi[a] - lo[a]));
        double held_at[3];
        const int held = beyond <= NEAR_MEETING
                             ? quadric_solve_box(q, DUAL_EIGEN_CUTOFF, 2, fixed_axis, lo, hi, DUAL_SLACK, held_at)
                             : -1;
        int onto_cap = held < 0;
        for (int a = 0; a < 3 && !onto_cap; a++) {
            if (!(held >> a & 1)) continue;
            const double side = std::fabs(held_at[a] - lo[a]) < std::fabs(held_at[a] - hi[a]) ? lo[a] : hi[a];
            onto_cap = side == d.g->lo[a] || side == d.g->hi[a];
        }
        if (!onto_cap)
            for (int a = 0; a < 3; a++) x[a] = held_at[a];
    }
    dual_clamp(lo, hi, x);
}

void dual_cell_box(const DualGrid &d, const int64_t c[3], int64_t size, double lo[3], double hi[3]) {
    for (int a = 0; a < 3; a++) {
        lo[a] = dual_coordinate(d, a, std::max<int64_t>(c[a], 0));
        hi[a] = dual_coordinate(d, a, std::min<int64_t>(c[a] + size, d.n[a]));
        if (c[a] + size <= 0) hi[a] = lo[a];  // beyond the lower face
        if (c[a] >= d.n[a]) lo[a] = hi[a];    // beyond the upper face
    }
}

void dual_clamp(const double lo[3], const double hi[3], double x[3]) {
    for (int a = 0; a < 3; a++) {
        if (lo[a] == hi[a]) {
            x[a] = lo[a];
            continue;
        }
        const double margin = SHRINK * (hi[a] - lo[a]);
        x[a] = std::min(std::max(x[a], lo[a] + margin), hi[a] - margin);
    }
}

uint64_t dual_point_number(const DualGrid &d, const int64_t c[3]) {
    return static_cast<uint64_t>(c[0] + 1) +
           static_cast<uint64_t>(d.n[0] + 3) *
               (static_cast<uint64_t>(c[1] + 1) + static_cast<uint64_t>(d.n[1] + 3) * static_cast<uint64_t>(c[2] + 1));
}

uint64_t dual_cell_number(const DualGrid &d, const int64_t c[3]) {
    return static_cast<uint64_t>(c[0] + 1) +
           static_cast<uint64_t>(d.n[0] + 2) *
               (static_cast<uint64_t>(c[1] + 1) + static_cast<uint64_t>(d.n[1] + 2) * static_cast<uint64_t>(c[2] + 1));
}

uint64_t dual_points(const DualGrid &d) {
    return static_cast<uint64_t>(d.n[0] + 3) * static_cast<uint64_t>(d.n[1] + 3) * static_cast<uint64_t>(d.n[2] + 3);
}

uint64_t dual_cells(const DualGrid &d) {
    return static_cast<uint64_t>(d.n[0] + 2) * static_cast<uint64_t>(d.n[1] + 2) * static_cast<uint64_t>(d.n[2] + 2);
}

void dual_held_planes(const Slab &tile, int levels, int32_t *first, int32_t *end) {
    // The tile's polygons use the cells of layers first - 1 .. end - 1 (its
    // edges' neighbours); their merged cells are aligned blocks of 2^levels,
    // which look at the blocks beside them (dual_mark_sides), and those at
    // the cells around them.
    const int64_t block = int64_t{1} << levels, layers = tile.g.n[tile.axis];
    const int64_t low = std::max<int64_t>(tile.first - 1, 0), high = tile.end - 1;
    *first = static_cast<int32_t>(std::max<int64_t>(low / block * block - block - 1, 0));
    *end = static_cast<int32_t>(std::min<int64_t>((high / block + 1) * block + block + 1, layers));
}

namespace {

void cell_of(const DualGrid &d, uint64_t number, int64_t c[3]) {
    const uint64_t nx = static_cast<uint64_t>(d.n[0] + 2), ny = static_cast<uint64_t>(d.n[1] + 2);
    c[0] = static_cast<int64_t>(number % nx) - 1;
    c[1] = static_cast<int64_t>(number / nx % ny) - 1;
    c[2] = static_cast<int64_t>(number / nx / ny) - 1;
}

DualGrid outline_of(const MeshGrid &g) {
    DualGrid d;
    d.in = nullptr;
    d.g = &g;
    for (int a = 0; a < 3; a++) d.n[a] = g.n[a];
    return d;
}

}  // namespace

int dual_owns_edge(const Slab &tile, const int64_t c[3], int axis) {
    const int64_t z = c[tile.axis], layers = tile.g.n[tile.axis];
    if (axis == tile.axis) {
        if (z == -1) return tile.first == 0;
        if (z == layers) return tile.end == layers;
        return z >= tile.first && z < tile.end;
    }
    return z >= tile.first && (z < tile.end || (z == layers && tile.end == layers));
}

int dual_triangle_edge(const MeshGrid &g, uint64_t order, int64_t c[3], int *axis) {
    const uint64_t edge = order / DUAL_TRIANGLES_PER_EDGE, point = edge / 3;
    const uint64_t nx = static_cast<uint64_t>(g.n[0] + 3), ny = static_cast<uint64_t>(g.n[1] + 3);
    const uint64_t nz = static_cast<uint64_t>(g.n[2] + 3);
    *axis = static_cast<int>(edge % 3);
    if (point / nx / ny >= nz) return 0;
    c[0] = static_cast<int64_t>(point % nx) - 1;
    c[1] = static_cast<int64_t>(point / nx % ny) - 1;
    c[2] = static_cast<int64_t>(point / nx / ny) - 1;
    return c[*axis] + 1 <= g.n[*axis] + 1;
}

void dual_edge_box(const MeshGrid &g, const int64_t c[3], int axis, double lo[3], double hi[3]) {
    const DualGrid d = outline_of(g);
    int64_t first[3] = {c[0], c[1], c[2]};
    for (int a = 0; a < 3; a++)
        if (a != axis) first[a]--;
    double far_lo[3], far_hi[3];
    dual_cell_box(d, first, 1, lo, hi);
    dual_cell_box(d, c, 1, far_lo, far_hi);
    for (int a = 0; a < 3; a++) hi[a] = far_hi[a];
}

int dual_vertex_region(const MeshGrid &g, VertexId id, double lo[3], double hi[3]) {
    const DualGrid d = outline_of(g);
    const uint64_t cell = id / DUAL_SLOTS, slot = id % DUAL_SLOTS;
    if (cell >= dual_cells(d)) return 0;
    int64_t c[3];
    cell_of(d, cell, c);
    if (slot < DUAL_CENTRES) {
        // The crossing on the edge from the cell's lower corner.
        const int axis = static_cast<int>(slot);
        if (c[axis] + 1 > d.n[axis] + 1) return 0;
        for (int a = 0; a < 3; a++) lo[a] = hi[a] = dual_coordinate(d, a, c[a]);
        hi[axis] = dual_coordinate(d, axis, c[axis] + 1);
        return 1;
    }
    uint64_t rest = slot - DUAL_CENTRES;
    if (rest < DUAL_VERTEX_SLOTS) {
        dual_cell_box(d, c, int64_t{1} << (rest / 4), lo, hi);
        return 1;
    }
    rest -= DUAL_VERTEX_SLOTS;
    if (rest < DUAL_FACE_SLOTS) {
        const int face = static_cast<int>(rest % 6), axis = face / 2;
        const int64_t size = int64_t{1} << (rest / 6 / 4);
        dual_cell_box(d, c, size, lo, hi);
        lo[axis] = hi[axis] = dual_coordinate(d, axis, c[axis] + (face % 2 ? size : 0));
        return 1;
    }
    rest -= DUAL_FACE_SLOTS;
    const int axis = static_cast<int>(rest / 4);
    dual_cell_box(d, c, 1, lo, hi);
    lo[axis] = hi[axis] = dual_coordinate(d, axis, c[axis] + 1);
    return 1;
}
