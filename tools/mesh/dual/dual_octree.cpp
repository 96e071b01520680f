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
//   - the tangent plane of every one of its crossings passes within the
//     tolerance (in cells) of the vertex placed for them, a tenth of it on
//     a crease or a corner.
// The first three keep the mesh manifold and its topology that of the
// cells merged; the argument is in dual_polygon.h. The last bounds how far
// the surface lies from the vertex's triangles: a crossing a distance d
// from the vertex across a smooth surface of radius r lies d^2 / 2r from
// the vertex's tangent plane, as its tangent plane does from the vertex,
// and the triangles reach the neighbours' vertices on the surface about as
// far beyond, so that they pass about as close.
#include <algorithm>
#include <cmath>

#include "mesh/dual/dual_octree.h"
#include "mesh/dual/dual_projection.h"

namespace {

// A crease or a corner, which a user sees, merges only within this part of
// the tolerance: merged along a curved one the vertices would cut it.
constexpr double FEATURE_TOLERANCE = 0.1;

void vertex_facings(const DualPlanes &said, DualVertex *v) {
    v->facings = said.facings;
    for (int f = 0; f < said.facings; f++)
        for (int a = 0; a < 3; a++) v->facing[f][a] = said.facing[f][a];
}

double smallest_step(const DualGrid &d) { return std::min(d.g->h[0], std::min(d.g->h[1], d.g->h[2])); }

void corner_point(const int64_t c[3], int corner, int64_t p[3]) {
    for (int a = 0; a < 3; a++) p[a] = c[a] + (corner >> a & 1);
}

// The blocks of a top block, level by level: node k of level l is the
// block of 2^l cells at the top block's first cell + 2^l (k % m, k / m %
// m, k / m^2), m the blocks per side.
struct Node {
    int8_t state = 0;  // 0: holds no surface; 1: merged; -1: holds surface and does not merge
    uint8_t forbidden = 0;
    uint8_t counted = 0;
    DualVertex made{};               // merged: its vertex
    std::vector<int64_t> crossings;  // merged: its crossed edges, by number, increasing
    const DualVertex *final = nullptr;
};

struct Tree {
    int64_t first[3];  // the top block's first cell
    int64_t side;      // its cells per side
    int levels;
    std::vector<Node> level[DUAL_MAX_LEVELS + 1];  // 1 .. levels
    int64_t per_side(int l) const { return side >> l; }
    Node *at(int l, const int64_t c[3]) {
        const int64_t m = per_side(l);
        int64_t k[3];
        for (int a = 0; a < 3; a++) k[a] = (c[a] - first[a]) >> l;
        return &level[l][static_cast<size_t>(k[0] + m * (k[1] + m * k[2]))];
    }
    void corner(int l, size_t k, int64_t c[3]) const {
        const int64_t m = per_side(l);
        const int64_t i = static_cast<int64_t>(k);
        c[0] = first[0] + (i % m << l);
        c[1] = first[1] + (i / m % m << l);
        c[2] = first[2] + (i / m / m << l);
    }
};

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
    if (cube_ambiguous_faces(inside)) return 0;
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

// Marks the blocks of the tree beside a cell that is not calm: those that
// hold it or touch it.
void forbid_beside_unrest(const DualGrid &d, const DualWindow &w, const DualLayer &layer, Tree *tree) {
    const int64_t top = dual_top_number(d, w.levels, tree->first), across = (d.n[0] + tree->side) / tree->side;
    for (int64_t index = layer.index - 1; index <= layer.index + 1; index++) {
        const DualLayer *l = w.layer(index);
        if (!l) continue;
        for (int64_t dy = -1; dy <= 1; dy++)
            for (int64_t dx = -1; dx <= 1; dx++) {
                const int64_t number = top + dx + across * dy;
                auto from = std::lower_bound(l->unrest.begin(), l->unrest.end(), number,
                                             [](const DualUnrest &u, int64_t n) { return u.top < n; });
                for (auto u = from; u != l->unrest.end() && u->top == number; ++u)
                    for (int k = 0; k < 27; k++) {
                        int64_t q[3];
                        int inside = 1;
                        for (int a = 0; a < 3; a++) {
                            q[a] = u->c[a] + (k / (a == 0 ? 1 : a == 1 ? 3 : 9)) % 3 - 1;
                            inside = inside && q[a] >= tree->first[a] && q[a] < tree->first[a] + tree->side;
                        }
                        if (!inside) continue;
                        for (int level = 1; level <= tree->levels; level++) tree->at(level, q)->forbidden = 1;
                    }
            }
    }
}

// The crossed edges of a level-1 block's cells, by number, increasing and
// each once.
void cell_crossings(const DualGrid &d, const DualCell *const cells[8], std::vector<int64_t> *out) {
    for (int k = 0; k < 8; k++) {
        if (!cells[k]) continue;
        for (int e = 0; e < CUBE_EDGES; e++) {
            if (cells[k]->pieces.piece[e] < 0) continue;
            int lo, hi;
            cube_edge_corners(e, &lo, &hi);
            int64_t p[3];
            corner_point(cells[k]->c, lo, p);
            const int64_t at = dual_crossing_index(d, p, e / 4);
            if (at >= 0) out->push_back(at);
        }
    }
}

// The crossing of input edge number `at` as a plane.
DualPlane plane_of(const DualGrid &d, int64_t at) {
    const EdgeKey key = d.in->edges->keys[static_cast<size_t>(at)];
    const DualCrossing &x = d.in->crossings[at];
    const int axis = static_cast<int>(key % EDGE_DIRECTIONS);
    DualPlane p;
    grid_position(*d.g, static_cast<int64_t>(key / EDGE_DIRECTIONS), p.point);
    p.point[axis] = x.at;
    for (int a = 0; a < 3; a++) p.normal[a] = x.normal[a];
    p.slope = x.slope;
    return p;
}

// Tries to merge the block at c of the given level into its node.
void merge_block(const DualGrid &d, const DualSettings &settings, const DualWindow &w, Tree *tree, int level,
                 const int64_t c[3], Node *node) {
    const int64_t size = int64_t{1} << level, half = size / 2;
    // Which children hold surface, and whether each may merge.
    int present[8], any = 0, refused = 0;
    const DualCell *cells[8] = {};
    const Node *nodes[8] = {};
    const double *surface[8] = {};
    for (int k = 0; k < 8; k++) {
        int64_t child[3];
        for (int a = 0; a < 3; a++) child[a] = c[a] + half * (k >> a & 1);
        present[k] = 0;
        if (level == 1) {
            cells[k] = dual_cell_find(w, d, child);
            if (!cells[k]) continue;
            refused |= !cells[k]->simple;
            surface[k] = cells[k]->surface;
        } else {
            nodes[k] = tree->at(level - 1, child);
            if (nodes[k]->state == 0) continue;
            refused |= nodes[k]->state < 0;
            surface[k] = nodes[k]->made.p;
        }
        present[k] = 1;
        any = 1;
    }
    node->state = any ? -1 : 0;
    if (!any || refused || node->forbidden) return;
    const Slab &h = dual_held(d);
    for (int a = 0; a < 3; a++)
        if (c[a] < 1 || c[a] + size > d.n[a] - 1) return;
    // Its cells and those around it must all be held (they are for every
    // block a tile's polygons use: dual_held_planes).
    if (c[h.axis] - 1 < h.first || c[h.axis] + size + 1 > h.end) return;
    Corners27 s;
    for (int k = 0; k < 27; k++) {
        const int64_t p[3] = {c[0] + half * (k % 3), c[1] + half * (k / 3 % 3), c[2] + half * (k / 9)};
        s.inside[k] = dual_inside(d, p);
    }
    if (!block_topology_simple(s, present)) return;
    std::vector<int64_t> crossings;
    if (level == 1) cell_crossings(d, cells, &crossings);
    for (int k = 0; k < 8; k++)
        if (nodes[k] && present[k])
            crossings.insert(crossings.end(), nodes[k]->crossings.begin(), nodes[k]->crossings.end());
    std::sort(crossings.begin(), crossings.end());
    crossings.erase(std::unique(crossings.begin(), crossings.end()), crossings.end());
    std::vector<DualPlane> planes(crossings.size());
    for (size_t k = 0; k < crossings.size(); k++) planes[k] = plane_of(d, crossings[k]);
    // Nor does one across a knife edge: its two sides would face apart.
    if (!dual_facing_alike(planes.data(), planes.size())) return;
    DualVertex v{};
    v.id = dual_vertex_id(d, c, level, 0);
    for (int a = 0; a < 3; a++) v.c[a] = c[a];
    v.level = level;
    DualPlanes said;
    dual_planes_read(planes.data(), planes.size(), &said);
    vertex_facings(said, &v);
    const Quadric &q = said.q;
    const int feature = said.feature;
    if (q.planes == 0) return;
    double lo[3], hi[3];
    dual_cell_box(d, c, size, lo, hi);
    double tolerance = settings.tolerance;
    // A block whose planes meet beyond it holds no feature of its own to
    // show: its cells show it better.
    double meet[3];
    quadric_solve(q, DUAL_EIGEN_CUTOFF, 3, -1, meet);
    for (int a = 0; a < 3; a++)
        if (!(meet[a] >= lo[a] - DUAL_SLACK * (hi[a] - lo[a]) && meet[a] <= hi[a] + DUAL_SLACK * (hi[a] - lo[a])))
            return;
    if (feature) {
        // A crease or a corner, which a user sees, is held to a tenth of
        // the tolerance: merged along a curved one the vertices would cut
        // it.
        dual_place_at_feature(d, q, -1, lo, hi, v.p);
        tolerance *= FEATURE_TOLERANCE;
    } else {
        // On the surface's normal through the crossings' middle, at the
        // height of the child's point on the surface nearest that line.
        double n[3] = {0.0, 0.0, 0.0};
        for (const DualPlane &p : planes)
            for (int a = 0; a < 3; a++) n[a] += p.normal[a];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(length > 0.0)) return;
        double best = HUGE_VAL, height = 0.0;
        for (int k = 0; k < 8; k++) {
            if (!present[k]) continue;
            double r[3], along = 0.0, off = 0.0;
            for (int a = 0; a < 3; a++) {
                r[a] = surface[k][a] - q.mass[a];
                along += r[a] * n[a] / length;
            }
            for (int a = 0; a < 3; a++) off += (r[a] - along * n[a] / length) * (r[a] - along * n[a] / length);
            if (off < best) {
                best = off;
                height = along;
            }
        }
        for (int a = 0; a < 3; a++) v.p[a] = q.mass[a] + height * n[a] / length;
        dual_clamp(lo, hi, v.p);
    }
    const double step = smallest_step(d);
    if (!(dual_plane_distance(planes.data(), planes.size(), v.p) <= std::max(tolerance, DUAL_ROUNDING) * step)) return;
    node->state = 1;
    node->made = v;
    node->crossings.swap(crossings);
}

// The cells of the top block, in the order of its stored blocks.
std::vector<DualCell *> top_cells(const DualGrid &d, DualLayer *layer, const Tree &tree) {
    std::vector<DualCell *> out;
    const SampleBlocks &s = *d.in->samples;
    const int64_t blocks = tree.side / BLOCK_SIDE;
    for (int64_t k = 0; k < blocks * blocks * blocks; k++) {
        const int64_t b[3] = {tree.first[0] / BLOCK_SIDE + k % blocks, tree.first[1] / BLOCK_SIDE + k / blocks % blocks,
                              tree.first[2] / BLOCK_SIDE + k / blocks / blocks};
        if (b[0] >= s.blocks[0] || b[1] >= s.blocks[1] || b[2] >= s.blocks[2]) continue;
        const int32_t slot = blocks_slot(s, b[0], b[1], b[2]);
        if (slot < layer->slot_lo || slot >= layer->slot_hi) continue;
        const int64_t at = slot - layer->slot_lo;
        std::vector<DualCell> &run = layer->cells[static_cast<size_t>(at / DUAL_BLOCKS_PER_RUN)];
        for (int bit = 0; bit < BLOCK_POINTS; bit++) {
            const int16_t place = layer->cell_at[static_cast<size_t>(BLOCK_POINTS * at + bit)];
            if (place >= 0) out.push_back(&run[static_cast<size_t>(place)]);
        }
    }
    return out;
}

}  // namespace

void dual_surface_point(const DualGrid &d, const int64_t c[3], int piece, const DualPlane *planes, size_t count,
                        const DualPlanes &said, double x[3]) {
    double lo[3], hi[3];
    dual_cell_box(d, c, 1, lo, hi);
    DualPieceStart from;
    const int project = dual_piece_start(planes, count, said, lo, hi, &from);
    const int64_t first = dual_piece_at(*d.in->samples, *d.in->edges, c);
    dual_projected_point(from, project && first >= 0 ? d.in->projected[first + piece] : 0.0, x);
}

void dual_cell_vertices(const DualGrid &d, const DualCell &cell, std::vector<DualVertex> *out, DualStats *stats) {
    const int ghost = dual_cell_is_ghost(d, cell.c);
    double lo[3], hi[3];
    dual_cell_box(d, cell.c, 1, lo, hi);
    for (int k = 0; k < cell.pieces.count; k++) {
        DualPlane planes[CUBE_EDGES];
        const int count = dual_piece_planes(d, cell.c, cell.pieces, k, planes);
        DualPlanes said;
        dual_planes_read(planes, static_cast<size_t>(count), &said);
        DualVertex v{};
        v.id = dual_vertex_id(d, cell.c, 0, k);
        for (int a = 0; a < 3; a++) v.c[a] = cell.c[a];
        vertex_facings(said, &v);
        if (ghost) {
            // On the box's face, where the cap meets the surface.
            quadric_solve_in(said.q, DUAL_EIGEN_CUTOFF, -1, lo, hi, DUAL_SLACK, v.p);
            dual_clamp(lo, hi, v.p);
        } else if (said.feature) {
            dual_place_at_feature(d, said.q, -1, lo, hi, v.p);
        } else {
            if (k == 0 && cell.pieces.count == 1)
                std::copy(cell.surface, cell.surface + 3, v.p);
            else
                dual_surface_point(d, cell.c, k, planes, static_cast<size_t>(count), said, v.p);
            stats->on_surface++;
        }
        out->push_back(v);
    }
    stats->cell_vertices += cell.pieces.count;
    stats->split_cells += cell.pieces.count > 1;
}

void dual_top_vertices(const DualGrid &d, const DualSettings &settings, const DualWindow &w, DualLayer *layer,
                       size_t t) {
    DualTop &top = layer->tops[t];
    Tree tree;
    for (int a = 0; a < 3; a++) tree.first[a] = top.c[a];
    tree.side = dual_layer_size(w.levels);
    tree.levels = std::min(settings.levels, DUAL_MAX_LEVELS);
    for (int l = 1; l <= tree.levels; l++) {
        const int64_t m = tree.per_side(l);
        tree.level[l].resize(static_cast<size_t>(m * m * m));
    }
    forbid_beside_unrest(d, w, *layer, &tree);
    // Only the blocks over cells hold surface.
    std::vector<DualCell *> cells = top_cells(d, layer, tree);
    for (const DualCell *cell : cells)
        for (int l = 1; l <= tree.levels; l++) tree.at(l, cell->c)->state = -1;
    for (int l = 1; l <= tree.levels; l++) {
        for (size_t k = 0; k < tree.level[l].size(); k++) {
            if (tree.level[l][k].state == 0) continue;
            int64_t c[3];
            tree.corner(l, k, c);
            merge_block(d, settings, w, &tree, l, c, &tree.level[l][k]);
        }
        // The level below is no longer needed but for its vertices.
        if (l > 1)
            for (Node &n : tree.level[l - 1]) std::vector<int64_t>().swap(n.crossings);
    }
    // The largest merged block over each cell takes it; the rest place
    // their pieces' vertices.
    std::vector<Node *> over(cells.size(), nullptr);
    size_t count = 0;
    for (size_t i = 0; i < cells.size(); i++) {
        for (int l = tree.levels; l >= 1 && !over[i]; l--) {
            Node *node = tree.at(l, cells[i]->c);
            if (node->state == 1) over[i] = node;
        }
        if (!over[i]) {
            count += static_cast<size_t>(cells[i]->pieces.count);
        } else if (!over[i]->counted) {
            over[i]->counted = 1;
            count++;
        }
    }
    top.vertices.reserve(count);
    for (size_t i = 0; i < cells.size(); i++) {
        Node *node = over[i];
        if (!node) continue;
        if (!node->final) {
            top.vertices.push_back(node->made);
            node->final = &top.vertices.back();
            top.stats.merged_vertices++;
        }
        cells[i]->merged = node->final;
        top.stats.merged_cells++;
    }
    for (size_t i = 0; i < cells.size(); i++) {
        if (over[i]) continue;
        cells[i]->vertex = top.vertices.data() + top.vertices.size();
        dual_cell_vertices(d, *cells[i], &top.vertices, &top.stats);
    }
}
