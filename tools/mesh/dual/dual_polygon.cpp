// Polygons around crossed edges: their vertices, the points put into their
// sides, and their cuts into triangles.
#include "mesh/dual/dual_polygon.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A point put into a polygon's side, with the ways the crossings it was
// placed by face.
struct DualSidePoint {
    DualPoint point;
    int facings;
    float facing[DUAL_FACINGS][3];
};

// The four cells around an edge, counter-clockwise about its axis: their
// offsets from the edge's lower end along the next two axes.
constexpr int AROUND[4][2] = {{-1, -1}, {0, -1}, {0, 0}, {-1, 0}};
constexpr int MAX_CORNERS = 8;

struct Frame {
    int axis, b, e;
    double sign;  // +1 where the polygon runs counter-clockwise about +axis
};

// A vertex of a polygon being cut.
struct Corner {
    VertexId id;
    double p[3];
    const DualVertex *v;  // none for a point put into a side
    int slots;            // the cells around the edge its vertex stands for, a bit each
    int facings;
    const float (*facing)[3];
};

Corner corner_of(const DualVertex &v, int slots) {
    return Corner{v.id, {v.p[0], v.p[1], v.p[2]}, &v, slots, v.facings, v.facing};
}

Corner corner_of(const DualSidePoint &s) {
    return Corner{s.point.id, {s.point.p[0], s.point.p[1], s.point.p[2]}, nullptr, 0, s.facings, s.facing};
}

// Twice the area of p q r seen along the edge, positive where it turns
// the way the polygon does.
double turn(const Frame &f, const double *p, const double *q, const double *r) {
    const double u0 = q[f.b] - p[f.b], u1 = q[f.e] - p[f.e], v0 = r[f.b] - p[f.b], v1 = r[f.e] - p[f.e];
    return f.sign * (u0 * v1 - u1 * v0);
}

double smallest_angle(const double *p, const double *q, const double *r) {
    const double *v[3] = {p, q, r};
    double least = M_PI;
    for (int k = 0; k < 3; k++) {
        const double *o = v[k], *x = v[(k + 1) % 3], *y = v[(k + 2) % 3];
        double u[3], w[3];
        for (int a = 0; a < 3; a++) {
            u[a] = x[a] - o[a];
            w[a] = y[a] - o[a];
        }
        const double cx = u[1] * w[2] - u[2] * w[1], cy = u[2] * w[0] - u[0] * w[2], cz = u[0] * w[1] - u[1] * w[0];
        least = std::min(least,
                         std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), u[0] * w[0] + u[1] * w[1] + u[2] * w[2]));
    }
    return least;
}

int rotate_slots(int s, int by) { return ((s << by) | (s >> (4 - by))) & 15; }

// A mesh edge between two vertices of the cells around the edge is made
// by this polygon alone where the cells lie across the edge from each
// other; between neighbours it is a side of another polygon too.
int diagonal_allowed(const Corner &x, const Corner &y) {
    if (!x.v || !y.v) return 1;
    return (rotate_slots(x.slots, 1) & y.slots) == 0 && (rotate_slots(x.slots, 3) & y.slots) == 0;
}

// An edge of a face, by its lower end and its axis.
using FaceEdge = std::array<int64_t, 4>;

// The point where a polygon side crosses a face across axis, within lo ..
// hi: least quadric error of the crossings on the face's crossed edges,
// held on the face.
void face_point(const DualGrid &d, int axis, const double lo[3], const double hi[3], const std::vector<FaceEdge> &edges,
                DualSidePoint *out) {
    struct Crossing {
        uint64_t number;
        double point[3], normal[3];
    };
    std::vector<Crossing> found(edges.size());
    for (size_t k = 0; k < edges.size(); k++) {
        const int64_t p[3] = {edges[k][0], edges[k][1], edges[k][2]};
        found[k].number = dual_edge_number(d, p, static_cast<int>(edges[k][3]));
        dual_edge_crossing(d, p, static_cast<int>(edges[k][3]), found[k].point, found[k].normal);
    }
    std::sort(found.begin(), found.end(), [](const Crossing &x, const Crossing &y) { return x.number < y.number; });
    Quadric q;
    quadric_begin(&q);
    for (const Crossing &x : found) quadric_add_point(&q, x.point);
    quadric_end_points(&q);
    out->facings = 0;
    for (const Crossing &x : found) {
        quadric_add_plane(&q, x.point, x.normal);
        dual_add_facing(out->facing, &out->facings, x.normal);
    }
    quadric_solve_in(q, DUAL_EIGEN_CUTOFF, axis, lo, hi, DUAL_SLACK, out->point.p);
    dual_clamp(lo, hi, out->point.p);
}

// The point on the face of the smaller block x (across axis, on side)
// where its mesh edge to the larger block beyond passes.
DualSidePoint block_face_point(const DualGrid &d, const DualVertex &x, int axis, int side) {
    const int64_t size = int64_t{1} << x.level, plane = x.c[axis] + (side ? size : 0);
    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
    std::vector<FaceEdge> ends;
    for (int along : {u, w}) {
        const int other = along == u ? w : u;
        for (int64_t i = x.c[other]; i <= x.c[other] + size; i++)
            for (int64_t j = x.c[along]; j < x.c[along] + size; j++) {
                int64_t p[3], q[3];
                p[axis] = q[axis] = plane;
                p[other] = q[other] = i;
                p[along] = j;
                q[along] = j + 1;
                if (dual_inside(d, p) != dual_inside(d, q)) ends.push_back({p[0], p[1], p[2], along});
            }
    }
    double lo[3], hi[3];
    dual_cell_box(d, x.c, size, lo, hi);
    lo[axis] = hi[axis] = dual_coordinate(d, axis, plane);
    DualSidePoint point{};
    point.point.id = dual_face_point_id(d, x, 2 * axis + side);
    face_point(d, axis, lo, hi, ends, &point);
    return point;
}

// Whether the face across axis between cells x (below) and y (above) is
// pinched: ambiguous, with all four of its crossed edges in one piece on
// either side.
int pinched(const DualCell &x, const DualCell &y, int axis) {
    const int fx = 2 * axis + 1, fy = 2 * axis;
    if (!cube_face_ambiguous(x.inside, fx)) return 0;
    int ex[4], ey[4];
    cube_face_edges(fx, ex);
    cube_face_edges(fy, ey);
    for (int k = 1; k < 4; k++)
        if (x.pieces.piece[ex[k]] != x.pieces.piece[ex[0]] || y.pieces.piece[ey[k]] != y.pieces.piece[ey[0]]) return 0;
    return 1;
}

// The point on the segment of pinched face (cell x below, across axis)
// that cuts off corner p of the face.
DualSidePoint pinch_point(const DualGrid &d, const DualCell &x, int axis, const int64_t p[3]) {
    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
    const int corner = static_cast<int>((p[u] - x.c[u]) + 2 * (p[w] - x.c[w]));
    std::vector<FaceEdge> ends;
    for (int along : {u, w}) {
        int64_t q[3] = {p[0], p[1], p[2]};
        q[along] = x.c[along];
        ends.push_back({q[0], q[1], q[2], along});
    }
    double lo[3], hi[3];
    dual_cell_box(d, x.c, 1, lo, hi);
    lo[axis] = hi[axis] = dual_coordinate(d, axis, p[axis]);
    DualSidePoint point{};
    point.point.id = dual_pinch_id(d, x.c, axis, corner);
    face_point(d, axis, lo, hi, ends, &point);
    return point;
}

void emit(const Corner &x, const Corner &y, const Corner &z, uint64_t order, DualPolygons *out) {
    out->triangles.push_back(DualTriangle{order, {x.id, y.id, z.id}});
}

// How far triangle x y z faces from the ways its corners' surface faces:
// for each corner, 1 - cos of the angle to the nearest of its facings.
double facing_error(const Corner &x, const Corner &y, const Corner &z) {
    const double u[3] = {y.p[0] - x.p[0], y.p[1] - x.p[1], y.p[2] - x.p[2]},
                 w[3] = {z.p[0] - x.p[0], z.p[1] - x.p[1], z.p[2] - x.p[2]};
    double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0)) return 6.0;
    for (double &v : n) v /= length;
    double error = 0.0;
    for (const Corner *c : {&x, &y, &z}) {
        double best = c->facings ? 2.0 : 0.0;
        for (int f = 0; f < c->facings; f++)
            best = std::min(best, 1.0 - (n[0] * c->facing[f][0] + n[1] * c->facing[f][1] + n[2] * c->facing[f][2]));
        error += best;
    }
    return error;
}

// A way to cut (part of) a polygon: how far its triangles face from their
// corners' surface, and its smallest angle.
struct Cut {
    double error, angle;
    int valid;
};

int better(const Cut &a, const Cut &b) {
    // Cuts whose facings differ by less than this (about eight degrees at
    // one corner) face alike: the better shaped is taken.
    constexpr double ALIKE = 0.01;
    if (!a.valid || !b.valid) return a.valid;
    if (a.error < b.error - ALIKE) return 1;
    if (b.error < a.error - ALIKE) return 0;
    return a.angle > b.angle;
}

// The best cut of the polygon into triangles (dynamic programming over its
// triangulations, at most eight corners): every triangle turns the right
// way and holds no other corner, every new side is allowed, and of those
// the triangles face as the surface at their corners does (along a convex
// crease the crease is a side, beside a concave one no triangle spans
// three crease vertices), the better shaped where two cuts face alike.
// 1 with the triangles made, or 0 where there is no such cut.
int cut_polygon(const Frame &f, const Corner *c, int n, uint64_t order, DualPolygons *out) {
    Cut best[MAX_CORNERS][MAX_CORNERS];
    int split[MAX_CORNERS][MAX_CORNERS];
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) best[i][j] = Cut{0.0, M_PI, j == i + 1};
    for (int span = 2; span < n; span++)
        for (int i = 0; i + span < n; i++) {
            const int j = i + span;
            best[i][j] = Cut{0.0, 0.0, 0};
            if (!(i == 0 && j == n - 1) && !diagonal_allowed(c[i], c[j])) continue;
            for (int k = i + 1; k < j; k++) {
                if (!best[i][k].valid || !best[k][j].valid || !(turn(f, c[i].p, c[k].p, c[j].p) > 0.0)) continue;
                int empty = 1;
                for (int r = 0; r < n && empty; r++) {
                    if (r == i || r == j || r == k) continue;
                    empty = !(turn(f, c[i].p, c[k].p, c[r].p) >= 0.0 && turn(f, c[k].p, c[j].p, c[r].p) >= 0.0 &&
                              turn(f, c[j].p, c[i].p, c[r].p) >= 0.0);
                }
                if (!empty) continue;
                const Cut here{best[i][k].error + best[k][j].error + facing_error(c[i], c[k], c[j]),
                               std::min(std::min(best[i][k].angle, best[k][j].angle),
                                        smallest_angle(c[i].p, c[k].p, c[j].p)),
                               1};
                if (better(here, best[i][j])) {
                    best[i][j] = here;
                    split[i][j] = k;
                }
            }
        }
    if (!best[0][n - 1].valid) return 0;
    int stack[MAX_CORNERS][2], top = 0, made = 0;
    stack[top][0] = 0;
    stack[top][1] = n - 1;
    top++;
    while (top > 0) {
        top--;
        const int i = stack[top][0], j = stack[top][1];
        if (j - i < 2) continue;
        const int k = split[i][j];
        emit(c[i], c[k], c[j], order + static_cast<uint64_t>(made++), out);
        stack[top][0] = i;
        stack[top][1] = k;
        top++;
        stack[top][0] = k;
        stack[top][1] = j;
        top++;
    }
    return 1;
}

// The vertices around one crossed edge, before points are put into the
// polygon's sides: runs of cells with one vertex give one corner.
struct Around {
    Frame f;
    int lower_inside;
    const DualCell *cell[4];
    int64_t where[4][3];
    Corner nodes[4];
    int first_slot[4], last_slot[4];
    int n;
};

// 1 with the corners around the edge from point c along axis; 0 where a
// cell around it has no record (*missing then set) or fewer than three
// vertices are left.
int gather(const DualGrid &d, const DualWindow &w, const int64_t c[3], int axis, Around *a, int *missing) {
    a->f = Frame{axis, (axis + 1) % 3, (axis + 2) % 3, 1.0};
    a->lower_inside = dual_inside(d, c);
    a->f.sign = a->lower_inside ? 1.0 : -1.0;
    const DualVertex *vertex[4];
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < 3; i++) a->where[k][i] = c[i];
        a->where[k][a->f.b] += AROUND[k][0];
        a->where[k][a->f.e] += AROUND[k][1];
        a->cell[k] = dual_cell_find(w, d, a->where[k]);
        if (!a->cell[k]) {
            *missing = 1;
            return 0;
        }
        const int edge = 4 * axis + (AROUND[k][0] < 0 ? 1 : 0) + (AROUND[k][1] < 0 ? 2 : 0);
        const DualCell &x = *a->cell[k];
        vertex[k] = x.merged ? x.merged : x.vertex + x.pieces.piece[edge];
    }
    // The cells in the polygon's order: counter-clockwise seen from outside.
    int order_of[4];
    for (int k = 0; k < 4; k++) order_of[k] = a->lower_inside ? k : 3 - k;
    // Start where a run begins, so that no run wraps around.
    int start = 0;
    while (start < 4 && vertex[order_of[start]] == vertex[order_of[(start + 3) % 4]]) start++;
    if (start == 4) return 0;
    a->n = 0;
    for (int i = 0; i < 4; i++) {
        const int k = order_of[(start + i) % 4];
        if (a->n > 0 && a->nodes[a->n - 1].v == vertex[k]) {
            a->nodes[a->n - 1].slots |= 1 << k;
            a->last_slot[a->n - 1] = k;
            continue;
        }
        a->nodes[a->n] = corner_of(*vertex[k], 1 << k);
        a->first_slot[a->n] = a->last_slot[a->n] = k;
        a->n++;
    }
    return a->n >= 3;
}

// The face between corner i and the next: across which axis, and whether
// the next one's cell lies above.
void side_face(const Around &a, int i, int *across, int *next_above) {
    const int sk = a.last_slot[i], tk = a.first_slot[(i + 1) % a.n];
    *across = a.where[sk][a.f.b] != a.where[tk][a.f.b] ? a.f.b : a.f.e;
    *next_above = a.where[tk][*across] > a.where[sk][*across];
}

// The point on the side between corners i and i + 1 of two blocks of
// different sizes, on the smaller one's face.
DualSidePoint side_point(const DualGrid &d, const Around &a, int i) {
    int across, next_above;
    side_face(a, i, &across, &next_above);
    const DualVertex &x = *a.nodes[i].v, &y = *a.nodes[(i + 1) % a.n].v;
    const DualVertex &small = x.level < y.level ? x : y;
    const int side = &small == &x ? next_above : !next_above;
    return block_face_point(d, small, across, side);
}

// Whether a triangle turns the right way and faces, at each corner, within
// a quarter turn of one of the ways the surface faces there.
int triangle_sound(const Frame &f, const Corner &x, const Corner &y, const Corner &z) {
    if (!(turn(f, x.p, y.p, z.p) > 0.0)) return 0;
    const double u[3] = {y.p[0] - x.p[0], y.p[1] - x.p[1], y.p[2] - x.p[2]},
                 w[3] = {z.p[0] - x.p[0], z.p[1] - x.p[1], z.p[2] - x.p[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    for (const Corner *c : {&x, &y, &z}) {
        int agrees = c->facings == 0;
        for (int k = 0; k < c->facings && !agrees; k++)
            agrees = n[0] * c->facing[k][0] + n[1] * c->facing[k][1] + n[2] * c->facing[k][2] > 0.0;
        if (!agrees) return 0;
    }
    return 1;
}

}  // namespace

void dual_mark_sides(const DualGrid &d, const DualWindow &w, DualLayer *layer, size_t t) {
    for (DualVertex &v : layer->tops[t].vertices) {
        if (v.level == 0) continue;
        const int64_t size = int64_t{1} << v.level;
        // The crossed edges inside the block's faces, where it holds two of
        // the four cells around: its triangle with the two beyond must be
        // sound as it is, and cut at the point on their side if they
        // differ in size, or all its sides to smaller blocks take points.
        for (int face = 0; face < CUBE_FACES && !v.sides; face++) {
            const int a = face / 2;
            for (int along : {(a + 1) % 3, (a + 2) % 3}) {
                const int other = 3 - a - along;
                for (int64_t i = v.c[other] + 1; i < v.c[other] + size && !v.sides; i++)
                    for (int64_t j = v.c[along]; j < v.c[along] + size && !v.sides; j++) {
                        int64_t p[3], q[3];
                        p[a] = q[a] = v.c[a] + (face % 2 ? size : 0);
                        p[other] = q[other] = i;
                        p[along] = j;
                        q[along] = j + 1;
                        if (dual_inside(d, p) == dual_inside(d, q)) continue;
                        Around around;
                        int missing = 0;
                        if (!gather(d, w, p, along, &around, &missing) || around.n != 3) continue;
                        int k = 0;
                        while (around.nodes[k].v != &v) k++;
                        const Corner &x = around.nodes[(k + 1) % 3], &y = around.nodes[(k + 2) % 3];
                        int sound = triangle_sound(around.f, around.nodes[k], x, y);
                        if (sound && x.v->level != y.v->level) {
                            const DualSidePoint point = side_point(d, around, (k + 1) % 3);
                            const Corner m = corner_of(point);
                            sound = triangle_sound(around.f, around.nodes[k], x, m) &&
                                    triangle_sound(around.f, around.nodes[k], m, y);
                        }
                        if (!sound) v.sides = 1;
                    }
            }
        }
    }
}

void dual_polygon(const DualGrid &d, const DualWindow &w, const int64_t c[3], int axis, DualPolygons *out,
                  DualStats *stats) {
    Around a;
    int missing = 0;
    if (!gather(d, w, c, axis, &a, &missing)) {
        stats->folded += missing;
        return;
    }
    const Frame &f = a.f;
    const int lower_inside = a.lower_inside;
    // The corners with points put into the sides that need one.
    Corner corners[MAX_CORNERS];
    DualSidePoint points[MAX_CORNERS];
    int count = 0, made = 0;
    for (int i = 0; i < a.n; i++) {
        corners[count++] = a.nodes[i];
        const DualVertex &x = *a.nodes[i].v, &y = *a.nodes[(i + 1) % a.n].v;
        int across, y_above;
        side_face(a, i, &across, &y_above);
        if (x.level != y.level) {
            if ((x.level > y.level ? x : y).sides) {
                points[made] = side_point(d, a, i);
                corners[count++] = corner_of(points[made++]);
            }
        } else if (x.level == 0) {
            const int sk = a.last_slot[i], tk = a.first_slot[(i + 1) % a.n];
            const DualCell &below = y_above ? *a.cell[sk] : *a.cell[tk], &above = y_above ? *a.cell[tk] : *a.cell[sk];
            if (!pinched(below, above, across)) continue;
            // The segment through this edge cuts off the end of it that is
            // inside where the face keeps its inside corners apart.
            const int cut_inside = !(below.joined >> (2 * across + 1) & 1);
            int64_t end[3] = {c[0], c[1], c[2]};
            if (lower_inside != cut_inside) end[axis]++;
            points[made] = pinch_point(d, below, across, end);
            corners[count++] = corner_of(points[made++]);
            stats->pinched_faces++;
        }
    }
    const uint64_t order = dual_edge_number(d, c, axis) * DUAL_TRIANGLES_PER_EDGE;
    const int cut_ok = cut_polygon(f, corners, count, order, out);
    if (!cut_ok) {
        // A fan around the edge's crossing: each triangle spans less than a
        // half turn about the edge where the corners lie strictly in their
        // sectors.
        stats->fans++;
        Corner centre{dual_centre_id(d, c, axis), {0, 0, 0}, nullptr, 0, 0, nullptr};
        double normal[3];
        dual_edge_crossing(d, c, axis, centre.p, normal);
        out->points.push_back(DualPoint{centre.id, {centre.p[0], centre.p[1], centre.p[2]}});
        for (int k = 0; k < count; k++) {
            const Corner &x = corners[k], &y = corners[(k + 1) % count];
            if (!(turn(f, centre.p, x.p, y.p) > 0.0)) stats->folded++;
            emit(centre, x, y, order + static_cast<uint64_t>(k), out);
        }
    }
    for (int k = 0; k < count; k++)
        out->points.push_back(DualPoint{corners[k].id, {corners[k].p[0], corners[k].p[1], corners[k].p[2]}});
}
