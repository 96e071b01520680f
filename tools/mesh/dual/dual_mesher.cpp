// One tile of the dual mesh: the vertices of the cells (dual_octree.h),
// the polygons of the crossed edges the tile owns (dual_polygon.h), and
// the tile's part of the mesh in the form the weld joins.
//
// A tile owns the edges whose polygons lie in its cells' layers: an edge
// across the slab's axis by the layer it crosses, an edge within a sample
// plane by the plane (the last plane belongs to the last tile), as the
// tetrahedral mesher owns its crossings.
#include "mesh/dual/dual.h"

#include <algorithm>

#include "mesh/dual/dual_grid.h"
#include "mesh/dual/dual_octree.h"
#include "mesh/dual/dual_polygon.h"

namespace {

// The polygons of the crossed edges from an inside point on the box to
// the point beyond it.
void box_polygons(const DualGrid &d, const DualCells &cells, const Slab &tile, DualPolygons *out, DualStats *stats) {
    dual_box_inside_points(d, [&](const int64_t p[3], int axis, int side) {
        int64_t lower[3] = {p[0], p[1], p[2]};
        if (!side) lower[axis] = -1;
        if (dual_owns_edge(tile, lower, axis)) dual_polygon(d, cells, lower, axis, out, stats);
    });
}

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

void dual_stats_add(DualStats *total, const DualStats &part) {
    total->cell_vertices += part.cell_vertices;
    total->split_cells += part.split_cells;
    total->merged_vertices += part.merged_vertices;
    total->merged_cells += part.merged_cells;
    total->pinched_faces += part.pinched_faces;
    total->fans += part.fans;
    total->folded += part.folded;
}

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
    int64_t last[3] = {c[0], c[1], c[2]};
    dual_cell_box(d, last, 1, far_lo, far_hi);
    for (int a = 0; a < 3; a++) hi[a] = far_hi[a];
}

int dual_vertex_region(const MeshGrid &g, VertexId id, double lo[3], double hi[3]) {
    const DualGrid d = outline_of(g);
    const uint64_t base = 3 * dual_points(d), end = dual_vertex_end(d), blocks = end - base;
    if (id < base) {
        const uint64_t point = id / 3, nx = static_cast<uint64_t>(d.n[0] + 3), ny = static_cast<uint64_t>(d.n[1] + 3);
        const int axis = static_cast<int>(id % 3);
        const int64_t c[3] = {static_cast<int64_t>(point % nx) - 1, static_cast<int64_t>(point / nx % ny) - 1,
                              static_cast<int64_t>(point / nx / ny) - 1};
        for (int a = 0; a < 3; a++) lo[a] = hi[a] = dual_coordinate(d, a, c[a]);
        hi[axis] = dual_coordinate(d, axis, c[axis] + 1);
        return 1;
    }
    int64_t c[3];
    if (id < end) {
        const uint64_t v = (id - base) / MAX_PIECES;
        cell_of(d, v / (DUAL_MAX_LEVELS + 1), c);
        dual_cell_box(d, c, int64_t{1} << (v % (DUAL_MAX_LEVELS + 1)), lo, hi);
        return 1;
    }
    if (id < end + 6 * blocks) {
        const uint64_t v = (id - end) / 6 / MAX_PIECES;
        const int face = static_cast<int>((id - end) % 6), axis = face / 2;
        const int64_t size = int64_t{1} << (v % (DUAL_MAX_LEVELS + 1));
        cell_of(d, v / (DUAL_MAX_LEVELS + 1), c);
        dual_cell_box(d, c, size, lo, hi);
        lo[axis] = hi[axis] = dual_coordinate(d, axis, c[axis] + (face % 2 ? size : 0));
        return 1;
    }
    const uint64_t v = (id - end - 6 * blocks) / 4;
    if (v / 3 >= dual_cells(d)) return 0;
    const int axis = static_cast<int>(v % 3);
    cell_of(d, v / 3, c);
    dual_cell_box(d, c, 1, lo, hi);
    lo[axis] = hi[axis] = dual_coordinate(d, axis, c[axis] + 1);
    return 1;
}

void build_dual_tile_mesh(const DualInput &in, const DualSettings &settings, const ParallelFor &parallel,
                          TileMesh *tile, DualStats *stats) {
    DualStats own;
    DualStats *st = stats ? stats : &own;
    DualGrid d;
    dual_grid_open(&d, in);
    DualCells cells;
    dual_cells_build(d, settings, parallel, &cells, st);
    dual_mark_sides(d, &cells);
    // The polygons by runs of crossed edges, the box's last. A point put
    // into a polygon's side is a function of its identity alone, so runs
    // that each make it make the same one.
    const int64_t runs = (in.count + DUAL_PER_RUN - 1) / DUAL_PER_RUN;
    std::vector<DualPolygons> parts(static_cast<size_t>(runs + 1));
    std::vector<DualStats> part_stats(static_cast<size_t>(runs + 1));
    parallel(runs + 1, [&](int64_t r, int) {
        DualPolygons *out = &parts[static_cast<size_t>(r)];
        DualStats *counts = &part_stats[static_cast<size_t>(r)];
        if (r == runs) {
            box_polygons(d, cells, in.tile, out, counts);
            return;
        }
        for (int64_t i = r * DUAL_PER_RUN; i < std::min(in.count, (r + 1) * DUAL_PER_RUN); i++) {
            int64_t c[3];
            grid_coordinates(in.samples->slab.g, static_cast<int64_t>(in.keys[i] / EDGE_DIRECTIONS), c);
            const int axis = static_cast<int>(in.keys[i] % EDGE_DIRECTIONS);
            if (dual_owns_edge(in.tile, c, axis)) dual_polygon(d, cells, c, axis, out, counts);
        }
    });
    DualPolygons polygons;
    for (size_t r = 0; r < parts.size(); r++) {
        polygons.points.insert(polygons.points.end(), parts[r].points.begin(), parts[r].points.end());
        polygons.triangles.insert(polygons.triangles.end(), parts[r].triangles.begin(), parts[r].triangles.end());
        dual_stats_add(st, part_stats[r]);
        parts[r] = DualPolygons();
    }
    // Vertices in increasing identity, each once; triangles in their order.
    std::vector<DualPoint> &points = polygons.points;
    std::sort(points.begin(), points.end(), [](const DualPoint &x, const DualPoint &y) { return x.id < y.id; });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const DualPoint &x, const DualPoint &y) { return x.id == y.id; }),
                 points.end());
    tile->ids.resize(points.size());
    tile->positions.resize(3 * points.size());
    for (size_t k = 0; k < points.size(); k++) {
        tile->ids[k] = points[k].id;
        for (int a = 0; a < 3; a++) tile->positions[3 * k + a] = points[k].p[a];
    }
    std::vector<DualTriangle> &triangles = polygons.triangles;
    std::sort(triangles.begin(), triangles.end(),
              [](const DualTriangle &x, const DualTriangle &y) { return x.order < y.order; });
    tile->triangles.resize(triangles.size());
    for (size_t t = 0; t < triangles.size(); t++) {
        tile->triangles[t].order = triangles[t].order;
        for (int k = 0; k < 3; k++) {
            auto at = std::lower_bound(tile->ids.begin(), tile->ids.end(), triangles[t].v[k]);
            tile->triangles[t].v[k] = static_cast<int32_t>(at - tile->ids.begin());
        }
    }
}
