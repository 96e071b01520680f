// The rules of a tile that a run makes, header and mesh.
#include "tiles/tile_check.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mesh/dual/dual.h"
#include "mesh/slab.h"
#include "mesh/tetra/tetra.h"
#include "render/camera.h"
#include "render/trace.h"
#include "tiles/messages.h"

namespace {

constexpr const char *DIRECTION_NAMES[EDGE_DIRECTIONS] = {"x", "y", "z", "xy", "xz", "yz", "xyz"};

int fail(std::string *why, const std::string &text) {
    *why = text;
    return 0;
}

bool finite3(const double v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// What korvatel mesh and render accept as --bounds (box_parse).
bool bounds_hold(const double lo[3], const double hi[3]) {
    double squares = 0.0;
    for (int i = 0; i < 3; i++) {
        if (!(std::isfinite(lo[i]) && std::isfinite(hi[i]) && lo[i] < hi[i])) return false;
        const double extent = hi[i] - lo[i];
        if (!std::isfinite(extent)) return false;
        squares += extent * extent;
    }
    return std::isfinite(squares);
}

bool method_known(const TileHeader &h) {
    if (h.method.flags & ~TILE_KNOWN_FLAGS) return false;
    if (h.kind == TILE_PICTURE) return h.method.mesher == 0 && h.method.tolerance == 0.0;
    const TileMesherRow *row = tile_mesher(h.method.mesher);
    if (!row) return false;
    const double tolerance = h.method.tolerance;
    return tolerance >= 0.0 && !std::signbit(tolerance) && tolerance <= row->max_tolerance;
}

// Whether a mesh tile owns sample plane `plane` across its axis: the
// planes where slabs meet belong to the upper slab.
bool owns_plane(const TileHeader &h, int64_t plane, int32_t layers) {
    return plane >= h.first && (plane < h.end || (plane == h.end && h.end == layers));
}

// Grid coordinate c[a] of a point as a position: the last point of an axis
// is the upper bound exactly, as grid_position gives it.
double axis_position(const MeshGrid &g, int a, int64_t c) {
    return c == g.n[a] ? g.hi[a] : g.lo[a] + static_cast<double>(c) * g.h[a];
}

// Whether a failed point's place is of the tile's own work: a grid point
// of its own planes, or a step placing a vertex on an edge whose lower end
// lies in them.
int own_point(const TileHeader &h, const MeshGrid &g, const Slab &s, int64_t place) {
    const int64_t points = grid_points(g);
    int64_t index = place;
    if (index >= points) {
        const int64_t key = (index - points) / tile_mesher(h.method.mesher)->failure_steps;
        if (key >= EDGE_DIRECTIONS * points) return 0;
        index = key / EDGE_DIRECTIONS;
    }
    int64_t c[3];
    grid_coordinates(g, index, c);
    return owns_plane(h, c[s.axis], g.n[s.axis]);
}

int mesh_header_check(const TileHeader &h, std::string *why) {
    const int32_t resolution = h.size[0];
    if (resolution < 2 || resolution > GRID_MAX_RESOLUTION)
        return fail(why, std::string(RULE_RESOLUTION) + " " + std::to_string(GRID_MAX_RESOLUTION));
    if (grid_flat_axis(h.lo, h.hi, resolution) >= 0) return fail(why, RULE_GRID_FLAT);
    const MeshGrid g = grid_make(h.lo, h.hi, resolution);
    if (g.n[0] != h.size[1] || g.n[1] != h.size[2] || g.n[2] != h.size[3]) return fail(why, RULE_GRID);
    if (grid_imprecise_axis(g) >= 0) return fail(why, RULE_GRID_FINE);
    const Slab s = slab_make(g, h.tile, h.tiles);
    const int32_t layers = g.n[s.axis];
    if (h.tiles > layers || h.axis != s.axis || h.first != s.first || h.end != s.end) return fail(why, RULE_SLAB);
    if (h.view[0] != 0.0 || h.view[1] != 0.0 || h.view[2] != 0.0) return fail(why, RULE_RESERVED);
    const TilePicture &p = h.picture;
    int picture_zero = p.frame == 0 && p.samples == 0 && p.camera == 0 && p.background == 0 && p.colour == 0;
    for (double v : p.camera_values) picture_zero = picture_zero && v == 0.0;
    if (!picture_zero) return fail(why, RULE_RESERVED);
    if (std::isnan(h.largest_value) || h.largest_value == HUGE_VAL) return fail(why, RULE_STATISTICS);
    // The grid points of its own planes bound its counts of points.
    const int64_t owned = (h.end - h.first + (h.end == layers ? 1 : 0)) * slab_plane_points(s);
    if (h.inside_points > owned || h.boundary_points > h.inside_points || h.thin_points > h.boundary_points)
        return fail(why, RULE_COUNTS);
    if (h.failures > 0 && !own_point(h, g, s, h.first_failure)) return fail(why, RULE_FAILURE);
    if (h.nan_points > 0 && !own_point(h, g, s, h.first_nan)) return fail(why, RULE_NAN);
    return 1;
}

// How the picture was taken: a frame, samples and camera render takes,
// colours of three bytes.
int picture_look_check(const TilePicture &p) {
    if (p.frame > FRAME_BOUNDS || p.samples < 1 || p.samples > PICTURE_MAX_SAMPLES || p.camera > CAMERA_EYE ||
        p.background > 0xffffff || p.colour > 0xffffff)
        return 0;
    const double *v = p.camera_values;
    for (int i = 0; i < 6; i++)
        if (!std::isfinite(v[i]) || (p.camera == CAMERA_FITTED && v[i] != 0.0) ||
            (p.camera == CAMERA_DISTANCE && i > 0 && v[i] != 0.0))
            return 0;
    if (p.camera == CAMERA_DISTANCE) return v[0] > 0.0;
    return p.camera != CAMERA_EYE || v[0] != v[3] || v[1] != v[4] || v[2] != v[5];
}

int picture_header_check(const TileHeader &h, std::string *why) {
    const int32_t width = h.size[0], height = h.size[1];
    if (width < 1 || height < 1 || width > PICTURE_MAX_SIDE || height > PICTURE_MAX_SIDE)
        return fail(why, std::string(RULE_PICTURE_SIZE) + " " + std::to_string(PICTURE_MAX_SIDE) + "x" +
                             std::to_string(PICTURE_MAX_SIDE));
    if (h.size[2] != 0 || h.size[3] != 0 || h.axis != 0 || h.largest_value != 0.0) return fail(why, RULE_RESERVED);
    if (h.tiles > height || h.first != static_cast<int32_t>(static_cast<int64_t>(h.tile - 1) * height / h.tiles) ||
        h.end != static_cast<int32_t>(static_cast<int64_t>(h.tile) * height / h.tiles))
        return fail(why, RULE_ROWS);
    double diagonal2 = 0.0;
    for (int i = 0; i < 3; i++) diagonal2 += (h.hi[i] - h.lo[i]) * (h.hi[i] - h.lo[i]);
    const double step = h.view[2];
    for (int i = 0; i < 2; i++)
        if (!(h.view[i] >= 0.0 && h.view[i] < 360.0)) return fail(why, RULE_VIEW);
    if (!(step > 0.0 && std::isfinite(step) && std::sqrt(diagonal2) / step <= PICTURE_MAX_STEPS))
        return fail(why, RULE_VIEW);
    if (!picture_look_check(h.picture)) return fail(why, RULE_LOOK);
    // A pixel is samples x samples rays.
    const int64_t pixels = static_cast<int64_t>(width) * (h.end - h.first);
    const int64_t rays = pixels * h.picture.samples * h.picture.samples;
    const int64_t counts[4] = {h.box_rays, h.surface_rays, h.cut_rays, h.near_misses};
    for (int64_t v : counts)
        if (v > rays) return fail(why, RULE_COUNTS);
    if (h.isolated_pixels > pixels) return fail(why, RULE_COUNTS);
    // A pixel of its own rows.
    const auto own_pixel = [&](int64_t place) {
        return place >= static_cast<int64_t>(width) * h.first && place < static_cast<int64_t>(width) * h.end;
    };
    if (h.failures > 0 && !own_pixel(h.first_failure)) return fail(why, RULE_FAILURE);
    if (h.nan_points > 0 && !own_pixel(h.first_nan)) return fail(why, RULE_NAN);
    return 1;
}

// Where a vertex of a mesh tile lies: on a grid edge from point c along
// direction d, or (d = -1) at grid point c.
struct VertexPlace {
    int32_t c[3];
    int32_t d;
};

// The place of identity id, or 0 when it is none of the grid.
int vertex_place(const MeshGrid &g, VertexId id, VertexPlace *v) {
    const uint64_t points = static_cast<uint64_t>(grid_points(g));
    int64_t c[3];
    if (id < EDGE_DIRECTIONS * points) {
        v->d = static_cast<int32_t>(id % EDGE_DIRECTIONS);
        grid_coordinates(g, static_cast<int64_t>(id / EDGE_DIRECTIONS), c);
    } else if (id - EDGE_DIRECTIONS * points < points) {
        v->d = -1;
        grid_coordinates(g, static_cast<int64_t>(id - EDGE_DIRECTIONS * points), c);
    } else {
        return 0;
    }
    for (int a = 0; a < 3; a++) {
        v->c[a] = static_cast<int32_t>(c[a]);
        if (v->d >= 0 && c[a] + EDGE_DIRECTION[v->d][a] > g.n[a]) return 0;
    }
    return 1;
}

// The rule the vertex of identity id at p breaks, or nullptr; *v gets its
// place.
const char *vertex_fault(const MeshGrid &g, const Slab &s, VertexId id, const double *p, VertexPlace *place) {
    VertexPlace &v = *place;
    if (!vertex_place(g, id, &v)) return RULE_VERTEX_OUTSIDE;
    const int64_t top = v.c[s.axis] + (v.d >= 0 ? EDGE_DIRECTION[v.d][s.axis] : 0);
    if (v.c[s.axis] < s.first || top > s.end) return RULE_VERTEX_OUTSIDE;
    if (!finite3(p)) return RULE_VERTEX_NOT_FINITE;
    if (v.d < 0) {
        bool on_box = false;
        for (int a = 0; a < 3; a++) on_box = on_box || v.c[a] == 0 || v.c[a] == g.n[a];
        if (!on_box) return RULE_CAP_VERTEX_OFF_BOX;
        for (int a = 0; a < 3; a++)
            if (p[a] != axis_position(g, a, v.c[a])) return RULE_CAP_VERTEX_OFF_POINT;
        return nullptr;
    }
    // On the edge's line along the axes it does not move along, strictly
    // between its ends along those it does.
    for (int a = 0; a < 3; a++) {
        const double low = axis_position(g, a, v.c[a]);
        if (EDGE_DIRECTION[v.d][a] == 0 ? p[a] != low : !(p[a] > low && p[a] < axis_position(g, a, v.c[a] + 1)))
            return RULE_VERTEX_OFF_EDGE;
    }
    return nullptr;
}

// Whether the vertex of identity id is one a triangle at place may join:
// in a cell, a surface vertex on an edge of the cell; on a face square, a
// cap vertex at a corner of the square or a surface vertex on an edge of
// the square.
bool joins(const MeshGrid &g, const TrianglePlace &place, const VertexPlace &v) {
    int64_t lo[3], hi[3];  // the cell, or the square (flat across the axis)
    for (int a = 0; a < 3; a++) {
        lo[a] = place.cell[a];
        hi[a] = place.cell[a] + 1;
    }
    if (place.cap) {
        const int u = (place.axis + 1) % 3, w = (place.axis + 2) % 3;
        lo[place.axis] = hi[place.axis] = place.side ? g.n[place.axis] : 0;
        lo[u] = place.iu;
        hi[u] = place.iu + 1;
        lo[w] = place.iv;
        hi[w] = place.iv + 1;
    } else if (v.d < 0) {
        return false;
    }
    for (int a = 0; a < 3; a++) {
        const int64_t end = v.c[a] + (v.d >= 0 ? EDGE_DIRECTION[v.d][a] : 0);
        if (v.c[a] < lo[a] || end > hi[a]) return false;
    }
    return true;
}

// Whether a triangle at place belongs to the tile's slab: a cell of its
// layers, or a square of the caps it makes (the faces across the axis in
// the first and the last tile, the squares of its layers on the others).
bool in_slab(const Slab &s, const TrianglePlace &place) {
    if (!place.cap) return place.cell[s.axis] >= s.first && place.cell[s.axis] < s.end;
    if (place.axis == s.axis) return place.side ? s.end == s.g.n[s.axis] : s.first == 0;
    const int64_t layer = (place.axis + 1) % 3 == s.axis ? place.iu : place.iv;
    return layer >= s.first && layer < s.end;
}

std::string vertex_prefix(size_t v, VertexId id, const TileHeader &h) {
    return "vertex " + std::to_string(v) + " (" + vertex_text(h, id) + "), ";
}

std::string triangle_prefix(size_t t, uint64_t order) {
    return "triangle " + std::to_string(t) + " (order " + std::to_string(order) + ") ";
}

// The pieces the grid cannot see: a count, a factor of at least 1 where
// there are any, and the first cells in increasing order, none past the
// count.
bool missed_hold(const MissedPieces &m) {
    if (m.cells < 0 || (m.cells == 0 ? m.finer != 0.0 : !(m.finer >= 1.0 && std::isfinite(m.finer)))) return false;
    for (int i = 0; i < TILE_MISSED_SHOWN; i++) {
        const MissedPlace &p = m.first[i];
        if (i >= m.cells) {
            if (p.cell != -1 || p.point[0] != 0.0 || p.point[1] != 0.0 || p.point[2] != 0.0) return false;
        } else if (p.cell < 0 || (i > 0 && p.cell <= m.first[i - 1].cell) || !finite3(p.point)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int tile_header_check(const TileHeader &h, std::string *why) {
    if (h.kind != TILE_MESH && h.kind != TILE_PICTURE) return fail(why, RULE_KIND);
    if (!method_known(h)) return fail(why, RULE_METHOD);
    if (h.tiles < 1 || h.tile < 1 || h.tile > h.tiles) return fail(why, RULE_SPLIT);
    if (!bounds_hold(h.lo, h.hi)) return fail(why, RULE_BOUNDS);
    int counted = h.evaluations >= 0 && h.failures >= 0 && h.failures <= h.evaluations && h.first_failure >= -1 &&
                  (h.failures == 0) == (h.first_failure == -1) && h.inside_points >= 0 && h.boundary_points >= 0 &&
                  h.thin_points >= 0 && h.box_rays >= 0 && h.surface_rays >= 0 && h.cut_rays >= 0 &&
                  h.near_misses >= 0 && h.isolated_pixels >= 0 && h.nan_points >= 0 &&
                  h.nan_points <= h.evaluations - h.failures && (h.nan_points == 0) == (h.first_nan == -1);
    if (!counted) return fail(why, RULE_COUNTS);
    if (h.failures > 0 ? !finite3(h.failure_point) : !h.failure_text.empty()) return fail(why, RULE_FAILURE);
    if (h.nan_points > 0 ? !finite3(h.nan_point) : (h.nan_point[0] != 0 || h.nan_point[1] != 0 || h.nan_point[2] != 0))
        return fail(why, RULE_NAN);
    if (!(h.largest_slope >= 0.0)) return fail(why, RULE_STATISTICS);
    if (!missed_hold(h.missed)) return fail(why, RULE_MISSED);
    return h.kind == TILE_MESH ? mesh_header_check(h, why) : picture_header_check(h, why);
}

MeshGrid tile_grid(const TileHeader &h) { return grid_make(h.lo, h.hi, h.size[0]); }

namespace {

// The tetrahedral mesher's vertices and triangles (mesher.h).
int tetrahedra_check(const TileHeader &h, const TileMesh &m, std::string *why) {
    const MeshGrid g = tile_grid(h);
    const Slab s = slab_make(g, h.tile, h.tiles);
    const size_t vertices = m.ids.size();
    std::vector<VertexPlace> places(vertices);
    for (size_t v = 0; v < vertices; v++) {
        if (v > 0 && !(m.ids[v] > m.ids[v - 1]))
            return fail(why, "vertex " + std::to_string(v) + ", " + RULE_VERTEX_ORDER);
        if (const char *fault = vertex_fault(g, s, m.ids[v], &m.positions[3 * v], &places[v]))
            return fail(why, vertex_prefix(v, m.ids[v], h) + fault);
    }
    std::vector<char> used(vertices, 0);
    for (size_t t = 0; t < m.triangles.size(); t++) {
        const TileTriangle &tri = m.triangles[t];
        const char *fault = nullptr;
        TrianglePlace place;
        if (t > 0 && !(tri.order > m.triangles[t - 1].order))
            fault = RULE_TRIANGLE_ORDER;
        else if (!triangle_place(g, tri.order, &place) || !in_slab(s, place))
            fault = RULE_TRIANGLE_PLACE;
        for (int k = 0; k < 3 && !fault; k++) {
            const size_t v = static_cast<size_t>(tri.v[k]);
            if (tri.v[k] < 0 || v >= vertices)
                fault = RULE_TRIANGLE_VERTEX;
            else if (tri.v[k] == tri.v[(k + 1) % 3])
                fault = RULE_TRIANGLE_REPEATS;
            else if (!joins(g, place, places[v]))
                fault = RULE_TRIANGLE_ELSEWHERE;
            else
                used[v] = 1;
        }
        if (fault) return fail(why, triangle_prefix(t, tri.order) + fault);
    }
    for (size_t v = 0; v < vertices; v++)
        if (!used[v]) return fail(why, vertex_prefix(v, m.ids[v], h) + RULE_VERTEX_UNUSED);
    return 1;
}

// The dual mesher's vertices and triangles (mesh/dual.h): each vertex in
// the region its identity names, each triangle on a crossed edge the tile
// owns, joining vertices whose regions meet the edge's four cells.
int dual_check(const TileHeader &h, const TileMesh &m, std::string *why) {
    const MeshGrid g = tile_grid(h);
    const Slab s = slab_make(g, h.tile, h.tiles);
    const size_t vertices = m.ids.size();
    std::vector<double> regions(6 * vertices);
    for (size_t v = 0; v < vertices; v++) {
        double *lo = &regions[6 * v], *hi = lo + 3;
        const double *p = &m.positions[3 * v];
        const char *fault = nullptr;
        if (v > 0 && !(m.ids[v] > m.ids[v - 1]))
            return fail(why, "vertex " + std::to_string(v) + ", " + RULE_VERTEX_ORDER);
        if (!dual_vertex_region(g, m.ids[v], lo, hi))
            fault = RULE_VERTEX_UNKNOWN;
        else if (!finite3(p))
            fault = RULE_VERTEX_NOT_FINITE;
        for (int a = 0; a < 3 && !fault; a++)
            if (!(p[a] >= lo[a] && p[a] <= hi[a])) fault = RULE_VERTEX_OFF_REGION;
        if (fault) return fail(why, vertex_prefix(v, m.ids[v], h) + fault);
    }
    std::vector<char> used(vertices, 0);
    for (size_t t = 0; t < m.triangles.size(); t++) {
        const TileTriangle &tri = m.triangles[t];
        const char *fault = nullptr;
        int64_t c[3];
        int axis = 0;
        double lo[3], hi[3];
        if (t > 0 && !(tri.order > m.triangles[t - 1].order))
            fault = RULE_TRIANGLE_ORDER;
        else if (!dual_triangle_edge(g, tri.order, c, &axis) || !dual_owns_edge(s, c, axis))
            fault = RULE_TRIANGLE_PLACE;
        else
            dual_edge_box(g, c, axis, lo, hi);
        for (int k = 0; k < 3 && !fault; k++) {
            const size_t v = static_cast<size_t>(tri.v[k]);
            if (tri.v[k] < 0 || v >= vertices) {
                fault = RULE_TRIANGLE_VERTEX;
                break;
            }
            if (tri.v[k] == tri.v[(k + 1) % 3]) fault = RULE_TRIANGLE_REPEATS;
            const double *r = &regions[6 * v];
            for (int a = 0; a < 3 && !fault; a++)
                if (r[a] > hi[a] || r[3 + a] < lo[a]) fault = RULE_TRIANGLE_AWAY;
            if (!fault) used[v] = 1;
        }
        if (fault) return fail(why, triangle_prefix(t, tri.order) + fault);
    }
    for (size_t v = 0; v < vertices; v++)
        if (!used[v]) return fail(why, vertex_prefix(v, m.ids[v], h) + RULE_VERTEX_UNUSED);
    return 1;
}

}  // namespace

int tile_mesh_check(const TileHeader &h, const TileMesh &m, std::string *why) {
    switch (static_cast<TileMesher>(h.method.mesher)) {
        case MESHER_TETRAHEDRA: return tetrahedra_check(h, m, why);
        case MESHER_DUAL: return dual_check(h, m, why);
    }
    return fail(why, RULE_METHOD);
}

namespace {

std::string point_text(const double p[3]) {
    char b[96];
    std::snprintf(b, sizeof b, "(%.17g, %.17g, %.17g)", p[0], p[1], p[2]);
    return b;
}

std::string grid_vertex_text(const MeshGrid &g, VertexId id) {
    VertexPlace v;
    if (!vertex_place(g, id, &v))
        return std::string(PLACE_NO_VERTEX) + " " + std::to_string(id) + ", " + PLACE_OUTSIDE_GRID;
    const std::string point = std::string("(") + std::to_string(v.c[0]) + ", " + std::to_string(v.c[1]) + ", " +
                              std::to_string(v.c[2]) + ")";
    if (v.d < 0) return std::string(PLACE_CAP_VERTEX) + " " + point;
    return std::string(PLACE_VERTEX_ON_EDGE) + " " + point + " along " + DIRECTION_NAMES[v.d];
}

std::string dual_vertex_text(const MeshGrid &g, VertexId id) {
    double lo[3], hi[3];
    const std::string named = std::string(PLACE_NO_VERTEX) + " " + std::to_string(id) + ", ";
    if (!dual_vertex_region(g, id, lo, hi)) return named + PLACE_OUTSIDE_GRID;
    return named + PLACE_IN_REGION + " " + point_text(lo) + " to " + point_text(hi);
}

}  // namespace

std::string vertex_text(const TileHeader &h, VertexId id) {
    const MeshGrid g = tile_grid(h);
    switch (static_cast<TileMesher>(h.method.mesher)) {
        case MESHER_TETRAHEDRA: return grid_vertex_text(g, id);
        case MESHER_DUAL: return dual_vertex_text(g, id);
    }
    return grid_vertex_text(g, id);
}
