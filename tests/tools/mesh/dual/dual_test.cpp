// The dual mesher in-process, on a table of analytic fields sampled here
// and crossed as korvatel mesh's workers cross them (dual_crossing.h):
// closed, consistently oriented, manifold meshes of the right topology,
// with no zero-area or turned-over triangle in double precision and every
// vertex where it belongs; the cube's corners and edges reproduced;
// merging that lightens flat faces; and the same mesh, bit for bit, from
// any number of slabs welded.
#include <gtest/gtest.h>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mesh/dual/dual.h"
#include "mesh/dual/dual_cell.h"
#include "mesh/dual/dual_crossing.h"
#include "mesh/dual/qef.h"
#include "mesh/slab.h"
#include "mesh/weld.h"
#include "mesh_fixtures.h"
#include "support/mesh_check.h"

namespace {

constexpr double PI = 3.14159265358979323846;

double length3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }
double box_distance(const double p[3], double half) {
    return half - std::max(std::fabs(p[0]), std::max(std::fabs(p[1]), std::fabs(p[2])));
}

double sphere(const double p[3]) { return 1.0 - length3(p[0], p[1], p[2]); }
double cube(const double p[3]) { return box_distance(p, 0.8); }
// A cube of side 1.6 minus a cylinder of radius 0.4 along z.
double part(const double p[3]) { return std::min(cube(p), std::hypot(p[0], p[1]) - 0.4); }
// 64 balls of radius 0.3 on the 4 x 4 x 4 grid of spacing 0.5: each
// overlaps its six neighbours, so they make a lattice of 81 tunnels.
double spheres64(const double p[3]) {
    double best = -HUGE_VAL;
    for (int i = 0; i < 64; i++) {
        const double c[3] = {-0.75 + 0.5 * (i % 4), -0.75 + 0.5 * (i / 4 % 4), -0.75 + 0.5 * (i / 16)};
        best = std::max(best, 0.3 - length3(p[0] - c[0], p[1] - c[1], p[2] - c[2]));
    }
    return best;
}
// A block of edge 2 twisted about z by half a radian per unit, minus a
// ball of radius 1.2: a frame of bars whose middles are thin wedges.
double twisted(const double p[3]) {
    const double t = 0.5 * p[2], x = std::cos(t) * p[0] + std::sin(t) * p[1],
                 y = -std::sin(t) * p[0] + std::cos(t) * p[1];
    const double q[3] = {x, y, p[2]};
    return std::min(box_distance(q, 1.0), length3(p[0], p[1], p[2]) - 1.2);
}
// A knife: a slab whose thickness falls linearly to nothing along x.
double wedge(const double p[3]) {
    return std::min(std::min(0.08 * (1.0 - p[0]) - std::fabs(p[2]), 1.0 + p[0]), 0.5 - std::fabs(p[1]));
}
// Two balls of radius 0.5 touching at the origin.
double touching(const double p[3]) {
    return std::max(0.5 - length3(p[0] - 0.5, p[1], p[2]), 0.5 - length3(p[0] + 0.5, p[1], p[2]));
}
double cylinder(const double p[3]) { return 0.5 - std::hypot(p[0], p[1]); }

constexpr long ANY = -999;  // Euler characteristic not checked

struct Field {
    const char *name;
    double (*f)(const double p[3]);
    double lo[3], hi[3];
    int resolution;
    long euler;     // or ANY
    long euler_or;  // a second value allowed (ANY: none)
    double volume;  // 0: not checked
    // Meshed in slabs too (SlabsWelded...): every field but the two that
    // cost most to sample, whose slabs would show no fault the others miss.
    bool in_slabs = true;
};

const Field FIELDS[] = {
    {"sphere", sphere, {-1.2, -1.2, -1.2}, {1.2, 1.2, 1.2}, 40, 2, ANY, 4.0 / 3.0 * PI},
    {"cube", cube, {-1.3, -1.3, -1.3}, {1.3, 1.3, 1.3}, 40, 2, ANY, 1.6 * 1.6 * 1.6},
    {"cube minus cylinder", part, {-1.3, -1.3, -1.3}, {1.3, 1.3, 1.3}, 48, 0, ANY, 1.6 * 1.6 * 1.6 - PI * 0.16 * 1.6},
    {"64 spheres", spheres64, {-1.2, -1.2, -1.2}, {1.2, 1.2, 1.2}, 64, -160, ANY, 0.0, false},
    {"twisted block minus a ball", twisted, {-1.3, -1.3, -1.3}, {1.3, 1.3, 1.3}, 48, ANY, ANY, 0.0, false},
    {"thin wedge", wedge, {-1.1, -0.6, -0.2}, {1.1, 0.6, 0.2}, 44, 2, ANY, 0.0},
    {"two balls touching at a point", touching, {-1.1, -0.6, -0.6}, {1.1, 0.6, 0.6}, 33, 2, 4, 0.0},
    // The box cuts the solid: caps close it, flat on the box's faces.
    {"cylinder cut at its ends", cylinder, {-0.6, -0.6, -1}, {0.6, 0.6, 1}, 30, 2, ANY, PI * 0.25 * 2.0},
    {"sphere cut to an octant", sphere, {0, 0, 0}, {1.2, 1.2, 1.2}, 30, 2, ANY, PI / 6.0},
    {"cube cut through its corner", cube, {0.3, 0.3, 0.3}, {1.2, 1.1, 1.0}, 25, 2, ANY, 0.5 * 0.5 * 0.5},
};

const DualSettings UNIFORM = {DUAL_DEFAULT_TOLERANCE, 0};
const DualSettings MERGING = {DUAL_DEFAULT_TOLERANCE, DUAL_DEFAULT_LEVELS};

// A field's bounds over a box, from its value at the centre: none of the
// fields changes faster than this per unit length.
constexpr double STEEPEST = 2.0;
BlockState prove_box(const Field &c, const double lo[3], const double hi[3]) {
    double centre[3], half = 0.0;
    for (int a = 0; a < 3; a++) {
        centre[a] = 0.5 * (lo[a] + hi[a]);
        half += 0.25 * (hi[a] - lo[a]) * (hi[a] - lo[a]);
    }
    const double f = c.f(centre), reach = STEEPEST * std::sqrt(half);
    return f + reach < 0.0 ? BLOCK_OUTSIDE : f - reach > 0.0 ? BLOCK_INSIDE : BLOCK_UNKNOWN;
}

// The held planes sampled by blocks (mesh_fixtures.h): every block, or
// (prove) those the bounds above do not prove. Returns the blocks proven.
int64_t sample_blocks(const Field &c, const Slab &held, bool prove, SampledSlab *out) {
    const BoxProver prover = [&](const double lo[3], const double hi[3], int) { return prove_box(c, lo, hi); };
    sample_slab(c.f, 1.0, held, prove ? &prover : nullptr, parallel_serial, out);
    int64_t proven, all;
    blocks_count(out->blocks, &proven, &all);
    return proven;
}

// One tile made as korvatel mesh makes it: samples of its held planes,
// their crossed edges, a crossing and normal on each, and the mesh.
TileMesh dual_tile(const Field &c, const MeshGrid &g, int32_t tile, int32_t tiles, const DualSettings &settings,
                   bool prove, DualStats *stats, int64_t *proven) {
    DualInput in{};
    in.tile = slab_make(g, tile, tiles);
    Slab held = in.tile;
    dual_held_planes(in.tile, settings.levels, &held.first, &held.end);
    SampledSlab sampled;
    *proven += sample_blocks(c, held, prove, &sampled);
    const SampleBlocks &blocks = sampled.blocks;
    std::vector<EdgeKey> keys;
    dual_find_crossings(blocks, parallel_serial, &keys);
    std::vector<DualCrossing> crossings(keys.size());
    std::vector<int> steps;  // of the last crossing, in the order evaluated
    const DualEvaluate f = [&](const double p[3], int step) {
        steps.push_back(step);
        return c.f(p);
    };
    // The normal's points in one call: the same points, numbers and crossing.
    const DualEvaluateMany many = [&](const double *p, int count, int first, double *values) {
        for (int n = 0; n < count; n++) values[n] = f(p + 3 * n, first + n);
    };
    for (size_t e = 0; e < keys.size(); e++) {
        int64_t a, b, ca[3], cb[3];
        edge_ends(g, keys[e], &a, &b);
        grid_coordinates(g, a, ca);
        grid_coordinates(g, b, cb);
        const float lower = blocks_sample(blocks, ca[0], ca[1], ca[2]),
                    upper = blocks_sample(blocks, cb[0], cb[1], cb[2]);
        steps.clear();
        dual_place_crossing(g, keys[e], lower, upper, f, &crossings[e]);
        const std::vector<int> one = steps;
        steps.clear();
        DualCrossing batched;
        dual_place_crossing(g, keys[e], lower, upper, f, &batched, many);
        EXPECT_EQ(steps, one);
        EXPECT_EQ(std::memcmp(&batched, &crossings[e], sizeof batched), 0) << "edge " << keys[e];
    }
    in.samples = &blocks;
    in.keys = keys.data();
    in.crossings = crossings.data();
    in.count = static_cast<int64_t>(keys.size());
    TileMesh part;
    build_dual_tile_mesh(in, settings, prove ? on_threads : parallel_serial, &part, stats);
    return part;
}

struct MeshRun {
    Mesh mesh;
    DualStats stats;
    int64_t proven = 0;         // blocks proven outside or inside, left unsampled
    std::vector<VertexId> ids;  // of the welded mesh's vertices
    std::vector<TileMesh> parts;
};

MeshRun dual_run(const Field &c, int32_t tiles, const DualSettings &settings, int resolution = 0, bool prove = false) {
    const MeshGrid g = grid_make(c.lo, c.hi, resolution ? resolution : c.resolution);
    MeshRun run;
    std::vector<TileMesh> &parts = run.parts;
    for (int32_t k = 1; k <= tiles; k++)
        parts.push_back(dual_tile(c, g, k, tiles, settings, prove, &run.stats, &run.proven));
    std::vector<const TileMesh *> pointers;
    for (const TileMesh &p : parts) pointers.push_back(&p);
    WeldFault fault;
    EXPECT_TRUE(weld_tiles(pointers, &run.mesh, &run.ids, &fault))
        << c.name << ": tiles " << fault.first << " and " << fault.second << ", fault " << fault.kind;
    return run;
}

const double *at(const Mesh &m, int32_t v) { return &m.positions[3 * static_cast<size_t>(v)]; }

double distance2_of(const double *p, const double *q) {
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
}

void normal_of(const Mesh &m, size_t t, double n[3]) {
    const double *a = at(m, m.triangles[t]), *b = at(m, m.triangles[t + 1]), *c = at(m, m.triangles[t + 2]);
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    n[0] = u[1] * w[2] - u[2] * w[1];
    n[1] = u[2] * w[0] - u[0] * w[2];
    n[2] = u[0] * w[1] - u[1] * w[0];
}

// Triangles of zero area in double precision.
long zero_area(const Mesh &m) {
    long count = 0;
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        double n[3];
        normal_of(m, t, n);
        count += n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
    }
    return count;
}

// Triangles turned against the solid: the normal opposes the outward
// direction of f at each of its corners and its centre (or, on a face of
// the box, the face's).
long turned_over(const Mesh &m, const MeshGrid &g, double (*f)(const double p[3])) {
    long count = 0;
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        double n[3];
        normal_of(m, t, n);
        int on_face = -1;
        for (int a = 0; a < 3; a++)
            for (int side = 0; side < 2; side++) {
                const double plane = side ? g.hi[a] : g.lo[a];
                if (at(m, m.triangles[t])[a] == plane && at(m, m.triangles[t + 1])[a] == plane &&
                    at(m, m.triangles[t + 2])[a] == plane)
                    on_face = 2 * a + side;
            }
        if (on_face >= 0) {
            count += !((on_face % 2 ? n[on_face / 2] : -n[on_face / 2]) > 0.0);
            continue;
        }
        double points[4][3];
        for (int k = 0; k < 3; k++)
            for (int a = 0; a < 3; a++) points[k][a] = at(m, m.triangles[t + k])[a];
        for (int a = 0; a < 3; a++) points[3][a] = (points[0][a] + points[1][a] + points[2][a]) / 3.0;
        int agrees = 0;
        for (const auto &p : points) {
            double g[3];
            for (int a = 0; a < 3; a++) {
                double up[3] = {p[0], p[1], p[2]}, down[3] = {p[0], p[1], p[2]};
                up[a] += 1e-6;
                down[a] -= 1e-6;
                g[a] = f(up) - f(down);
            }
            agrees |= -(g[0] * n[0] + g[1] * n[1] + g[2] * n[2]) >= 0.0;
        }
        count += !agrees;
    }
    return count;
}

// Vertices outside the place the mesher keeps them.
long misplaced(const MeshGrid &g, const MeshRun &run) {
    long count = 0;
    for (size_t v = 0; v < run.ids.size(); v++) {
        double lo[3], hi[3];
        if (!dual_vertex_region(g, run.ids[v], lo, hi)) {
            count++;
            continue;
        }
        for (int a = 0; a < 3; a++)
            if (!(at(run.mesh, static_cast<int32_t>(v))[a] >= lo[a] &&
                  at(run.mesh, static_cast<int32_t>(v))[a] <= hi[a])) {
                count++;
                break;
            }
    }
    return count;
}

double volume_of(const Mesh &m) {
    double v = 0.0;
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        const double *a = at(m, m.triangles[t]), *b = at(m, m.triangles[t + 1]), *c = at(m, m.triangles[t + 2]);
        v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
              a[2] * (b[0] * c[1] - b[1] * c[0])) /
             6.0;
    }
    return v;
}

TEST(DualMesher, FieldsGiveClosedOrientedManifoldMeshesOfTheirTopology) {
    for (const DualSettings &settings : {UNIFORM, MERGING})
        for (const Field &c : FIELDS) {
            const std::string name = std::string(c.name) + (settings.levels ? " merged" : " on cells");
            const MeshGrid g = grid_make(c.lo, c.hi, c.resolution);
            const MeshRun run = dual_run(c, 1, settings);
            ASSERT_GT(run.mesh.triangles.size(), 100u) << name;
            const Topology t = topology(tri_mesh(run.mesh));
            EXPECT_EQ(t.edges_not_twice, 0) << name << ": every edge must have exactly two triangles";
            EXPECT_EQ(t.edges_same_direction, 0) << name << ": neighbours must run their shared edge in opposite ways";
            EXPECT_EQ(t.vertices_not_fans, 0) << name << ": every vertex must have one fan of triangles";
            EXPECT_EQ(t.degenerate, 0) << name;
            EXPECT_EQ(zero_area(run.mesh), 0) << name;
            if (c.euler != ANY) {
                EXPECT_TRUE(t.euler == c.euler || t.euler == c.euler_or) << name << ": " << t.euler;
            }
            EXPECT_EQ(misplaced(g, run), 0) << name << ": a vertex outside its cell, face or edge";
            EXPECT_EQ(turned_over(run.mesh, g, c.f), 0) << name;
            EXPECT_EQ(run.stats.folded, 0) << name;
            const double volume = volume_of(run.mesh);
            if (c.volume > 0.0) {
                EXPECT_NEAR(volume, c.volume, 0.01 * c.volume) << name;
            }
            EXPECT_GT(volume, 0.0) << name << ": positive, so the normals point outwards";
        }
}

}  // namespace

TEST(DualMesher, EveryTriangleTurnsAsItsGridEdgeCrosses) {
    // Seen along the grid edge whose polygon it belongs to, a triangle
    // turns counter-clockwise where the edge runs from inside to outside.
    for (const DualSettings &settings : {UNIFORM, MERGING})
        for (const Field &c : FIELDS) {
            const MeshGrid g = grid_make(c.lo, c.hi, c.resolution);
            const MeshRun run = dual_run(c, 1, settings);
            const TileMesh &part = run.parts[0];
            long wrong = 0;
            for (const TileTriangle &t : part.triangles) {
                int64_t p[3];
                int axis;
                dual_triangle_edge(g, t.order, p, &axis);
                int inside = 1;
                for (int a = 0; a < 3; a++) inside = inside && p[a] >= 0 && p[a] <= g.n[a];
                double x[3];
                if (inside) {
                    grid_position(g, grid_index(g, p[0], p[1], p[2]), x);
                    inside = mesh_sample(c.f(x)) > 0.0f;
                }
                const double *a = &part.positions[3 * static_cast<size_t>(t.v[0])],
                             *b = &part.positions[3 * static_cast<size_t>(t.v[1])],
                             *d = &part.positions[3 * static_cast<size_t>(t.v[2])];
                const int u = (axis + 1) % 3, w = (axis + 2) % 3;
                const double turn = (b[u] - a[u]) * (d[w] - a[w]) - (b[w] - a[w]) * (d[u] - a[u]);
                wrong += !((inside ? turn : -turn) > 0.0);
            }
            EXPECT_EQ(wrong, 0) << c.name << (settings.levels ? " merged" : " on cells");
        }
}

TEST(DualMesher, SlabsWeldedAndBlocksProvenGiveTheMeshOfOneFullRun) {
    // Against one slab with every block sampled, made on one thread: the
    // slabs welded, with the blocks the bounds prove unsampled (and the
    // mesh made on threads) or not. A tile's faults lie where slabs meet:
    // a polygon owned by both tiles or by neither shows in every field the
    // surface crosses there; a tile holding too few planes for the merged
    // blocks reaching across its slab shows in the merged sphere cut into
    // slabs of one layer, where such blocks meet every plane; a proof read
    // wrongly shows with one slab already, on the caps of proven blocks in
    // the cut fields.
    int64_t proven = 0;
    for (const DualSettings &settings : {UNIFORM, MERGING})
        for (const Field &c : FIELDS) {
            if (!c.in_slabs) continue;
            const MeshRun whole = dual_run(c, 1, settings);
            const MeshGrid g = grid_make(c.lo, c.hi, c.resolution);
            const int32_t layers = g.n[slab_axis(g)];
            for (const bool prove : {false, true})
                for (int32_t tiles : {1, 2, 7, layers}) {
                    if (tiles == 1 && !prove) continue;
                    const MeshRun split = dual_run(c, tiles, settings, 0, prove);
                    const std::string name = std::string(c.name) + (settings.levels ? " merged" : " on cells") +
                                             " in " + std::to_string(tiles) + " slabs" +
                                             (prove ? ", proven blocks unsampled" : "");
                    proven += split.proven;
                    EXPECT_TRUE(split.mesh.positions == whole.mesh.positions) << name;
                    EXPECT_TRUE(split.mesh.triangles == whole.mesh.triangles) << name;
                }
        }
    EXPECT_GT(proven, 0) << "the bounds prove no block: nothing was left unsampled";
}

// The distance from p to the triangle a b c.
double triangle_distance(const double p[3], const double *a, const double *b, const double *c) {
    double ab[3], ac[3], ap[3];
    for (int k = 0; k < 3; k++) {
        ab[k] = b[k] - a[k];
        ac[k] = c[k] - a[k];
        ap[k] = p[k] - a[k];
    }
    auto dot = [](const double *x, const double *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const double d00 = dot(ab, ab), d01 = dot(ab, ac), d11 = dot(ac, ac), d20 = dot(ap, ab), d21 = dot(ap, ac);
    const double det = d00 * d11 - d01 * d01;
    double v = (d11 * d20 - d01 * d21) / det, w = (d00 * d21 - d01 * d20) / det;
    double best = HUGE_VAL;
    if (v >= 0 && w >= 0 && v + w <= 1) {
        double q[3];
        for (int k = 0; k < 3; k++) q[k] = a[k] + v * ab[k] + w * ac[k] - p[k];
        return std::sqrt(dot(q, q));
    }
    const double *ends[3][2] = {{a, b}, {b, c}, {c, a}};
    for (const auto &e : ends) {
        double u[3], r[3];
        for (int k = 0; k < 3; k++) {
            u[k] = e[1][k] - e[0][k];
            r[k] = p[k] - e[0][k];
        }
        const double t = std::clamp(dot(r, u) / dot(u, u), 0.0, 1.0);
        double q[3];
        for (int k = 0; k < 3; k++) q[k] = e[0][k] + t * u[k] - p[k];
        best = std::min(best, std::sqrt(dot(q, q)));
    }
    return best;
}

double mesh_distance(const Mesh &m, const double p[3], double within) {
    double best = HUGE_VAL;
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        const double *a = at(m, m.triangles[t]), *b = at(m, m.triangles[t + 1]), *c = at(m, m.triangles[t + 2]);
        int near = 1;
        for (int k = 0; k < 3 && near; k++)
            near = std::min({a[k], b[k], c[k]}) <= p[k] + within && std::max({a[k], b[k], c[k]}) >= p[k] - within;
        if (near) best = std::min(best, triangle_distance(p, a, b, c));
    }
    return best;
}

TEST(DualMesher, TheCubesCornersAndEdgesAreReproduced) {
    // Within a millionth of a cell, on the mesh in double precision: the
    // corners are vertices, the edges run along mesh edges.
    for (const DualSettings &settings : {UNIFORM, MERGING})
        for (const Field *c : {&FIELDS[1], &FIELDS[2]}) {
            const MeshGrid g = grid_make(c->lo, c->hi, c->resolution);
            const MeshRun run = dual_run(*c, 1, settings);
            const double h = g.h[0], limit = 1e-6 * h;
            const std::string name = std::string(c->name) + (settings.levels ? " merged" : " on cells");
            double corner_worst = 0.0, edge_worst = 0.0;
            for (int k = 0; k < 8; k++) {
                const double corner[3] = {k & 1 ? 0.8 : -0.8, k & 2 ? 0.8 : -0.8, k & 4 ? 0.8 : -0.8};
                double best = HUGE_VAL;
                for (size_t v = 0; v < run.mesh.positions.size(); v += 3)
                    best = std::min(best, std::sqrt(distance2_of(&run.mesh.positions[v], corner)));
                corner_worst = std::max(corner_worst, best);
            }
            for (int axis = 0; axis < 3; axis++)
                for (int k = 0; k < 4; k++)
                    for (double t = -0.8; t <= 0.8; t += h / 3) {
                        double p[3];
                        p[axis] = t;
                        p[(axis + 1) % 3] = k & 1 ? 0.8 : -0.8;
                        p[(axis + 2) % 3] = k & 2 ? 0.8 : -0.8;
                        edge_worst = std::max(edge_worst, mesh_distance(run.mesh, p, h));
                    }
            EXPECT_LE(corner_worst, limit) << name;
            EXPECT_LE(edge_worst, limit) << name;
        }
}
