// Marching tetrahedra with box caps.
#include "tools/mesher.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

constexpr int DIRECTION[EDGE_DIRECTIONS][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                                                {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

int direction_of(int dx, int dy, int dz) {
    for (int d = 0; d < EDGE_DIRECTIONS; d++)
        if (DIRECTION[d][0] == dx && DIRECTION[d][1] == dy && DIRECTION[d][2] == dz) return d;
    return -1;
}

// The six tetrahedra of a cell: corners 0, e_a, e_a + e_b, (1,1,1) for
// each order (a, b, c) of the axes, listed with positive orientation (odd
// orders swap their last two corners).
struct Corner {
    int c[3];
};
struct Tetrahedron {
    Corner v[4];
};

std::vector<Tetrahedron> cell_tetrahedra() {
    const int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    std::vector<Tetrahedron> out;
    for (int t = 0; t < 6; t++) {
        Tetrahedron tet{};
        int p[3] = {0, 0, 0};
        tet.v[0] = Corner{{0, 0, 0}};
        for (int s = 0; s < 3; s++) {
            p[orders[t][s]] = 1;
            tet.v[s + 1] = Corner{{p[0], p[1], p[2]}};
        }
        if (t >= 3) std::swap(tet.v[2], tet.v[3]);
        out.push_back(tet);
    }
    return out;
}

struct Builder {
    const MeshGrid &g;
    const float *values;
    const std::vector<EdgeKey> &keys;
    Mesh *mesh;
    std::unordered_map<int64_t, int32_t> box_vertices;  // grid point -> vertex on a cap

    int inside(int64_t point) const { return values[point] > 0.0f; }

    // The vertex on the grid edge between points a and b.
    int32_t crossing(const int64_t a[3], const int64_t b[3]) const {
        const int64_t *lo = a, *hi = b;
        int dx = static_cast<int>(b[0] - a[0]), dy = static_cast<int>(b[1] - a[1]), dz = static_cast<int>(b[2] - a[2]);
        if (dx < 0 || dy < 0 || dz < 0) {
            lo = b;
            hi = a;
            dx = -dx;
            dy = -dy;
            dz = -dz;
        }
        (void)hi;
        EdgeKey key = static_cast<EdgeKey>(grid_index(g, lo[0], lo[1], lo[2])) * EDGE_DIRECTIONS +
                      static_cast<EdgeKey>(direction_of(dx, dy, dz));
        auto at = std::lower_bound(keys.begin(), keys.end(), key);
        return static_cast<int32_t>(at - keys.begin());
    }

    int32_t box_vertex(const int64_t p[3]) {
        int64_t index = grid_index(g, p[0], p[1], p[2]);
        auto found = box_vertices.find(index);
        if (found != box_vertices.end()) return found->second;
        int32_t v = static_cast<int32_t>(mesh->positions.size() / 3);
        double q[3];
        grid_position(g, index, q);
        mesh->positions.insert(mesh->positions.end(), q, q + 3);
        box_vertices.emplace(index, v);
        return v;
    }

    double distance2(int32_t a, int32_t b) const {
        double s = 0.0;
        for (int i = 0; i < 3; i++) {
            double d = mesh->positions[3 * a + i] - mesh->positions[3 * b + i];
            s += d * d;
        }
        return s;
    }

    void triangle(int32_t a, int32_t b, int32_t c) {
        mesh->triangles.push_back(a);
        mesh->triangles.push_back(b);
        mesh->triangles.push_back(c);
    }

    // A quad q0 q1 q2 q3 in order, cut along its shorter diagonal.
    void quad(int32_t q0, int32_t q1, int32_t q2, int32_t q3) {
        if (distance2(q0, q2) <= distance2(q1, q3)) {
            triangle(q0, q1, q2);
            triangle(q0, q2, q3);
        } else {
            triangle(q1, q2, q3);
            triangle(q1, q3, q0);
        }
    }

    // One positively oriented tetrahedron with corner points p[0..3].
    void tetrahedron(const int64_t p[4][3]) {
        int in[4], count = 0;
        for (int i = 0; i < 4; i++) {
            in[i] = inside(grid_index(g, p[i][0], p[i][1], p[i][2]));
            count += in[i];
        }
        if (count == 0 || count == 4) return;
        // Put the lone corner (or the inside pair) first by an even
        // permutation, which keeps the orientation.
        int order[4], n = 0;
        const int lone = count == 3 ? 0 : 1;
        if (count == 2) {
            for (int i = 0; i < 4; i++)
                if (in[i]) order[n++] = i;
        } else {
            for (int i = 0; i < 4; i++)
                if (in[i] == lone) order[n++] = i;
        }
        for (int i = 0; i < 4; i++) {
            int used = 0;
            for (int k = 0; k < n; k++) used |= order[k] == i;
            if (!used) order[n++] = i;
        }
        int inversions = 0;
        for (int i = 0; i < 4; i++)
            for (int k = i + 1; k < 4; k++) inversions += order[i] > order[k];
        if (inversions % 2) std::swap(order[2], order[3]);
        const int64_t *a = p[order[0]], *b = p[order[1]], *c = p[order[2]], *d = p[order[3]];
        if (count == 1) {
            triangle(crossing(a, b), crossing(a, c), crossing(a, d));
        } else if (count == 3) {
            triangle(crossing(a, b), crossing(a, d), crossing(a, c));
        } else {
            // a and b inside, c and d outside: the quad ac, ad, bd, bc faces
            // from {a, b} towards {c, d}.
            quad(crossing(a, c), crossing(a, d), crossing(b, d), crossing(b, c));
        }
    }

    // One triangle of a box face, counter-clockwise seen from outside: the
    // part of it inside the solid becomes cap triangles.
    void cap_triangle(const int64_t p[3][3]) {
        int32_t polygon[4];
        int n = 0;
        for (int i = 0; i < 3; i++) {
            const int64_t *s = p[i], *t = p[(i + 1) % 3];
            int s_in = inside(grid_index(g, s[0], s[1], s[2]));
            int t_in = inside(grid_index(g, t[0], t[1], t[2]));
            if (s_in) polygon[n++] = box_vertex(s);
            if (s_in != t_in) polygon[n++] = crossing(s, t);
        }
        if (n == 3) triangle(polygon[0], polygon[1], polygon[2]);
        if (n == 4) quad(polygon[0], polygon[1], polygon[2], polygon[3]);
    }

    void caps() {
        for (int axis = 0; axis < 3; axis++) {
            // u, v follow the axis cyclically, so that u x v points along it.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (int side = 0; side < 2; side++) {
                const int64_t level = side ? g.n[axis] : 0;
                for (int64_t iv = 0; iv < g.n[v]; iv++)
                    for (int64_t iu = 0; iu < g.n[u]; iu++) {
                        int64_t c[4][3];
                        const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                        for (int k = 0; k < 4; k++) {
                            c[k][axis] = level;
                            c[k][u] = iu + du[k];
                            c[k][v] = iv + dv[k];
                        }
                        // Cut along the diagonal from the lower corner, as
                        // the cells' tetrahedra are.
                        int64_t t1[3][3], t2[3][3];
                        const int first[3] = {0, 1, 2}, second[3] = {0, 2, 3};
                        for (int k = 0; k < 3; k++)
                            for (int e = 0; e < 3; e++) {
                                // The lower face is seen from outside against
                                // u x v: reverse its triangles.
                                int kk = side ? k : 2 - k;
                                t1[k][e] = c[first[kk]][e];
                                t2[k][e] = c[second[kk]][e];
                            }
                        cap_triangle(t1);
                        cap_triangle(t2);
                    }
            }
        }
    }
};

}  // namespace

MeshGrid grid_make(const double lo[3], const double hi[3], int32_t resolution) {
    MeshGrid g{};
    double longest = 0.0;
    for (int i = 0; i < 3; i++) longest = std::max(longest, hi[i] - lo[i]);
    for (int i = 0; i < 3; i++) {
        g.lo[i] = lo[i];
        g.hi[i] = hi[i];
        double cells = std::round((hi[i] - lo[i]) / longest * resolution);
        g.n[i] = std::max<int32_t>(1, static_cast<int32_t>(cells));
        g.h[i] = (hi[i] - lo[i]) / g.n[i];
    }
    return g;
}

int64_t grid_points(const MeshGrid &g) {
    return static_cast<int64_t>(g.n[0] + 1) * (g.n[1] + 1) * (g.n[2] + 1);
}

int64_t grid_index(const MeshGrid &g, int64_t i, int64_t j, int64_t k) {
    return i + (g.n[0] + 1) * (j + (g.n[1] + 1) * k);
}

void grid_position(const MeshGrid &g, int64_t index, double p[3]) {
    int64_t i = index % (g.n[0] + 1);
    int64_t rest = index / (g.n[0] + 1);
    int64_t j = rest % (g.n[1] + 1);
    int64_t k = rest / (g.n[1] + 1);
    const int64_t c[3] = {i, j, k};
    // The last sample of an axis is the box's upper bound exactly.
    for (int a = 0; a < 3; a++) p[a] = c[a] == g.n[a] ? g.hi[a] : g.lo[a] + static_cast<double>(c[a]) * g.h[a];
}

void edge_ends(const MeshGrid &g, EdgeKey key, int64_t *a, int64_t *b) {
    *a = static_cast<int64_t>(key / EDGE_DIRECTIONS);
    const int *d = DIRECTION[key % EDGE_DIRECTIONS];
    *b = *a + d[0] + (g.n[0] + 1) * (d[1] + static_cast<int64_t>(g.n[1] + 1) * d[2]);
}

void find_crossings(const MeshGrid &g, const float *values, std::vector<EdgeKey> *keys) {
    keys->clear();
    for (int64_t k = 0; k <= g.n[2]; k++)
        for (int64_t j = 0; j <= g.n[1]; j++)
            for (int64_t i = 0; i <= g.n[0]; i++) {
                const int64_t here = grid_index(g, i, j, k);
                const int in = values[here] > 0.0f;
                for (int d = 0; d < EDGE_DIRECTIONS; d++) {
                    const int *e = DIRECTION[d];
                    if (i + e[0] > g.n[0] || j + e[1] > g.n[1] || k + e[2] > g.n[2]) continue;
                    const int64_t there = grid_index(g, i + e[0], j + e[1], k + e[2]);
                    if ((values[there] > 0.0f) != in)
                        keys->push_back(static_cast<EdgeKey>(here) * EDGE_DIRECTIONS + static_cast<EdgeKey>(d));
                }
            }
}

void build_mesh(const MeshGrid &g, const float *values, const std::vector<EdgeKey> &keys, const double *crossing,
                Mesh *mesh) {
    mesh->positions.assign(crossing, crossing + 3 * keys.size());
    mesh->triangles.clear();
    Builder b{g, values, keys, mesh, {}};
    const std::vector<Tetrahedron> tets = cell_tetrahedra();
    for (int64_t k = 0; k < g.n[2]; k++)
        for (int64_t j = 0; j < g.n[1]; j++)
            for (int64_t i = 0; i < g.n[0]; i++) {
                // Most cells lie wholly on one side.
                int count = 0;
                for (int c = 0; c < 8; c++)
                    count += b.inside(grid_index(g, i + (c & 1), j + ((c >> 1) & 1), k + (c >> 2)));
                if (count == 0 || count == 8) continue;
                for (const Tetrahedron &t : tets) {
                    int64_t p[4][3];
                    for (int v = 0; v < 4; v++) {
                        p[v][0] = i + t.v[v].c[0];
                        p[v][1] = j + t.v[v].c[1];
                        p[v][2] = k + t.v[v].c[2];
                    }
                    b.tetrahedron(p);
                }
            }
    b.caps();
}
