// Cell vertices and merged blocks.
//
// A block of 2 x 2 x 2 children (cells, or blocks a level down) merges
// into one vertex when
//   - it lies inside the box, off its faces (the caps keep their cells);
//   - every child is empty (all its samples on one side) or may merge
//     itself: a cell with one piece and no ambiguous face, or a merged
//     block;
//   - its surface is one disk that meets each face of the block in one
//     path or not at all, and each edge of the block at most once, exactly
//     as the block's eight corners alone would have it: on the 27 points
//     of its children's corners, the corners make one piece with no
//     ambiguous face, no edge of the block changes sign twice, no face
//     encloses a loop (its four inner half edges all crossed), and the
//     children's pieces glued along the inner faces make a connected
//     surface of Euler characteristic 1 (children - crossed inner faces +
//     crossed inner edges);
//   - the tangent planes of all its crossings lie within the tolerance
//     (root mean square, in cells) of the vertex placed for them.
// The first three keep the mesh manifold and its topology that of the
// cells merged; the argument is in dual_polygon.h.
#include "mesh/dual/dual_octree.h"

#include <algorithm>
#include <cmath>

namespace {

struct Node {
    int64_t c[3];
    int32_t vertex;                  // -1: the block does not merge
    std::vector<int64_t> crossings;  // merged: its crossed edges, by index into the input's keys
    DualVertex made;                 // merged: its vertex, until it is numbered
};

// Cells and blocks are made in fixed runs of their sorted numbers, each
// run into a part of its own on some thread, and the parts joined in
// order: the same vertices in the same order on any number of threads.
constexpr int64_t PER_RUN = DUAL_PER_RUN;

int64_t runs_of(size_t count) { return (static_cast<int64_t>(count) + PER_RUN - 1) / PER_RUN; }

struct Level {
    std::vector<Node> nodes;
    DualIndex at;         // by dual_cell_number of its first cell
    DualIndex forbidden;  // blocks beside a cell that is not calm (dual_cell_number of their first cell)
};

int64_t floor_to(int64_t v, int64_t block) { return (v >= 0 ? v / block : -((-v + block - 1) / block)) * block; }

// Whether the samples of both sample planes of the cell are held.
int cell_held(const DualGrid &d, const int64_t c[3]) {
    const Slab &h = dual_held(d);
    const int64_t z = c[h.axis];
    if (z == -1) return h.first == 0;
    if (z == d.n[h.axis]) return h.end == d.n[h.axis];
    return z >= h.first && z < h.end;
}

void corner_point(const int64_t c[3], int corner, int64_t p[3]) {
    for (int a = 0; a < 3; a++) p[a] = c[a] + (corner >> a & 1);
}

double smallest_step(const DualGrid &d) { return std::min(d.g->h[0], std::min(d.g->h[1], d.g->h[2])); }

// Two normals within this of each other (cosine) face one way.
constexpr double SAME_FACING = 0.995;
// A merged block's normals all lie within this (cosine: 65 degrees) of
// their mean: a cube's corner does, a knife edge does not.
constexpr double MERGE_FACING = 0.42;
// A block whose planes fix two directions or three (eigenvalues above
// this part of the largest) holds a crease or a corner, and merges only
// within this part of the tolerance.
constexpr double FEATURE_CUTOFF = 0.01;
constexpr double FEATURE_TOLERANCE = 0.1;

struct Crossing {
    double point[3], normal[3];
};

// Whether the crossings' normals all lie within MERGE_FACING of their mean.
int facing_alike(const Crossing *crossings, size_t count) {
    double mean[3] = {0.0, 0.0, 0.0};
    for (size_t k = 0; k < count; k++)
        for (int a = 0; a < 3; a++) mean[a] += crossings[k].normal[a];
    const double length = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
    for (size_t k = 0; k < count; k++) {
        const double *n = crossings[k].normal;
        if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) continue;
        if (!(n[0] * mean[0] + n[1] * mean[1] + n[2] * mean[2] >= MERGE_FACING * length)) return 0;
    }
    return 1;
}

// The vertex of the crossings (in increasing edge order) placed in the
// cell or block at c; its quadric in *q.
DualVertex place_vertex(const DualGrid &d, const int64_t c[3], int level, int piece, const Crossing *crossings,
                        size_t count, Quadric *q) {
    DualVertex v{};
    v.id = dual_vertex_id(d, c, level, piece);
    for (int a = 0; a < 3; a++) v.c[a] = c[a];
    v.level = level;
    quadric_begin(q);
    for (size_t k = 0; k < count; k++) quadric_add_point(q, crossings[k].point);
    quadric_end_points(q);
    for (size_t k = 0; k < count; k++) {
        const double *n = crossings[k].normal;
        quadric_add_plane(q, crossings[k].point, n);
        dual_add_facing(v.facing, &v.facings, n);
    }
    double lo[3], hi[3];
    dual_cell_box(d, c, int64_t{1} << level, lo, hi);
    quadric_solve_in(*q, DUAL_EIGEN_CUTOFF, -1, lo, hi, DUAL_SLACK, v.p);
    dual_clamp(lo, hi, v.p);
    return v;
}

// The crossings of the listed cube edges of cell c, in increasing edge
// order; edge_of: the cube edge of each.
int edge_crossings(const DualGrid &d, const int64_t c[3], const int *edges, int count, Crossing *out, int *edge_of) {
    uint64_t number[CUBE_EDGES];
    count = std::min(count, CUBE_EDGES);
    for (int k = 0; k < count; k++) {
        int lo, hi;
        cube_edge_corners(edges[k], &lo, &hi);
        int64_t p[3];
        corner_point(c, lo, p);
        number[k] = dual_edge_number(d, p, edges[k] / 4);
        edge_of[k] = edges[k];
        dual_edge_crossing(d, p, edges[k] / 4, out[k].point, out[k].normal);
    }
    for (int k = 1; k < count; k++)  // at most twelve: insertion
        for (int j = k; j > 0 && number[j] < number[j - 1]; j--) {
            std::swap(number[j], number[j - 1]);
            std::swap(out[j], out[j - 1]);
            std::swap(edge_of[j], edge_of[j - 1]);
        }
    return count;
}

void make_cell(const DualGrid &d, const int64_t c[3], DualCells *cells, DualStats *stats) {
    DualCell cell{};
    for (int a = 0; a < 3; a++) cell.c[a] = c[a];
    for (int k = 0; k < 8; k++) {
        int64_t p[3];
        corner_point(c, k, p);
        if (dual_inside(d, p)) cell.inside |= static_cast<uint8_t>(1 << k);
    }
    if (cell.inside == 0 || cell.inside == 255) return;
    cell.simple = 1;
    for (int f = 0; f < CUBE_FACES; f++) {
        if (!cube_face_ambiguous(cell.inside, f)) continue;
        cell.simple = 0;
        if (dual_face_joins(d, c, f)) cell.joined |= static_cast<uint8_t>(1 << f);
    }
    cube_pieces(cell.inside, cell.joined, &cell.pieces);
    if (cell.pieces.count != 1) cell.simple = 0;
    cell.vertex = static_cast<int32_t>(cells->vertices.size());
    cell.merged = -1;
    int edges[CUBE_EDGES], n = 0;
    for (int e = 0; e < CUBE_EDGES; e++)
        if (cell.pieces.piece[e] >= 0) edges[n++] = e;
    Crossing all[CUBE_EDGES];
    int piece_of[CUBE_EDGES];
    const int found = edge_crossings(d, c, edges, n, all, piece_of);
    for (int k = 0; k < found; k++) piece_of[k] = cell.pieces.piece[piece_of[k]];
    cell.calm = cell.pieces.count == 1 && facing_alike(all, static_cast<size_t>(found));
    for (int k = 0; k < cell.pieces.count; k++) {
        Crossing crossings[CUBE_EDGES];
        int m = 0;
        for (int j = 0; j < found; j++)
            if (piece_of[j] == k) crossings[m++] = all[j];
        Quadric q;
        cells->vertices.push_back(place_vertex(d, c, 0, k, crossings, static_cast<size_t>(m), &q));
    }
    stats->cell_vertices += cell.pieces.count;
    stats->split_cells += cell.pieces.count > 1;
    cells->cells.push_back(cell);
}

// The surface cells: those around every crossed edge held, and those
// beyond the box beside each inside point on it.
void make_cells(const DualGrid &d, const ParallelFor &parallel, DualCells *cells, DualStats *stats) {
    std::vector<uint64_t> numbers;
    auto add = [&](const int64_t c[3]) {
        if (!cell_held(d, c)) return;
        for (int a = 0; a < 3; a++)
            if (c[a] < -1 || c[a] > d.n[a]) return;
        numbers.push_back(dual_cell_number(d, c));
    };
    for (int64_t i = 0; i < d.in->count; i++) {
        const EdgeKey key = d.in->keys[i];
        int64_t p[3];
        grid_coordinates(*d.g, static_cast<int64_t>(key / EDGE_DIRECTIONS), p);
        const int axis = static_cast<int>(key % EDGE_DIRECTIONS), b = (axis + 1) % 3, e = (axis + 2) % 3;
        for (int k = 0; k < 4; k++) {
            int64_t c[3] = {p[0], p[1], p[2]};
            c[b] -= k & 1;
            c[e] -= k >> 1;
            add(c);
        }
    }
    dual_box_inside_points(d, [&](const int64_t p[3], int axis, int side) {
        const int b = (axis + 1) % 3, e = (axis + 2) % 3;
        for (int k = 0; k < 4; k++) {
            int64_t c[3] = {p[0], p[1], p[2]};
            c[axis] = side ? d.n[axis] : -1;
            c[b] -= k & 1;
            c[e] -= k >> 1;
            add(c);
        }
    });
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const uint64_t nx = static_cast<uint64_t>(d.n[0] + 2), ny = static_cast<uint64_t>(d.n[1] + 2);
    const int64_t runs = runs_of(numbers.size());
    std::vector<DualCells> parts(static_cast<size_t>(runs));
    std::vector<DualStats> part_stats(static_cast<size_t>(runs));
    parallel(runs, [&](int64_t r, int) {
        const size_t end = std::min(numbers.size(), static_cast<size_t>((r + 1) * PER_RUN));
        for (size_t i = static_cast<size_t>(r * PER_RUN); i < end; i++) {
            const uint64_t number = numbers[i];
            const int64_t c[3] = {static_cast<int64_t>(number % nx) - 1, static_cast<int64_t>(number / nx % ny) - 1,
                                  static_cast<int64_t>(number / nx / ny) - 1};
            make_cell(d, c, &parts[static_cast<size_t>(r)], &part_stats[static_cast<size_t>(r)]);
        }
    });
    dual_index_reserve(&cells->cell_at, numbers.size());
    size_t cell_count = 0, vertex_count = 0;
    for (const DualCells &part : parts) {
        cell_count += part.cells.size();
        vertex_count += part.vertices.size();
    }
    cells->cells.reserve(cell_count);
    cells->vertices.reserve(vertex_count);
    for (int64_t r = 0; r < runs; r++) {
        DualCells &part = parts[static_cast<size_t>(r)];
        const int32_t base = static_cast<int32_t>(cells->vertices.size());
        for (DualCell &cell : part.cells) {
            cell.vertex += base;
            dual_index_put(&cells->cell_at, dual_cell_number(d, cell.c), static_cast<int64_t>(cells->cells.size()));
            cells->cells.push_back(cell);
        }
        cells->vertices.insert(cells->vertices.end(), part.vertices.begin(), part.vertices.end());
        dual_stats_add(stats, part_stats[static_cast<size_t>(r)]);
        std::vector<DualCell>().swap(part.cells);
        std::vector<DualVertex>().swap(part.vertices);
    }
}

// The sign at point (i, j, k) of the 3 x 3 x 3 points of a block's
// children's corners, i, j, k from 0 to 2.
struct Corners27 {
    int inside[27];
    int at(int i, int j, int k) const { return inside[i + 3 * (j + 3 * k)]; }
    int at(const int p[3]) const { return at(p[0], p[1], p[2]); }
};

// Whether the block's eight corners make one piece of surface, with no
// ambiguous face.
int corners_one_piece(const Corners27 &s) {
    int inside = 0;
    for (int k = 0; k < 8; k++)
        if (s.at(2 * (k & 1), 2 * (k >> 1 & 1), 2 * (k >> 2 & 1))) inside |= 1 << k;
    for (int f = 0; f < CUBE_FACES; f++)
        if (cube_face_ambiguous(inside, f)) return 0;
    CubePieces pieces;
    cube_pieces(inside, 0, &pieces);
    return pieces.count == 1;
}

// Whether each edge of the block changes sign at most once.
int edges_cross_once(const Corners27 &s) {
    for (int e = 0; e < CUBE_EDGES; e++) {
        int lo, hi;
        cube_edge_corners(e, &lo, &hi);
        int p[3], m[3], q[3];
        for (int a = 0; a < 3; a++) {
            p[a] = 2 * (lo >> a & 1);
            q[a] = 2 * (hi >> a & 1);
            m[a] = (p[a] + q[a]) / 2;
        }
        if ((s.at(p) != s.at(m)) + (s.at(m) != s.at(q)) > 1) return 0;
    }
    return 1;
}

// Whether no face of the block encloses a loop (its four inner half edges
// all crossed).
int faces_enclose_no_loop(const Corners27 &s) {
    for (int f = 0; f < CUBE_FACES; f++) {
        int centre[3] = {1, 1, 1};
        centre[f / 2] = 2 * (f % 2);
        int edges[4], crossed = 0;
        cube_face_edges(f, edges);
        for (int k = 0; k < 4; k++) {
            int lo, hi, m[3];
            cube_edge_corners(edges[k], &lo, &hi);
            for (int a = 0; a < 3; a++) m[a] = (lo >> a & 1) + (hi >> a & 1);
            crossed += s.at(m) != s.at(centre);
        }
        if (crossed == 4) return 0;
    }
    return 1;
}

// Whether the children's pieces, glued along the inner faces, make one
// connected surface of Euler characteristic 1: a disk.
int children_glue_into_disk(const Corners27 &s, const int child_present[8]) {
    int parent[8], pieces_count = 0, glued = 0, inner_edges = 0;
    for (int k = 0; k < 8; k++) {
        parent[k] = k;
        pieces_count += child_present[k];
    }
    auto find = [&](int x) {
        while (parent[x] != x) x = parent[x];
        return x;
    };
    for (int a = 0; a < 3; a++) {
        const int b = (a + 1) % 3, e = (a + 2) % 3;
        for (int k = 0; k < 8; k++) {
            if (k >> a & 1) continue;
            int signs = 0;
            for (int corner = 0; corner < 4; corner++) {
                int p[3];
                p[a] = 1;
                p[b] = (k >> b & 1) + (corner & 1);
                p[e] = (k >> e & 1) + (corner >> 1);
                signs += s.at(p);
            }
            if (signs == 0 || signs == 4) continue;
            glued++;
            const int x = find(k), y = find(k | 1 << a);
            if (x != y) parent[std::max(x, y)] = std::min(x, y);
        }
        for (int side = 0; side < 2; side++) {
            int p[3] = {1, 1, 1};
            p[a] = 2 * side;
            inner_edges += s.at(p) != s.at(1, 1, 1);
        }
    }
    int roots = 0;
    for (int k = 0; k < 8; k++) roots += child_present[k] && find(k) == k;
    return roots == 1 && pieces_count - glued + inner_edges == 1;
}

// The block's own surface, on its children's corners, is one disk as its
// eight corners say (see the file's head).
int block_topology_simple(const Corners27 &s, const int child_present[8]) {
    return corners_one_piece(s) && edges_cross_once(s) && faces_enclose_no_loop(s) &&
           children_glue_into_disk(s, child_present);
}

// The blocks of the given size that hold a cell, or touch one, that is
// not calm.
void forbid_beside_unrest(const DualGrid &d, const DualCells &cells, int64_t size, DualIndex *forbidden) {
    std::vector<uint64_t> blocks;
    for (const DualCell &cell : cells.cells) {
        if (cell.calm) continue;
        for (int k = 0; k < 27; k++) {
            int64_t p[3];
            for (int a = 0; a < 3; a++) p[a] = floor_to(cell.c[a] + (k / (a == 0 ? 1 : a == 1 ? 3 : 9)) % 3 - 1, size);
            blocks.push_back(dual_cell_number(d, p));
        }
    }
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    dual_index_reserve(forbidden, blocks.size());
    for (uint64_t b : blocks) dual_index_put(forbidden, b, 1);
}

// The eight children of the block at c of the given level: present[k]
// where child k holds surface, fine[k] its cell (level 1) or coarse[k]
// its node. 0 when a child may not merge: a cell not simple, a block that
// did not merge.
int block_children(const DualGrid &d, const int64_t c[3], int level, const Level &below, const DualCells *cells,
                   int present[8], const DualCell *fine[8], const Node *coarse[8]) {
    const int64_t half = (int64_t{1} << level) / 2;
    for (int k = 0; k < 8; k++) {
        int64_t child[3];
        for (int a = 0; a < 3; a++) child[a] = c[a] + half * (k >> a & 1);
        const uint64_t number = dual_cell_number(d, child);
        present[k] = 0;
        if (level == 1) {
            const int64_t found = dual_index_find(cells->cell_at, number);
            if (found < 0) continue;
            fine[k] = &cells->cells[static_cast<size_t>(found)];
            if (!fine[k]->simple) return 0;
        } else {
            const int64_t found = dual_index_find(below.at, number);
            if (found < 0) continue;
            coarse[k] = &below.nodes[static_cast<size_t>(found)];
            if (coarse[k]->vertex < 0) return 0;
        }
        present[k] = 1;
    }
    return 1;
}

// The crossed edges of the children, by index into the input's keys,
// increasing and each once.
void block_crossings(const DualGrid &d, const DualCell *const fine[8], const Node *const coarse[8],
                     std::vector<int64_t> *crossings) {
    for (int k = 0; k < 8; k++) {
        if (coarse[k]) crossings->insert(crossings->end(), coarse[k]->crossings.begin(), coarse[k]->crossings.end());
        if (!fine[k]) continue;
        for (int e = 0; e < CUBE_EDGES; e++) {
            if (fine[k]->pieces.piece[e] < 0) continue;
            int lo, hi;
            cube_edge_corners(e, &lo, &hi);
            int64_t p[3];
            corner_point(fine[k]->c, lo, p);
            const int64_t at = dual_crossing_index(d, p, e / 4);
            if (at >= 0) crossings->push_back(at);
        }
    }
    std::sort(crossings->begin(), crossings->end());
    crossings->erase(std::unique(crossings->begin(), crossings->end()), crossings->end());
}

// Whether the vertex v placed for the block at c of the given size, with
// quadric q of its crossings, shows the surface within the tolerance.
int vertex_holds(const DualGrid &d, const DualSettings &settings, const int64_t c[3], int64_t size,
                 const std::vector<Crossing> &found, const Quadric &q, const DualVertex &v) {
    // A block whose planes meet beyond it holds no feature of its own to
    // show: its cells show it better.
    double x[3], lo[3], hi[3];
    quadric_solve(q, DUAL_EIGEN_CUTOFF, 3, -1, x);
    dual_cell_box(d, c, size, lo, hi);
    for (int a = 0; a < 3; a++)
        if (!(x[a] >= lo[a] - DUAL_SLACK * (hi[a] - lo[a]) && x[a] <= hi[a] + DUAL_SLACK * (hi[a] - lo[a]))) return 0;
    // Nor does one across a knife edge: its two sides would face apart.
    if (!facing_alike(found.data(), found.size())) return 0;
    // A crease or a corner, which a user sees, is held to a tenth of the
    // tolerance: merged along a curved one the vertices would cut it.
    const double step = settings.tolerance * smallest_step(d) *
                        (quadric_rank(q, FEATURE_CUTOFF) >= 2 ? FEATURE_TOLERANCE : 1.0);
    return q.planes > 0 && quadric_error(q, v.p) <= step * step * static_cast<double>(q.planes);
}

// Tries to merge the block at c of the given level; its node record,
// whose vertex (when it merges) is numbered once the level is made.
Node merge_block(const DualGrid &d, const DualSettings &settings, const int64_t c[3], int level, const Level &below,
                 const Level &here, const DualCells *cells) {
    Node node{{c[0], c[1], c[2]}, -1, {}, {}};
    const int64_t size = int64_t{1} << level, half = size / 2;
    const Slab &h = dual_held(d);
    for (int a = 0; a < 3; a++)
        if (c[a] < 1 || c[a] + size > d.n[a] - 1) return node;
    // Its cells and those around it must all be held (they are for every
    // block a tile's polygons use: dual_held_planes).
    if (c[h.axis] - 1 < h.first || c[h.axis] + size + 1 > h.end) return node;
    // Beside a knife edge no block merges: the triangles joining it to its
    // neighbours would have to span both sides of the edge.
    if (dual_index_find(here.forbidden, dual_cell_number(d, c)) >= 0) return node;
    int present[8];
    const DualCell *fine[8] = {};
    const Node *coarse[8] = {};
    if (!block_children(d, c, level, below, cells, present, fine, coarse)) return node;
    Corners27 s;
    for (int k = 0; k < 27; k++) {
        const int64_t p[3] = {c[0] + half * (k % 3), c[1] + half * (k / 3 % 3), c[2] + half * (k / 9)};
        s.inside[k] = dual_inside(d, p);
    }
    if (!block_topology_simple(s, present)) return node;
    std::vector<int64_t> crossings;
    block_crossings(d, fine, coarse, &crossings);
    std::vector<Crossing> found(crossings.size());
    for (size_t k = 0; k < crossings.size(); k++) {
        const DualCrossing &x = d.in->crossings[crossings[k]];
        std::copy(x.point, x.point + 3, found[k].point);
        std::copy(x.normal, x.normal + 3, found[k].normal);
    }
    Quadric q;
    const DualVertex v = place_vertex(d, c, level, 0, found.data(), found.size(), &q);
    if (!vertex_holds(d, settings, c, size, found, q, v)) return node;
    node.vertex = 0;
    node.made = v;
    node.crossings.swap(crossings);
    return node;
}

}  // namespace

void dual_add_facing(float facing[DUAL_FACINGS][3], int *facings, const double n[3]) {
    if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) return;
    for (int f = 0; f < *facings; f++)
        if (facing[f][0] * n[0] + facing[f][1] * n[1] + facing[f][2] * n[2] > SAME_FACING) return;
    if (*facings == DUAL_FACINGS) return;
    for (int a = 0; a < 3; a++) facing[*facings][a] = static_cast<float>(n[a]);
    ++*facings;
}

const DualCell *dual_cell_find(const DualCells &cells, const DualGrid &d, const int64_t c[3]) {
    const int64_t found = dual_index_find(cells.cell_at, dual_cell_number(d, c));
    return found < 0 ? nullptr : &cells.cells[static_cast<size_t>(found)];
}

int dual_face_joins(const DualGrid &d, const int64_t c[3], int f) {
    const int a = f / 2;
    const int64_t plane = c[a] + f % 2;
    if (plane <= 0 || plane >= d.n[a]) return 0;
    int corners[4];
    cube_face_corners(f, corners);
    double in = 1.0, out = 1.0;
    for (int k = 0; k < 4; k++) {
        int64_t p[3];
        corner_point(c, corners[k], p);
        if (dual_is_ghost(d, p)) return 0;
        const double v = dual_value(d, p);
        if (v > 0.0)
            in *= v;
        else
            out *= v;
    }
    return in > out;
}

uint64_t dual_vertex_end(const DualGrid &d) {
    return 3 * dual_points(d) + dual_cells(d) * (DUAL_MAX_LEVELS + 1) * MAX_PIECES;
}

VertexId dual_vertex_id(const DualGrid &d, const int64_t c[3], int level, int piece) {
    return 3 * dual_points(d) +
           (dual_cell_number(d, c) * (DUAL_MAX_LEVELS + 1) + static_cast<uint64_t>(level)) * MAX_PIECES +
           static_cast<uint64_t>(piece);
}

void dual_cells_build(const DualGrid &d, const DualSettings &settings, const ParallelFor &parallel, DualCells *cells,
                      DualStats *stats) {
    cells->cells.clear();
    cells->vertices.clear();
    cells->vertex_base = 3 * dual_points(d);
    make_cells(d, parallel, cells, stats);
    const int levels = std::min(settings.levels, DUAL_MAX_LEVELS);
    std::vector<Level> tree(static_cast<size_t>(levels) + 1);
    for (int level = 1; level <= levels; level++) {
        const int64_t size = int64_t{1} << level;
        std::vector<uint64_t> numbers;
        auto add_parent = [&](const int64_t c[3]) {
            int64_t p[3];
            for (int a = 0; a < 3; a++) p[a] = floor_to(c[a], size);
            numbers.push_back(dual_cell_number(d, p));
        };
        if (level == 1) {
            for (const DualCell &cell : cells->cells)
                if (!dual_cell_is_ghost(d, cell.c)) add_parent(cell.c);
        } else {
            for (const Node &n : tree[static_cast<size_t>(level - 1)].nodes) add_parent(n.c);
        }
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        const uint64_t nx = static_cast<uint64_t>(d.n[0] + 2), ny = static_cast<uint64_t>(d.n[1] + 2);
        Level &here = tree[static_cast<size_t>(level)];
        forbid_beside_unrest(d, *cells, size, &here.forbidden);
        dual_index_reserve(&here.at, numbers.size());
        for (size_t i = 0; i < numbers.size(); i++) dual_index_put(&here.at, numbers[i], static_cast<int64_t>(i));
        here.nodes.resize(numbers.size());
        const Level &below = tree[static_cast<size_t>(level - 1)];
        parallel(runs_of(numbers.size()), [&](int64_t r, int) {
            const size_t end = std::min(numbers.size(), static_cast<size_t>((r + 1) * PER_RUN));
            for (size_t i = static_cast<size_t>(r * PER_RUN); i < end; i++) {
                const uint64_t number = numbers[i];
                const int64_t c[3] = {static_cast<int64_t>(number % nx) - 1, static_cast<int64_t>(number / nx % ny) - 1,
                                      static_cast<int64_t>(number / nx / ny) - 1};
                here.nodes[i] = merge_block(d, settings, c, level, below, here, cells);
            }
        });
        for (Node &n : here.nodes)
            if (n.vertex >= 0) {
                n.vertex = static_cast<int32_t>(cells->vertices.size());
                cells->vertices.push_back(n.made);
            }
        // The level below is no longer needed but for its vertices.
        for (Node &n : tree[static_cast<size_t>(level - 1)].nodes) std::vector<int64_t>().swap(n.crossings);
    }
    for (DualCell &cell : cells->cells) {
        if (dual_cell_is_ghost(d, cell.c)) continue;
        for (int level = 1; level <= levels; level++) {
            int64_t p[3];
            for (int a = 0; a < 3; a++) p[a] = floor_to(cell.c[a], int64_t{1} << level);
            const Level &l = tree[static_cast<size_t>(level)];
            const int64_t found = dual_index_find(l.at, dual_cell_number(d, p));
            if (found < 0 || l.nodes[static_cast<size_t>(found)].vertex < 0) break;
            cell.merged = l.nodes[static_cast<size_t>(found)].vertex;
        }
        stats->merged_cells += cell.merged >= 0;
    }
    std::vector<char> used(cells->vertices.size(), 0);
    for (const DualCell &cell : cells->cells)
        if (cell.merged >= 0 && !used[static_cast<size_t>(cell.merged)]) {
            used[static_cast<size_t>(cell.merged)] = 1;
            stats->merged_vertices++;
        }
}
