// The widened grid: lookups of crossings by edge key, the crossings at the
// box's faces, cell boxes, identities; and which planes a tile needs and
// which of their edges are crossed.
#include "mesh/dual/dual_grid.h"

#include <algorithm>

#include "mesh/crossings.h"

namespace {

// How far a vertex is kept inside its cell, as a part of the cell's size:
// far below any feature the mesh shows, far above rounding, so that the
// triangles around a grid edge turn the right way by a margin doubles keep.
constexpr double SHRINK = 1e-7;

}  // namespace

void dual_index_reserve(DualIndex *x, size_t count) {
    uint64_t size = 16;
    while (size < 2 * static_cast<uint64_t>(count) + 16) size *= 2;
    x->mask = size - 1;
    x->key.assign(size, 0);
    x->value.assign(size, 0);
}

void dual_index_put(DualIndex *x, uint64_t key, int64_t value) {
    uint64_t s = dual_index_slot(key, x->mask);
    while (x->key[s]) s = (s + 1) & x->mask;
    x->key[s] = key + 1;
    x->value[s] = value;
}

void dual_grid_open(DualGrid *d, const DualInput &in) {
    d->in = &in;
    d->g = &in.samples->slab.g;
    for (int a = 0; a < 3; a++) d->n[a] = in.samples->slab.g.n[a];
    dual_index_reserve(&d->crossing, static_cast<size_t>(in.count));
    for (int64_t i = 0; i < in.count; i++) dual_index_put(&d->crossing, in.keys[i], i);
}

int64_t dual_crossing_index(const DualGrid &d, const int64_t c[3], int axis) {
    int64_t b[3] = {c[0], c[1], c[2]};
    b[axis]++;
    if (dual_is_ghost(d, c) || dual_is_ghost(d, b)) return -1;
    const EdgeKey key = static_cast<EdgeKey>(grid_index(*d.g, c[0], c[1], c[2])) * EDGE_DIRECTIONS +
                        static_cast<EdgeKey>(axis);
    return dual_index_find(d.crossing, key);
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
            point[k] = x.point[k];
            normal[k] = x.normal[k];
        }
        return 1;
    }
    for (int k = 0; k < 3; k++) point[k] = 0.5 * (dual_coordinate(d, k, c[k]) + dual_coordinate(d, k, b[k]));
    return 0;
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

void dual_box_inside_points(const DualGrid &d,
                            const std::function<void(const int64_t p[3], int axis, int side)> &visit) {
    const Slab &h = dual_held(d);
    for (int axis = 0; axis < 3; axis++)
        for (int side = 0; side < 2; side++) {
            const int b = (axis + 1) % 3, e = (axis + 2) % 3;
            int64_t p[3];
            p[axis] = side ? d.n[axis] : 0;
            for (p[e] = 0; p[e] <= d.n[e]; p[e]++)
                for (p[b] = 0; p[b] <= d.n[b]; p[b]++)
                    if (p[h.axis] >= h.first && p[h.axis] <= h.end && dual_inside(d, p)) visit(p, axis, side);
        }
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

void dual_find_crossings(const SampleBlocks &held, const ParallelFor &parallel, std::vector<EdgeKey> *keys) {
    // Of the crossed grid edges, the axis edges.
    Crossings all;
    find_crossings(held, parallel, &all);
    keys->clear();
    for (EdgeKey key : all.keys)
        if (key % EDGE_DIRECTIONS < 3) keys->push_back(key);
}
