// Marching tetrahedra with box caps, on the samples of blocks.
#include "mesh/tetra/tetra.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The edge direction of steps dx, dy, dz (each 0 or 1), by dx + 2 dy + 4 dz.
struct DirectionTable {
    int of[8];
    constexpr DirectionTable() : of() {
        for (int k = 0; k < 8; k++) of[k] = -1;
        for (int d = 0; d < EDGE_DIRECTIONS; d++)
            of[EDGE_DIRECTION[d][0] + 2 * EDGE_DIRECTION[d][1] + 4 * EDGE_DIRECTION[d][2]] = d;
    }
};
constexpr DirectionTable DIRECTIONS;

int direction_of(int dx, int dy, int dz) { return DIRECTIONS.of[dx + 2 * dy + 4 * dz]; }

// The six tetrahedra of a cell: corners 0, e_a, e_a + e_b, (1,1,1) for
// each order (a, b, c) of the axes, listed with positive orientation (odd
// orders swap their last two corners).
struct Corner {
    int c[3];
};
struct Tetrahedron {
    Corner v[4];
};

struct CellTetrahedra {
    Tetrahedron t[6];
    CellTetrahedra() {
        const int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
        for (int k = 0; k < 6; k++) {
            Tetrahedron tet{};
            int p[3] = {0, 0, 0};
            tet.v[0] = Corner{{0, 0, 0}};
            for (int s = 0; s < 3; s++) {
                p[orders[k][s]] = 1;
                tet.v[s + 1] = Corner{{p[0], p[1], p[2]}};
            }
            if (k >= 3) std::swap(tet.v[2], tet.v[3]);
            t[k] = tet;
        }
    }
};
const CellTetrahedra TETRAHEDRA;

// Triangle order: the triangles of a cell's tetrahedra in cell index
// order, up to two per tetrahedron, then the caps face after face, up to
// two per triangle of a face square. triangle_place reads it back.
constexpr uint64_t ORDERS_PER_CELL = 12;
constexpr uint64_t ORDERS_PER_SQUARE = 4;

// Each side pattern of a tetrahedron's corners (bit i: corner i inside):
// how many corners are inside, and its corners put with the lone corner (or
// the inside pair) first by an even permutation, which keeps the
// orientation.
struct TetrahedronCase {
    int count;
    int order[4];
};
struct TetrahedronCases {
    TetrahedronCase of[16];
    constexpr TetrahedronCases() : of() {
        for (int pattern = 0; pattern < 16; pattern++) {
            int in[4] = {pattern & 1, (pattern >> 1) & 1, (pattern >> 2) & 1, (pattern >> 3) & 1};
            const int count = in[0] + in[1] + in[2] + in[3];
            int order_of[4] = {0, 0, 0, 0}, n = 0;
            const int lone = count == 3 ? 0 : 1;
            for (int i = 0; i < 4; i++)
                if (count == 2 ? in[i] == 1 : in[i] == lone) order_of[n++] = i;
            for (int i = 0; i < 4; i++) {
                int used = 0;
                for (int k = 0; k < n; k++) used |= order_of[k] == i;
                if (!used) order_of[n++] = i;
            }
            int inversions = 0;
            for (int i = 0; i < 4; i++)
                for (int k = i + 1; k < 4; k++) inversions += order_of[i] > order_of[k];
            if (inversions % 2) {
                const int t = order_of[2];
                order_of[2] = order_of[3];
                order_of[3] = t;
            }
            of[pattern].count = count;
            for (int i = 0; i < 4; i++) of[pattern].order[i] = order_of[i];
        }
    }
};
constexpr TetrahedronCases TETRAHEDRON_CASES;

// The triangles a tetrahedron with count corners inside makes.
constexpr int TETRAHEDRON_TRIANGLES[5] = {0, 1, 2, 1, 0};
// The triangles a triangle of a box face with count corners inside makes.
constexpr int FACE_TRIANGLES[4] = {0, 1, 2, 1};

// What the triangles of the slab are made from, and where they go.
struct Builder {
    const MeshVertices &m;
    const SampleBlocks &s;
    std::vector<MeshTriangle> *out;
    uint64_t order = 0;  // of the piece being built
    int piece = 0;       // triangles made for it
    // The grid rows whose crossings were looked up last, and where.
    struct Recent {
        int64_t row = -1, first = 0, at = 0;
    };
    static constexpr int RECENT_ROWS = 6;
    Recent recent[RECENT_ROWS];
    int next_recent = 0;

    Builder(const MeshVertices &vertices) : m(vertices), s(*vertices.s), out(nullptr) {}

    // The vertex on the grid edge between points a and b.
    int64_t crossing(const int64_t a[3], const int64_t b[3]) {
        const int64_t *lo = a;
        int dx = static_cast<int>(b[0] - a[0]), dy = static_cast<int>(b[1] - a[1]), dz = static_cast<int>(b[2] - a[2]);
        if (dx < 0 || dy < 0 || dz < 0) {
            lo = b;
            dx = -dx;
            dy = -dy;
            dz = -dz;
        }
        const MeshGrid &g = s.slab.g;
        const EdgeKey key = static_cast<EdgeKey>(grid_index(g, lo[0], lo[1], lo[2])) * EDGE_DIRECTIONS +
                            static_cast<EdgeKey>(direction_of(dx, dy, dz));
        const int64_t row = lo[1] + (g.n[1] + 1) * lo[2];
        const EdgeKey *keys = m.crossings->keys.data();
        // The cells met one after the other along a row need the keys of a
        // few grid rows, each near where the last was found.
        for (Recent &r : recent)
            if (r.row == row) {
                int64_t at = r.at;
                while (at > r.first && keys[at - 1] >= key) at--;
                while (keys[at] < key) at++;
                r.at = at;
                return at;
            }
        const int64_t first = m.crossings->row_first[static_cast<size_t>(row)];
        const int64_t at = std::lower_bound(keys + first, keys + m.crossings->row_first[static_cast<size_t>(row + 1)],
                                            key) -
                           keys;
        recent[next_recent] = Recent{row, first, at};
        next_recent = (next_recent + 1) % RECENT_ROWS;
        return at;
    }

    int64_t cap_vertex(const int64_t p[3]) const {
        const int64_t index = grid_index(s.slab.g, p[0], p[1], p[2]);
        return static_cast<int64_t>(m.crossings->keys.size()) +
               (std::lower_bound(m.caps.begin(), m.caps.end(), index) - m.caps.begin());
    }

    double distance2(int64_t a, int64_t b) const {
        double pa[3], pb[3];
        mesh_vertex_position(m, a, pa);
        mesh_vertex_position(m, b, pb);
        double d2 = 0.0;
        for (int i = 0; i < 3; i++) {
            const double d = pa[i] - pb[i];
            d2 += d * d;
        }
        return d2;
    }

    void triangle(int64_t a, int64_t b, int64_t c) {
        out->push_back(MeshTriangle{order + static_cast<uint64_t>(piece++), {a, b, c}});
    }

    // A quad q0 q1 q2 q3 in order, cut along its shorter diagonal.
    void quad(int64_t q0, int64_t q1, int64_t q2, int64_t q3) {
        if (distance2(q0, q2) <= distance2(q1, q3)) {
            triangle(q0, q1, q2);
            triangle(q0, q2, q3);
        } else {
            triangle(q1, q2, q3);
            triangle(q1, q3, q0);
        }
    }

    // The crossings of the cell being built, by the cell corners (c & 1,
    // c >> 1 & 1, c >> 2) of their ends: a tetrahedron's edges are shared
    // with the cell's other tetrahedra.
    int64_t cell_crossing[64];
    uint32_t cell_stamp[64] = {};
    uint32_t cell = 0;
    void next_cell() { cell++; }

    int64_t crossing_in_cell(const int64_t a[3], const int64_t b[3], int ca, int cb) {
        const int key = ca < cb ? 8 * ca + cb : 8 * cb + ca;
        if (cell_stamp[key] != cell) {
            cell_crossing[key] = crossing(a, b);
            cell_stamp[key] = cell;
        }
        return cell_crossing[key];
    }

    // One positively oriented tetrahedron with corner points p[0..3], their
    // sides in[0..3] and their corners of the cell corner[0..3].
    void tetrahedron(const int64_t p[4][3], const int in[4], const int corner[4]) {
        const TetrahedronCase &t = TETRAHEDRON_CASES.of[in[0] + 2 * in[1] + 4 * in[2] + 8 * in[3]];
        if (t.count == 0 || t.count == 4) return;
        const int ia = t.order[0], ib = t.order[1], ic = t.order[2], id = t.order[3];
        const int64_t *a = p[ia], *b = p[ib], *c = p[ic], *d = p[id];
        auto edge = [&](const int64_t *x, const int64_t *y, int ix, int iy) {
            return crossing_in_cell(x, y, corner[ix], corner[iy]);
        };
        if (t.count == 1) {
            triangle(edge(a, b, ia, ib), edge(a, c, ia, ic), edge(a, d, ia, id));
        } else if (t.count == 3) {
            triangle(edge(a, b, ia, ib), edge(a, d, ia, id), edge(a, c, ia, ic));
        } else {
            // a and b inside, c and d outside: the quad ac, ad, bd, bc faces
            // from {a, b} towards {c, d}.
            quad(edge(a, c, ia, ic), edge(a, d, ia, id), edge(b, d, ib, id), edge(b, c, ib, ic));
        }
    }

    int inside(const int64_t c[3]) const { return blocks_sample(s, c[0], c[1], c[2]) > 0.0f; }

    // One triangle of a box face, counter-clockwise seen from outside: the
    // part of it inside the solid becomes cap triangles.
    void cap_triangle(const int64_t p[3][3]) {
        int64_t polygon[4];
        int n = 0;
        for (int i = 0; i < 3; i++) {
            const int64_t *from = p[i], *to = p[(i + 1) % 3];
            const int from_in = inside(from), to_in = inside(to);
            if (from_in) polygon[n++] = cap_vertex(from);
            if (from_in != to_in) polygon[n++] = crossing(from, to);
        }
        if (n == 3) triangle(polygon[0], polygon[1], polygon[2]);
        if (n == 4) quad(polygon[0], polygon[1], polygon[2], polygon[3]);
    }
};

// The cells of a block row, by the grid row (jj + 4 kk) they lie in:
// each cell (i, j, k) of the slab's layers in a SAMPLED block, with the
// sides of its corners from the block's gathered box. Calls cell(row, i,
// j, k, in) for the cells with corners on both sides.
template <typename Cell>
void block_row_cells(const SampleBlocks &s, int64_t block_row, Cell cell) {
    if (s.row_first[static_cast<size_t>(block_row)] == s.row_first[static_cast<size_t>(block_row + 1)]) return;
    const MeshGrid &g = s.slab.g;
    const BlockRowBoxes r(s, block_row);
    int64_t from[3] = {0, 0, 0}, to[3] = {g.n[0], g.n[1], g.n[2]};  // cells
    from[s.slab.axis] = s.slab.first;
    to[s.slab.axis] = s.slab.end;
    for (int kk = 0; kk < BLOCK_SIDE; kk++) {
        const int64_t k = BLOCK_SIDE * r.c + kk;
        if (k >= to[2]) break;
        if (k < from[2]) continue;
        for (int jj = 0; jj < BLOCK_SIDE; jj++) {
            const int64_t j = BLOCK_SIDE * r.b + jj;
            if (j >= to[1]) break;
            if (j < from[1]) continue;
            for (int64_t block = r.first; block < r.end; block++) {
                const float *box = r.box(block);
                const int64_t a = r.a(s, block);
                for (int u = 0; u < BLOCK_SIDE; u++) {
                    const int64_t i = BLOCK_SIDE * a + u;
                    if (i >= to[0]) break;
                    if (i < from[0]) continue;
                    // Most cells lie wholly on one side.
                    int in[8], count = 0;
                    for (int c = 0; c < 8; c++) {
                        in[c] = box[blocks_box_index(u + (c & 1), jj + ((c >> 1) & 1), kk + (c >> 2))] > 0.0f;
                        count += in[c];
                    }
                    if (count == 0 || count == 8) continue;
                    cell(jj + BLOCK_SIDE * kk, i, j, k, in);
                }
            }
        }
    }
}

// The corner index (c & 1, c >> 1 & 1, c >> 2) of a tetrahedron's corner.
int corner_index(const Corner &k) { return k.c[0] + 2 * k.c[1] + 4 * k.c[2]; }

// A cap row: its face and its row of squares.
struct CapRow {
    int axis, side;
    int64_t iv;
    int64_t iu_from, iu_to;
};

// The rows of squares of face (axis, side) in the slab: from .. to of v,
// none when the slab does not hold the face.
void face_rows(const Slab &s, int axis, int side, int64_t *v_from, int64_t *v_to, int64_t *u_from, int64_t *u_to) {
    const MeshGrid &g = s.g;
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    int64_t from[3] = {0, 0, 0}, to[3] = {g.n[0], g.n[1], g.n[2]};
    from[s.axis] = s.first;
    to[s.axis] = s.end;
    *v_from = axis == s.axis ? 0 : from[v];
    *v_to = axis == s.axis ? g.n[v] : to[v];
    *u_from = axis == s.axis ? 0 : from[u];
    *u_to = axis == s.axis ? g.n[u] : to[u];
    if (axis == s.axis && (side ? s.end != g.n[axis] : s.first != 0)) *v_to = *v_from;
}

int cap_row_of(const Slab &s, int64_t row, CapRow *out) {
    for (int axis = 0; axis < 3; axis++)
        for (int side = 0; side < 2; side++) {
            int64_t v_from, v_to, u_from, u_to;
            face_rows(s, axis, side, &v_from, &v_to, &u_from, &u_to);
            if (row < v_to - v_from) {
                *out = CapRow{axis, side, v_from + row, u_from, u_to};
                return 1;
            }
            row -= v_to - v_from;
        }
    return 0;
}

// The two triangles of square iu of a cap row, counter-clockwise seen from
// outside, cut along the diagonal from the lower corner as the cells'
// tetrahedra are.
void square_triangles(const MeshGrid &g, const CapRow &r, int64_t iu, int64_t t1[3][3], int64_t t2[3][3]) {
    const int u = (r.axis + 1) % 3, v = (r.axis + 2) % 3;
    const int64_t level = r.side ? g.n[r.axis] : 0;
    int64_t c[4][3];
    const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; k++) {
        c[k][r.axis] = level;
        c[k][u] = iu + du[k];
        c[k][v] = r.iv + dv[k];
    }
    const int first[3] = {0, 1, 2}, second[3] = {0, 2, 3};
    for (int k = 0; k < 3; k++)
        for (int e = 0; e < 3; e++) {
            // The lower face is seen from outside against u x v: reverse its
            // triangles.
            const int kk = r.side ? k : 2 - k;
            t1[k][e] = c[first[kk]][e];
            t2[k][e] = c[second[kk]][e];
        }
}

// Whether the square's corners all lie in a block proven outside: it
// makes no cap.
bool square_outside(const SampleBlocks &s, const CapRow &r, int64_t iu) {
    const int u = (r.axis + 1) % 3, v = (r.axis + 2) % 3;
    int64_t c[3];
    c[r.axis] = r.side ? s.slab.g.n[r.axis] : 0;
    c[u] = iu;
    c[v] = r.iv;
    // The square's corners lie in the box of the block of its lower corner,
    // except on the upper face, which the block below it holds too.
    if (r.side && c[r.axis] % BLOCK_SIDE == 0) c[r.axis]--;
    return blocks_state(s, c[0] / BLOCK_SIDE, c[1] / BLOCK_SIDE, c[2] / BLOCK_SIDE) == BLOCK_OUTSIDE;
}

uint64_t grid_cells(const MeshGrid &g) { return static_cast<uint64_t>(g.n[0]) * g.n[1] * g.n[2]; }

// The most squares of a face: each face's squares are numbered in that
// room.
uint64_t face_room(const MeshGrid &g) {
    uint64_t squares = 0;
    for (int axis = 0; axis < 3; axis++)
        squares = std::max(squares, static_cast<uint64_t>(g.n[(axis + 1) % 3]) * g.n[(axis + 2) % 3]);
    return squares;
}

// The first order of square iu of a cap row.
uint64_t square_order(const MeshGrid &g, const CapRow &r, int64_t iu) {
    const uint64_t square = static_cast<uint64_t>(2 * r.axis + r.side) * face_room(g) +
                            static_cast<uint64_t>(r.iv) * g.n[(r.axis + 1) % 3] + static_cast<uint64_t>(iu);
    return grid_cells(g) * ORDERS_PER_CELL + ORDERS_PER_SQUARE * square;
}

}  // namespace

void find_cap_vertices(const SampleBlocks &s, const ParallelFor &parallel, std::vector<int64_t> *caps) {
    const Slab &slab = s.slab;
    const MeshGrid &g = slab.g;
    int64_t lo[3], hi[3];
    slab_point_range(slab, lo, hi);
    const int64_t planes = g.n[2] + 1;
    std::vector<std::vector<int64_t>> found(static_cast<size_t>(planes));
    parallel(planes, [&](int64_t k, int) {
        if (k < lo[2] || k > hi[2]) return;
        std::vector<int64_t> &out = found[static_cast<size_t>(k)];
        const bool face = k == 0 || k == g.n[2];
        for (int64_t j = lo[1]; j <= hi[1]; j++) {
            const bool edge = face || j == 0 || j == g.n[1];
            for (int64_t i = lo[0]; i <= hi[0]; i++) {
                if (!edge && i != 0 && i != g.n[0]) {
                    // Between the two faces across x.
                    if (g.n[0] > i) i = g.n[0] - 1;
                    continue;
                }
                if (blocks_sample(s, i, j, k) > 0.0f) out.push_back(grid_index(g, i, j, k));
            }
        }
    });
    caps->clear();
    for (const std::vector<int64_t> &plane : found) caps->insert(caps->end(), plane.begin(), plane.end());
}

void mesh_vertex_position(const MeshVertices &m, int64_t v, double p[3]) {
    const int64_t crossings = static_cast<int64_t>(m.crossings->keys.size());
    if (v < crossings) {
        for (int i = 0; i < 3; i++) p[i] = m.crossing[3 * v + i];
        return;
    }
    grid_position(m.s->slab.g, m.caps[static_cast<size_t>(v - crossings)], p);
}

void block_row_triangles(const MeshVertices &m, int64_t block_row, std::vector<MeshTriangle> rows[BLOCK_ROW_ROWS]) {
    Builder builder(m);
    const MeshGrid &g = m.s->slab.g;
    block_row_cells(*m.s, block_row, [&](int row, int64_t i, int64_t j, int64_t k, const int in[8]) {
        builder.out = &rows[row];
        const uint64_t cell = static_cast<uint64_t>(i + g.n[0] * (j + static_cast<int64_t>(g.n[1]) * k));
        builder.next_cell();
        for (int t = 0; t < 6; t++) {
            int64_t p[4][3];
            int side[4], corner[4];
            for (int v = 0; v < 4; v++) {
                const Corner &c = TETRAHEDRA.t[t].v[v];
                p[v][0] = i + c.c[0];
                p[v][1] = j + c.c[1];
                p[v][2] = k + c.c[2];
                corner[v] = corner_index(c);
                side[v] = in[corner[v]];
            }
            builder.order = cell * ORDERS_PER_CELL + 2 * static_cast<uint64_t>(t);
            builder.piece = 0;
            builder.tetrahedron(p, side, corner);
        }
    });
}

void block_row_counts(const SampleBlocks &s, int64_t block_row, int64_t counts[BLOCK_ROW_ROWS]) {
    std::fill(counts, counts + BLOCK_ROW_ROWS, 0);
    block_row_cells(s, block_row, [&](int row, int64_t, int64_t, int64_t, const int in[8]) {
        for (int t = 0; t < 6; t++) {
            int count = 0;
            for (int v = 0; v < 4; v++) count += in[corner_index(TETRAHEDRA.t[t].v[v])];
            counts[row] += TETRAHEDRON_TRIANGLES[count];
        }
    });
}

int64_t cap_rows(const Slab &s) {
    int64_t rows = 0;
    for (int axis = 0; axis < 3; axis++)
        for (int side = 0; side < 2; side++) {
            int64_t v_from, v_to, u_from, u_to;
            face_rows(s, axis, side, &v_from, &v_to, &u_from, &u_to);
            rows += v_to - v_from;
        }
    return rows;
}

void cap_row_triangles(const MeshVertices &m, int64_t row, std::vector<MeshTriangle> *out) {
    CapRow r;
    if (!cap_row_of(m.s->slab, row, &r)) return;
    const MeshGrid &g = m.s->slab.g;
    Builder builder(m);
    builder.out = out;
    for (int64_t iu = r.iu_from; iu < r.iu_to; iu++) {
        if (square_outside(*m.s, r, iu)) continue;
        int64_t t1[3][3], t2[3][3];
        square_triangles(g, r, iu, t1, t2);
        builder.order = square_order(g, r, iu);
        builder.piece = 0;
        builder.cap_triangle(t1);
        builder.order += 2;
        builder.piece = 0;
        builder.cap_triangle(t2);
    }
}

int64_t cap_row_count(const SampleBlocks &s, int64_t row) {
    CapRow r;
    if (!cap_row_of(s.slab, row, &r)) return 0;
    int64_t count = 0;
    for (int64_t iu = r.iu_from; iu < r.iu_to; iu++) {
        if (square_outside(s, r, iu)) continue;
        int64_t t[2][3][3];
        square_triangles(s.slab.g, r, iu, t[0], t[1]);
        for (const auto &tri : t) {
            int in = 0;
            for (const int64_t *p : tri) in += blocks_sample(s, p[0], p[1], p[2]) > 0.0f;
            count += FACE_TRIANGLES[in];
        }
    }
    return count;
}

void build_tile_mesh(const MeshVertices &m, const ParallelFor &parallel, TileMesh *tile) {
    const SampleBlocks &s = *m.s;
    const MeshGrid &g = s.slab.g;
    const size_t crossings = m.crossings->keys.size();
    tile->ids.assign(m.crossings->keys.begin(), m.crossings->keys.end());
    const VertexId box_base = static_cast<VertexId>(grid_points(g)) * EDGE_DIRECTIONS;
    for (int64_t c : m.caps) tile->ids.push_back(box_base + static_cast<VertexId>(c));
    tile->positions.assign(m.crossing, m.crossing + 3 * crossings);
    for (int64_t c : m.caps) {
        double p[3];
        grid_position(g, c, p);
        tile->positions.insert(tile->positions.end(), p, p + 3);
    }
    // The triangles of each block row that has SAMPLED blocks, then put in
    // the mesh's order: grid row (j, k) of cells comes from block row (j /
    // 4, k / 4).
    const int64_t block_rows = s.blocks[1] * s.blocks[2];
    std::vector<int64_t> busy;
    std::vector<int32_t> place(static_cast<size_t>(block_rows), -1);
    for (int64_t r = 0; r < block_rows; r++)
        if (s.row_first[static_cast<size_t>(r)] < s.row_first[static_cast<size_t>(r + 1)]) {
            place[static_cast<size_t>(r)] = static_cast<int32_t>(busy.size());
            busy.push_back(r);
        }
    std::vector<std::vector<MeshTriangle>> rows(busy.size() * BLOCK_ROW_ROWS);
    parallel(static_cast<int64_t>(busy.size()), [&](int64_t at, int) {
        block_row_triangles(m, busy[static_cast<size_t>(at)], &rows[static_cast<size_t>(at * BLOCK_ROW_ROWS)]);
    });
    const int64_t caps = cap_rows(s.slab);
    std::vector<std::vector<MeshTriangle>> cap(static_cast<size_t>(caps));
    parallel(caps, [&](int64_t r, int) { cap_row_triangles(m, r, &cap[static_cast<size_t>(r)]); });
    tile->triangles.clear();
    auto take = [&](std::vector<MeshTriangle> &list) {
        for (const MeshTriangle &t : list)
            tile->triangles.push_back(TileTriangle{t.order,
                                                   {static_cast<int32_t>(t.v[0]), static_cast<int32_t>(t.v[1]),
                                                    static_cast<int32_t>(t.v[2])}});
        std::vector<MeshTriangle>().swap(list);
    };
    for (int64_t k = 0; k < g.n[2]; k++)
        for (int64_t j = 0; j < g.n[1]; j++) {
            const int32_t at = place[static_cast<size_t>(j / BLOCK_SIDE + s.blocks[1] * (k / BLOCK_SIDE))];
            if (at >= 0)
                take(rows[static_cast<size_t>(at) * BLOCK_ROW_ROWS + static_cast<size_t>(j % BLOCK_SIDE) +
                          BLOCK_SIDE * static_cast<size_t>(k % BLOCK_SIDE)]);
        }
    for (std::vector<MeshTriangle> &list : cap) take(list);
}

int triangle_place(const MeshGrid &g, uint64_t order, TrianglePlace *place) {
    const uint64_t cells = grid_cells(g);
    *place = TrianglePlace{};
    if (order < cells * ORDERS_PER_CELL) {
        const uint64_t cell = order / ORDERS_PER_CELL;
        place->cell[0] = static_cast<int64_t>(cell % static_cast<uint64_t>(g.n[0]));
        place->cell[1] = static_cast<int64_t>(cell / static_cast<uint64_t>(g.n[0]) % static_cast<uint64_t>(g.n[1]));
        place->cell[2] = static_cast<int64_t>(cell / (static_cast<uint64_t>(g.n[0]) * g.n[1]));
        return 1;
    }
    const uint64_t room = face_room(g);
    const uint64_t square = (order - cells * ORDERS_PER_CELL) / ORDERS_PER_SQUARE;
    if (square / room >= 6) return 0;  // past the six faces
    place->cap = 1;
    place->axis = static_cast<int>(square / room / 2);
    place->side = static_cast<int>(square / room % 2);
    const uint64_t nu = static_cast<uint64_t>(g.n[(place->axis + 1) % 3]);
    const uint64_t nv = static_cast<uint64_t>(g.n[(place->axis + 2) % 3]);
    const uint64_t at = square % room;
    place->iu = static_cast<int64_t>(at % nu);
    place->iv = static_cast<int64_t>(at / nu);
    return at / nu < nv;
}
