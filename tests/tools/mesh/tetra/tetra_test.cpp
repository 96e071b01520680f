// The tetrahedral mesher in-process, on analytic fields sampled here:
// closed, consistently oriented meshes of the right Euler characteristic
// and volume; the same mesh, bit for bit, from any number of slabs welded,
// from blocks proven outside or inside left unsampled, and on any number
// of threads; pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "mesh/blocks.h"
#include "mesh/crossings.h"
#include "mesh/grid.h"
#include "mesh/pieces.h"
#include "mesh/slab.h"
#include "mesh/tetra/tetra.h"
#include "mesh/topology.h"
#include "mesh/weld.h"
#include "mesh_fixtures.h"
#include "support/mesh_check.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Positive inside a tube of radius 0.3 (0.09 is its square) around a circle of radius 0.7 in the
// plane z = 0. The tube reaches 1.0 from the z axis and 0.3 from the plane, so the box in FIELDS
// clears it on every side and cuts nothing.
double torus(const double p[3]) {
    const double ring = std::sqrt(p[0] * p[0] + p[1] * p[1]) - 0.7;
    return 0.09 - ring * ring - p[2] * p[2];
}
// Has no z term, so the surface of radius 0.5 runs on without end and it is the grid's box that
// stops it at z = -1 and z = 1.
double cylinder(const double p[3]) { return 0.25 - p[0] * p[0] - p[1] * p[1]; }
// Two balls apart, as distances to their centres.
double two_balls(const double p[3]) {
    const double a = std::hypot(p[0] - 0.6, p[1], p[2]), b = std::hypot(p[0] + 0.6, p[1], p[2]);
    // The nearer centre decides. The centres are 1.2 apart and each radius is 0.45, which leaves a
    // gap of 0.3 between the balls, so the mesh has to come out as two separate surfaces.
    return 0.45 - std::min(a, b);
}

// The field falls as x^2 + y^2 grows, so the least sum over the box gives the upper bound and the
// greatest gives the lower one. SLACK widens both ends, so that rounding cannot turn a near miss
// into a proof.
void cylinder_range(const double lo[3], const double hi[3], double *f_lo, double *f_hi) {
    double least, most;
    squares(lo, hi, 2, &least, &most);
    *f_lo = 0.25 - most - SLACK;
    *f_hi = 0.25 - least + SLACK;
}
void torus_range(const double lo[3], const double hi[3], double *f_lo, double *f_hi) {
    double least, most, z_least, z_most;
    squares(lo, hi, 2, &least, &most);
    // Moves the z extent into the first slot, because the call below looks at one axis and starts
    // at slot 0.
    const double zlo[3] = {lo[2], 0, 0}, zhi[3] = {hi[2], 0, 0};
    squares(zlo, zhi, 1, &z_least, &z_most);
    const double r_lo = std::sqrt(least) - 0.7, r_hi = std::sqrt(most) - 0.7;
    // The square of an interval is least at the end nearer 0, or is 0 when the interval holds 0.
    // Distances from the axis of 0.5 to 0.6 give r from -0.2 to -0.1, so least 0.01 and most 0.04.
    // Distances of 0.6 to 0.9 give -0.1 to 0.2, so least 0 and most 0.04. Squaring the two ends
    // alone would miss that 0 and could prove a block outside that the tube passes through.
    const double ring_least = r_lo > 0 ? r_lo * r_lo : r_hi < 0 ? r_hi * r_hi : 0.0;
    const double ring_most = std::max(r_lo * r_lo, r_hi * r_hi);
    *f_lo = 0.09 - ring_most - z_most - SLACK;
    *f_hi = 0.09 - ring_least - z_least + SLACK;
}

struct Field {
    const char *name;
    double (*f)(const double p[3]);
    double lo[3], hi[3];
    int resolution;
    // Summed over all closed surfaces of the mesh: 2 for each one like a sphere, 0 for a torus,
    // hence 4 for two balls.
    long euler;
    double volume;
    void (*range)(const double lo[3], const double hi[3], double *f_lo, double *f_hi);  // none: no proofs
};

const Field FIELDS[] = {
    {"sphere", unit_ball, {-1.2, -1.2, -1.2}, {1.2, 1.2, 1.2}, 40, 2, 4.0 / 3.0 * PI, unit_ball_range},
    {"torus", torus, {-1.1, -1.1, -0.4}, {1.1, 1.1, 0.4}, 48, 0, 2.0 * PI *PI * 0.7 * 0.09, torus_range},
    // The box cuts the cylinder at both ends: caps close it.
    {"cylinder cut at its ends", cylinder, {-0.6, -0.6, -1}, {0.6, 0.6, 1}, 32, 2, PI * 0.25 * 2.0, cylinder_range},
    // An octant of the sphere: the box cuts it on three faces.
    {"sphere cut to an octant", unit_ball, {0, 0, 0}, {1.2, 1.2, 1.2}, 30, 2, PI / 6.0, unit_ball_range},
    {"two balls",
     two_balls,
     {-1.2, -0.6, -0.6},
     {1.2, 0.6, 0.6},
     40,
     4,
     2 * 4.0 / 3.0 * PI * 0.45 * 0.45 * 0.45,
     nullptr},
};

// A slab of a field sampled through its blocks (mesh_fixtures.h): every
// block, or (prove) those its bounds do not prove; a vertex on every
// crossing edge by linear interpolation of the samples, a function of the
// edge alone.
struct Sampled {
    SampledSlab slab;
    Crossings crossings;
    std::vector<double> crossing;
    // Points into the three members above once sample has filled it. A Sampled therefore has to
    // stay where it is and outlive any use of vertices: a copy would still refer to the blocks and
    // crossings of the original.
    MeshVertices vertices;
};

void sample(const Field &c, const MeshGrid &g, int32_t tile, int32_t tiles, bool prove, const ParallelFor &parallel,
            Sampled *out) {
    // Calls c.range without testing it. That holds because sample_slab below is handed the prover
    // only if the field has a range, and a null pointer otherwise.
    const BoxProver prover = [&](const double lo[3], const double hi[3], int) {
        double f_lo, f_hi;
        c.range(lo, hi, &f_lo, &f_hi);
        // Zero counts as outside, so an upper bound of exactly 0 proves a block outside, while a
        // lower bound must be above 0 to prove it inside. Bounds on both sides of 0 prove nothing,
        // and the block is sampled.
        return f_hi <= 0 ? BLOCK_OUTSIDE : f_lo > 0 ? BLOCK_INSIDE : BLOCK_UNKNOWN;
    };
    sample_slab(c.f, 1.0, slab_make(g, tile, tiles), prove && c.range ? &prover : nullptr, parallel, &out->slab);
    const SampleBlocks &s = out->slab.blocks;
    find_crossings(s, parallel, &out->crossings);
    const std::vector<EdgeKey> &keys = out->crossings.keys;
    out->crossing.assign(3 * keys.size(), 0.0);
    for (size_t e = 0; e < keys.size(); e++) {
        int64_t a, b, ca[3], cb[3];
        edge_ends(g, keys[e], &a, &b);
        grid_coordinates(g, a, ca);
        grid_coordinates(g, b, cb);
        double pa[3], pb[3];
        grid_position(g, a, pa);
        grid_position(g, b, pb);
        const double va = blocks_sample(s, ca[0], ca[1], ca[2]), vb = blocks_sample(s, cb[0], cb[1], cb[2]);
        // One end is positive and the other is not, so the divisor is not 0. Samples 0.3 and -0.1
        // give 0.3 / 0.4 = 0.75 of the way from a to b. A sample of exactly 0 would put the vertex
        // on the grid point itself, where the vertices of several edges could coincide and make
        // flat triangles; the clamp keeps it 1/100 of the edge away.
        const double t = std::clamp(va / (va - vb), 0.01, 0.99);
        for (int k = 0; k < 3; k++) out->crossing[3 * e + k] = pa[k] + t * (pb[k] - pa[k]);
    }
    out->vertices.s = &s;
    out->vertices.crossings = &out->crossings;
    out->vertices.crossing = out->crossing.data();
    find_cap_vertices(s, parallel, &out->vertices.caps);
}

TileMesh mesh_tile(const Field &c, const MeshGrid &g, int32_t tile, int32_t tiles, bool prove = false,
                   const ParallelFor &parallel = parallel_serial) {
    Sampled sampled;
    sample(c, g, tile, tiles, prove, parallel, &sampled);
    TileMesh part;
    // Built while sampled is still alive, since its vertices point into it.
    build_tile_mesh(sampled.vertices, parallel, &part);
    return part;
}

Mesh mesh_in_tiles(const Field &c, const MeshGrid &g, int32_t tiles, bool prove = false,
                   const ParallelFor &parallel = parallel_serial) {
    std::vector<TileMesh> parts;
    for (int32_t k = 1; k <= tiles; k++) parts.push_back(mesh_tile(c, g, k, tiles, prove, parallel));
    // Collected in a second loop once parts is complete: push_back may move the elements, and
    // addresses taken during the first loop would then dangle.
    std::vector<const TileMesh *> pointers;
    for (const TileMesh &p : parts) pointers.push_back(&p);
    Mesh mesh;
    WeldFault fault;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // returns a mesh. After a failed weld the caller still runs on whatever mesh holds.
    EXPECT_TRUE(weld_tiles(pointers, &mesh, nullptr, &fault))
        << c.name << ": tiles " << fault.first << " and " << fault.second;
    return mesh;
}

TEST(TetraMesher, FieldsGiveClosedOrientedMeshesOfTheirTopologyAndVolume) {
    for (const Field &c : FIELDS) {
        const MeshGrid g = grid_make(c.lo, c.hi, c.resolution);
        const Mesh mesh = mesh_in_tiles(c, g, 1);
        // Counts vertex numbers, three to a triangle, so this asks for more than 100 triangles. An
        // empty mesh would pass the edge checks below without showing anything.
        ASSERT_GT(mesh.triangles.size(), 300u) << c.name;
        const Topology t = topology(tri_mesh(mesh));
        EXPECT_EQ(t.edges_not_twice, 0) << c.name << ": every edge must be shared by exactly two triangles";
        EXPECT_EQ(t.edges_same_direction, 0) << c.name << ": neighbours must run their shared edge in opposite ways";
        EXPECT_EQ(t.degenerate, 0) << c.name;
        EXPECT_EQ(t.euler, c.euler) << c.name;
        EXPECT_NEAR(t.volume, c.volume, 0.01 * c.volume) << c.name << ": positive, so the normals point outwards";
        // Every vertex is used: the welded mesh keeps no stray ones.
        std::vector<int> used(mesh.positions.size() / 3, 0);
        for (int32_t v : mesh.triangles) used[static_cast<size_t>(v)] = 1;
        EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0) << c.name;
        // And the check a merge makes finds the same, vertex fans too.
        EXPECT_EQ(mesh_check(mesh).fault, MESH_SOUND) << c.name;
    }
}

TEST(TetraMesher, SlabsProofsAndThreadsGiveTheMeshOfOneRun) {
    for (const Field &c : FIELDS) {
        const MeshGrid g = grid_make(c.lo, c.hi, c.resolution);
        const Mesh whole = mesh_in_tiles(c, g, 1);
        // As many slabs as the grid has layers of cells along the slab axis, so the last split has
        // slabs one cell thick and a weld at each inner grid plane.
        const int32_t layers = g.n[slab_axis(g)];
        for (bool prove : {false, true})
            for (int32_t tiles : {1, 2, 3, 7, layers}) {
                // Three slabs run on threads and the other splits serially, so one comparison
                // covers both. For two_balls, which has no range, prove changes nothing.
                const Mesh split = mesh_in_tiles(c, g, tiles, prove, tiles == 3 ? on_threads : parallel_serial);
                EXPECT_TRUE(split.positions == whole.positions)
                    << c.name << " in " << tiles << " slabs, proofs " << prove;
                EXPECT_TRUE(split.triangles == whole.triangles)
                    << c.name << " in " << tiles << " slabs, proofs " << prove;
            }
    }
}

// A block is proven only where its whole box is: the proofs leave most of
// the grid unsampled, every point reads with the sign of f, and the mesher
// finds the same crossings and cap vertices.
TEST(TetraMesher, ProvenBlocksKeepNoSamplesAndReadWithTheSignOfF) {
    for (const Field &c : FIELDS) {
        if (!c.range) continue;
        const MeshGrid g = grid_make(c.lo, c.hi, 64);
        Sampled full, pruned;
        sample(c, g, 1, 1, false, parallel_serial, &full);
        sample(c, g, 1, 1, true, on_threads, &pruned);
        EXPECT_EQ(full.slab.evaluated, grid_points(g)) << c.name;
        // Less than three fifths of the points may be evaluated, written in whole numbers to avoid
        // a division.
        EXPECT_LT(5 * pruned.slab.evaluated, 3 * full.slab.evaluated) << c.name;
        int64_t proven = 0, blocks = 0;
        blocks_count(pruned.slab.blocks, &proven, &blocks);
        // A block spans four cells, and a last partial block counts as one, so the division rounds
        // up: 64 cells give 67 / 4 = 16 blocks, 30 give 33 / 4 = 8.
        EXPECT_EQ(blocks, int64_t{(g.n[0] + 3) / 4} * ((g.n[1] + 3) / 4) * ((g.n[2] + 3) / 4)) << c.name;
        EXPECT_GT(2 * proven, blocks) << c.name;
        int64_t wrong = 0, unevaluated = 0;
        for (int64_t k = 0; k <= g.n[2]; k++)
            for (int64_t j = 0; j <= g.n[1]; j++)
                for (int64_t i = 0; i <= g.n[0]; i++) {
                    double p[3];
                    grid_position(g, grid_index(g, i, j, k), p);
                    const float read = blocks_sample(pruned.slab.blocks, i, j, k);
                    // Adds 1 where the signs disagree, whether the value read was sampled or
                    // stands for a proven block. Counting mismatches gives one failure per field
                    // instead of one for each point.
                    wrong += (read > 0.0f) != (c.f(p) > 0.0);
                    if (!blocks_evaluated(pruned.slab.blocks, i, j, k)) {
                        unevaluated++;
                        wrong += std::isfinite(read);  // a stand-in
                    } else {
                        wrong += read != blocks_sample(full.slab.blocks, i, j, k);
                    }
                }
        EXPECT_EQ(wrong, 0) << c.name;
        EXPECT_EQ(unevaluated + pruned.slab.evaluated, grid_points(g)) << c.name;
        EXPECT_TRUE(pruned.crossings.keys == full.crossings.keys) << c.name;
        EXPECT_TRUE(pruned.vertices.caps == full.vertices.caps) << c.name;
    }
}

TEST(TetraMesher, PiecesOfAMeshAreCountedByTheirTrianglesOnAnyNumberOfThreads) {
    const struct {
        const Field *field;
        size_t pieces;
    } cases[] = {{&FIELDS[0], 1}, {&FIELDS[1], 1}, {&FIELDS[4], 2}};
    // The entries above pick fields by their place in FIELDS, so reordering that table changes
    // which piece count is expected of which field.
    for (const auto &c : cases) {
        const MeshGrid g = grid_make(c.field->lo, c.field->hi, c.field->resolution);
        const Mesh mesh = mesh_in_tiles(*c.field, g, 1);
        const std::vector<int64_t> pieces = mesh_pieces(mesh);
        ASSERT_EQ(pieces.size(), c.pieces) << c.field->name;
        int64_t total = 0;
        for (int64_t n : pieces) total += n;
        EXPECT_EQ(total, static_cast<int64_t>(mesh.triangles.size() / 3)) << c.field->name;
        // Walks the counts from the back, where ascending order means that they descend from the
        // front; equal counts are allowed.
        EXPECT_TRUE(std::is_sorted(pieces.rbegin(), pieces.rend())) << "largest first";
        PieceFinder f;
        pieces_begin(&f, static_cast<int64_t>(mesh.positions.size() / 3));
        // Many threads join triangles into the one finder at once, in no fixed order. The result
        // is read after the loop has returned and has to equal the counts of mesh_pieces.
        on_threads(static_cast<int64_t>(mesh.triangles.size() / 3), [&](int64_t t, int) {
            const int64_t v[3] = {mesh.triangles[3 * t], mesh.triangles[3 * t + 1], mesh.triangles[3 * t + 2]};
            pieces_add(&f, v);
        });
        EXPECT_EQ(pieces_end(&f), pieces) << c.field->name;
    }
}

}  // namespace
