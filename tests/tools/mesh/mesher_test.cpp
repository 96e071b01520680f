// The mesher in-process, on analytic fields sampled here: closed,
// consistently oriented meshes of the right Euler characteristic and
// volume; the same mesh, bit for bit, from any number of slabs welded,
// from blocks proven outside or inside left unsampled, and on any number of
// threads; samples inside exactly where f > 0; the thickness and the
// changes of f the summary reports; pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "mesh/blocks.h"
#include "mesh/grid.h"
#include "mesh/mesh_file.h"
#include "mesh/mesher.h"
#include "mesh/pieces.h"
#include "mesh/slab.h"
#include "mesh/survey.h"
#include "mesh/topology.h"
#include "mesh/weld.h"
#include "support/mesh_check.h"
#include "mesh_fixtures.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Positive inside the unit ball, zero on its surface and negative outside, the sign convention the
// fields here share. The value is one minus the squared distance, not a distance.
double sphere(const double p[3]) { return 1.0 - p[0] * p[0] - p[1] * p[1] - p[2] * p[2]; }
// A tube of radius 0.3 (0.09 is its square) around a circle of radius 0.7 in the plane z = 0. At
// (0.7, 0, 0) ring is 0 and f is 0.09; at the origin ring is -0.7 and f is -0.4.
double torus(const double p[3]) {
    const double ring = std::sqrt(p[0] * p[0] + p[1] * p[1]) - 0.7;
    return 0.09 - ring * ring - p[2] * p[2];
}
// Radius 0.5 around the z axis. z does not enter, so the surface has no ends of its own and needs
// the box to close it.
double cylinder(const double p[3]) { return 0.25 - p[0] * p[0] - p[1] * p[1]; }
// Two balls apart, as distances to their centres.
double two_balls(const double p[3]) {
    // Radii of 0.45 around x = 0.6 and x = -0.6 leave a gap of 0.3: at the origin f is 0.45 - 0.6
    // = -0.15. That gap is what makes two pieces and an Euler characteristic of 4.
    const double a = std::hypot(p[0] - 0.6, p[1], p[2]), b = std::hypot(p[0] + 0.6, p[1], p[2]);
    return 0.45 - std::min(a, b);
}

// The range of |p|^2 over a box, and of the distance from the z axis.
void squares(const double lo[3], const double hi[3], int axes, double *least, double *most) {
    *least = 0.0;
    *most = 0.0;
    for (int a = 0; a < axes; a++) {
        // An interval that holds zero comes nearest at zero itself; otherwise the nearer end
        // counts. From -0.5 to -0.2, near is 0.2 and far is 0.5; from -0.2 to 0.5, near is 0 and
        // far is 0.5.
        const double near = lo[a] > 0 ? lo[a] : hi[a] < 0 ? -hi[a] : 0.0;
        const double far = std::max(std::fabs(lo[a]), std::fabs(hi[a]));
        *least += near * near;
        *most += far * far;
    }
}

// Bounds of the fields over a box, widened far beyond their rounding.
constexpr double SLACK = 1e-9;
// f falls as the squared distance grows, so the lower bound comes from the farthest point of the
// box and the upper bound from the nearest.
void sphere_range(const double lo[3], const double hi[3], double *f_lo, double *f_hi) {
    double least, most;
    squares(lo, hi, 3, &least, &most);
    *f_lo = 1.0 - most - SLACK;
    *f_hi = 1.0 - least + SLACK;
}
void cylinder_range(const double lo[3], const double hi[3], double *f_lo, double *f_hi) {
    double least, most;
    squares(lo, hi, 2, &least, &most);
    *f_lo = 0.25 - most - SLACK;
    *f_hi = 0.25 - least + SLACK;
}
// The distance from the axis and z vary independently over a box, so each square is bounded by
// itself and the bounds are then added.
void torus_range(const double lo[3], const double hi[3], double *f_lo, double *f_hi) {
    double least, most, z_least, z_most;
    squares(lo, hi, 2, &least, &most);
    // squares reads the first axes of a box, so z is put in first place to be bounded alone.
    const double zlo[3] = {lo[2], 0, 0}, zhi[3] = {hi[2], 0, 0};
    squares(zlo, zhi, 1, &z_least, &z_most);
    const double r_lo = std::sqrt(least) - 0.7, r_hi = std::sqrt(most) - 0.7;
    // The least squared distance from the ring is zero when the radii of the box span 0.7. With
    // r_lo = -0.2 and r_hi = 0.1, ring_least is 0 and ring_most is 0.04.
    const double ring_least = r_lo > 0 ? r_lo * r_lo : r_hi < 0 ? r_hi * r_hi : 0.0;
    const double ring_most = std::max(r_lo * r_lo, r_hi * r_hi);
    *f_lo = 0.09 - ring_most - z_most - SLACK;
    *f_hi = 0.09 - ring_least - z_least + SLACK;
}

// One analytic field with what its mesh must come to. f must be positive inside, and range must
// enclose f over the whole box it is given, since a block is left unsampled on its word. Tests
// that sample f on a grid of their own leave the box, resolution, euler and volume empty.
struct Field {
    const char *name;
    double (*f)(const double p[3]);
    double lo[3], hi[3];
    int resolution;
    long euler;
    double volume;
    void (*range)(const double lo[3], const double hi[3], double *f_lo, double *f_hi);  // none: no proofs
};

// Tests below pick entries by index: 0 for the sphere, 1 for the torus and 4 for the two balls. A
// new field belongs at the end, or those indices must change with it.
const Field FIELDS[] = {
    {"sphere", sphere, {-1.2, -1.2, -1.2}, {1.2, 1.2, 1.2}, 40, 2, 4.0 / 3.0 * PI, sphere_range},
    {"torus", torus, {-1.1, -1.1, -0.4}, {1.1, 1.1, 0.4}, 48, 0, 2.0 * PI * PI * 0.7 * 0.09, torus_range},
    // The box cuts the cylinder at both ends: caps close it.
    {"cylinder cut at its ends", cylinder, {-0.6, -0.6, -1}, {0.6, 0.6, 1}, 32, 2, PI * 0.25 * 2.0, cylinder_range},
    // An octant of the sphere: the box cuts it on three faces.
    {"sphere cut to an octant", sphere, {0, 0, 0}, {1.2, 1.2, 1.2}, 30, 2, PI / 6.0, sphere_range},
    {"two balls", two_balls, {-1.2, -0.6, -0.6}, {1.2, 0.6, 0.6}, 40, 4, 2 * 4.0 / 3.0 * PI * 0.45 * 0.45 * 0.45,
     nullptr},
};

// A slab of a field sampled through its blocks, as korvatel mesh samples
// it: every block, or (prove) those its bounds do not prove; a vertex on
// every crossing edge by linear interpolation of the samples, a function
// of the edge alone.
struct Sampled {
    // blocks points into values, and vertices points at blocks, crossings and crossing. A copy
    // would still point at the original's members, so a Sampled is filled in place and must
    // outlive what reads its vertices.
    SampleBlocks blocks;
    std::vector<float> values;
    Crossings crossings;
    std::vector<double> crossing;
    MeshVertices vertices;
    int64_t evaluated = 0;
};

// The steps depend on their order: classification settles which blocks are stored, their number
// sizes values, crossings need the samples filled in, and the interpolated positions follow the
// order of the crossing keys. scale multiplies f before it is narrowed to a sample.
void sample(const Field &c, const MeshGrid &g, int32_t tile, int32_t tiles, bool prove, double scale,
            const ParallelFor &parallel, Sampled *out) {
    blocks_make(slab_make(g, tile, tiles), &out->blocks);
    SampleBlocks &s = out->blocks;
    // A point is inside only where f > 0, so an upper bound of exactly 0 still proves a block
    // outside, while inside needs a lower bound above 0. For the sphere, a box from 0 to 0.5 on
    // each axis has f_lo just under 0.25 and is inside; from 0.5 to 1 the bounds are about -2 and
    // 0.25, and it stays unknown.
    const BoxProver prover = [&](const double lo[3], const double hi[3], int) {
        double f_lo, f_hi;
        c.range(lo, hi, &f_lo, &f_hi);
        return f_hi <= 0 ? BLOCK_OUTSIDE : f_lo > 0 ? BLOCK_INSIDE : BLOCK_UNKNOWN;
    };
    // A field without a range gets no prover even when proofs are asked for, which also keeps the
    // lambda from calling a null pointer.
    blocks_classify(&s, prove && c.range ? &prover : nullptr, parallel);
    // The samples of stored block number at start at BLOCK_POINTS * at, in the order of s.stored
    // rather than by the block's place in the grid.
    out->values.assign(BLOCK_POINTS * s.stored.size(), 0.0f);
    s.values = out->values.data();
    const Slab &slab = s.slab;
    for (size_t at = 0; at < s.stored.size(); at++) {
        int64_t b[3];
        blocks_coordinates(s, s.stored[at], b);
        const uint64_t mask = blocks_evaluated_mask(s, s.stored[at]);
        for (int k = 0; k < BLOCK_POINTS; k++) {
            // x runs fastest, then y, then z: k = 27 is the offset (3, 2, 1), as 3 + 4 * 2 + 16 *
            // 1 = 27. The same k picks the bit of mask.
            const int64_t p[3] = {4 * b[0] + k % 4, 4 * b[1] + (k / 4) % 4, 4 * b[2] + k / 16};
            float &v = s.values[BLOCK_POINTS * at + static_cast<size_t>(k)];
            v = blocks_stand_in(blocks_state(s, b[0], b[1], b[2]));
            if (!((mask >> k) & 1) || p[slab.axis] < slab.first || p[slab.axis] > slab.end) continue;
            double q[3];
            grid_position(g, grid_index(g, p[0], p[1], p[2]), q);
            v = mesh_sample(scale * c.f(q));
            out->evaluated++;
        }
    }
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
        // The share of the way from a to b at which the line through both samples is zero: 0.3 and
        // -0.1 give 0.75. A sample of exactly 0 would put the vertex on the grid point, where
        // vertices of other edges could fall too; the clamp keeps it a hundredth of the edge away
        // from either end.
        const double t = std::clamp(va / (va - vb), 0.01, 0.99);
        for (int k = 0; k < 3; k++) out->crossing[3 * e + k] = pa[k] + t * (pb[k] - pa[k]);
    }
    // vertices borrows these arrays, so crossing must not be resized once its data pointer is
    // taken.
    out->vertices.s = &out->blocks;
    out->vertices.crossings = &out->crossings;
    out->vertices.crossing = out->crossing.data();
    find_cap_vertices(s, parallel, &out->vertices.caps);
}

// Meshes slab number tile, counted from 1, out of tiles. The samples die on return, so the part
// must stand without them.
TileMesh mesh_tile(const Field &c, const MeshGrid &g, int32_t tile, int32_t tiles, bool prove = false,
                   const ParallelFor &parallel = parallel_serial) {
    Sampled sampled;
    sample(c, g, tile, tiles, prove, 1.0, parallel, &sampled);
    TileMesh part;
    build_tile_mesh(sampled.vertices, parallel, &part);
    return part;
}

Mesh mesh_in_tiles(const Field &c, const MeshGrid &g, int32_t tiles, bool prove = false,
                   const ParallelFor &parallel = parallel_serial) {
    std::vector<TileMesh> parts;
    for (int32_t k = 1; k <= tiles; k++) parts.push_back(mesh_tile(c, g, k, tiles, prove, parallel));
    // Pointers are taken only once parts is complete, because a push_back that grows the vector
    // would move the parts and leave earlier pointers dangling.
    std::vector<const TileMesh *> pointers;
    for (const TileMesh &p : parts) pointers.push_back(&p);
    Mesh mesh;
    WeldFault fault;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns a mesh.
    EXPECT_TRUE(weld_tiles(pointers, &mesh, nullptr, &fault))
        << c.name << ": tiles " << fault.first << " and " << fault.second;
    return mesh;
}

TEST(Mesher, FieldsGiveClosedOrientedMeshesOfTheirTopologyAndVolume) {
    for (const Field &c : FIELDS) {
        const MeshGrid g = grid_make(c.lo, c.hi, c.resolution);
        const Mesh mesh = mesh_in_tiles(c, g, 1);
        // triangles holds three indices a triangle, so this asks for more than 100 triangles. An
        // empty mesh has no bad edges and would pass several of the checks below.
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

// Positions and indices are compared exactly, order included, so a vertex must come out the same
// from whichever slab computes it, and welding must number vertices independently of the cuts.
TEST(Mesher, SlabsProofsAndThreadsGiveTheMeshOfOneRun) {
    for (const Field &c : FIELDS) {
        const MeshGrid g = grid_make(c.lo, c.hi, c.resolution);
        const Mesh whole = mesh_in_tiles(c, g, 1);
        // As many slabs as the grid has cells along the slab axis: the thinnest cut, with the most
        // seams to weld.
        const int32_t layers = g.n[slab_axis(g)];
        for (bool prove : {false, true})
            for (int32_t tiles : {1, 2, 3, 7, layers}) {
                const Mesh split = mesh_in_tiles(c, g, tiles, prove, tiles == 3 ? on_threads : parallel_serial);
                EXPECT_TRUE(split.positions == whole.positions) << c.name << " in " << tiles << " slabs, proofs " << prove;
                EXPECT_TRUE(split.triangles == whole.triangles) << c.name << " in " << tiles << " slabs, proofs " << prove;
            }
    }
}

// A block is proven only where its whole box is: the proofs leave most of
// the grid unsampled, and every point reads with the sign of f.
TEST(Mesher, ProvenBlocksKeepNoSamplesAndReadWithTheSignOfF) {
    for (const Field &c : FIELDS) {
        if (!c.range) continue;
        const MeshGrid g = grid_make(c.lo, c.hi, 64);
        Sampled full, pruned;
        sample(c, g, 1, 1, false, 1.0, parallel_serial, &full);
        sample(c, g, 1, 1, true, 1.0, on_threads, &pruned);
        EXPECT_EQ(full.evaluated, grid_points(g)) << c.name;
        // Fewer than three fifths of the points may be evaluated with proofs; below, more than
        // half of the blocks must be proven.
        EXPECT_LT(5 * pruned.evaluated, 3 * full.evaluated) << c.name;
        int64_t proven = 0, blocks = 0;
        blocks_count(pruned.blocks, &proven, &blocks);
        // Each axis is divided by four and rounded up, so a partly filled last block counts: 64
        // gives 16 and 65 gives 17.
        EXPECT_EQ(blocks, int64_t{(g.n[0] + 3) / 4} * ((g.n[1] + 3) / 4) * ((g.n[2] + 3) / 4)) << c.name;
        EXPECT_GT(2 * proven, blocks) << c.name;
        int64_t wrong = 0, unevaluated = 0;
        for (int64_t k = 0; k <= g.n[2]; k++)
            for (int64_t j = 0; j <= g.n[1]; j++)
                for (int64_t i = 0; i <= g.n[0]; i++) {
                    double p[3];
                    grid_position(g, grid_index(g, i, j, k), p);
                    const float read = blocks_sample(pruned.blocks, i, j, k);
                    wrong += (read > 0.0f) != (c.f(p) > 0.0);
                    if (!blocks_evaluated(pruned.blocks, i, j, k)) {
                        unevaluated++;
                        wrong += std::isfinite(read);  // a stand-in
                    } else {
                        // An evaluated point must hold the very float of the full run, not just
                        // its sign.
                        wrong += read != blocks_sample(full.blocks, i, j, k);
                    }
                }
        EXPECT_EQ(wrong, 0) << c.name;
        EXPECT_EQ(unevaluated + pruned.evaluated, grid_points(g)) << c.name;
        EXPECT_TRUE(pruned.crossings.keys == full.crossings.keys) << c.name;
        EXPECT_TRUE(pruned.vertices.caps == full.vertices.caps) << c.name;
    }
}

// The octree's boxes are spanned by the grid's own positions of their
// corner points: every grid point of a block lies in the box proven for it.
TEST(Mesher, ABlockBoxHoldsTheGridPositionsOfItsPoints) {
    // Ends such as -1/3 and 7.1 have no exact double, so positions get rounded, and a box computed
    // by another formula than grid_position could miss a point by the last bit.
    const double lo[3] = {-0.1, -1.0 / 3.0, 7.0}, hi[3] = {0.2, 2.0 / 3.0, 7.1};
    const MeshGrid g = grid_make(lo, hi, 2000);
    for (int a = 0; a < 3; a++) {
        int64_t from[3] = {0, 0, 0}, to[3] = {g.n[0], g.n[1], g.n[2]};
        double box_lo[3], box_hi[3], p[3];
        for (int64_t first = 0; first < g.n[a]; first += 4) {
            from[a] = first;
            // The far plane is shared with the next block: the block from 0 reaches to 4 and is
            // checked at five positions. The last block stops at the grid's end.
            to[a] = std::min<int64_t>(first + 4, g.n[a]);
            blocks_box(g, from, to, box_lo, box_hi);
            for (int64_t c = from[a]; c <= to[a]; c++) {
                int64_t at[3] = {0, 0, 0};
                at[a] = c;
                grid_position(g, grid_index(g, at[0], at[1], at[2]), p);
                ASSERT_TRUE(p[a] >= box_lo[a] && p[a] <= box_hi[a]) << "axis " << a << " point " << c;
            }
        }
    }
}

TEST(Mesher, SamplesAreInsideExactlyWhereFIsPositive) {
    // A plain cast to float would turn 1e-300, 1e-50 and 5e-324 into 0 and so move them outside;
    // the sample must stay positive. NaN, the value of a failed point, counts as outside.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double f;
        bool inside;
    } cases[] = {
        {1e-300, true},  {1e-50, true},     {5e-324, true},  {1e300, true},     {1.0, true},
        {0.0, false},    {-0.0, false},     {-1e-300, false}, {-1e100, false},  {nan, false},
    };
    for (const auto &c : cases) EXPECT_EQ(mesh_sample(c.f) > 0.0f, c.inside) << c.f;
    // Where the float keeps the sign the sample is the float, bit for bit.
    for (double f : {1.5, -2.0, 1e-30, -1e-30, 3e38, 1e39, -1e100, 0.0, 0.1}) {
        // memcmp tells 0.0 from -0.0, which == would not.
        const float a = mesh_sample(f), b = static_cast<float>(f);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << f;
    }
}

// Scaled by 1e-300, every value of the sphere on this grid would be zero as a float, so the
// crossings survive only if mesh_sample keeps the sign. Positions are not compared, because the
// samples no longer carry the proportions that interpolation needs.
TEST(Mesher, AFieldScaledFarBelowAFloatCrossesTheSameEdges) {
    const Field &c = FIELDS[0];
    const MeshGrid g = grid_make(c.lo, c.hi, 24);
    Sampled plain, tiny;
    sample(c, g, 1, 1, false, 1.0, parallel_serial, &plain);
    sample(c, g, 1, 1, false, 1e-300, parallel_serial, &tiny);
    EXPECT_GT(plain.crossings.keys.size(), 1000u);
    EXPECT_TRUE(plain.crossings.keys == tiny.crossings.keys)
        << plain.crossings.keys.size() << " edges against " << tiny.crossings.keys.size();
}

double plate(const double p[3], double half) { return half - std::fabs(p[2]); }
double thin_plate(const double p[3]) { return plate(p, 0.05); }   // thinner than two cells of 0.1
double thick_plate(const double p[3]) { return plate(p, 0.25); }  // five cells
// Changes by 2, -3 and 0.5 per unit along the axes. The slope expected of the survey is the
// largest along one axis, 3, not the length of the gradient, about 3.64.
double slanted(const double p[3]) { return 2.0 * p[0] - 3.0 * p[1] + 0.5 * p[2]; }
// The plate depends on z alone and f falls with |z|, so the nearest z gives the upper bound and
// the farthest the lower.
void plate_range(const double lo[3], const double hi[3], double half, double *f_lo, double *f_hi) {
    const double near = lo[2] > 0 ? lo[2] : hi[2] < 0 ? -hi[2] : 0.0;
    *f_hi = half - near + SLACK;
    *f_lo = half - std::max(std::fabs(lo[2]), std::fabs(hi[2])) - SLACK;
}
// Field::range has no room for a thickness, so each plate gets a function that fixes it.
void thin_range(const double lo[3], const double hi[3], double *a, double *b) { plate_range(lo, hi, 0.05, a, b); }
void thick_range(const double lo[3], const double hi[3], double *a, double *b) { plate_range(lo, hi, 0.25, a, b); }

// Blocks proven inside have no samples to survey, so their points are added separately; without
// that the inside count would drop as soon as proofs are used.
SampleSurvey survey_of(const Sampled &s) {
    SampleSurvey total;
    for (size_t i = 0; i < s.blocks.stored.size(); i++) survey_add(&total, survey_stored_block(s.blocks, s.blocks.slab, static_cast<int64_t>(i)));
    total.inside += inside_unstored(s.blocks, s.blocks.slab);
    return total;
}

TEST(Mesher, TheSurveyCountsThinAndBoundaryPointsAlikeWithAndWithoutProofs) {
    const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    const MeshGrid g = grid_make(lo, hi, 20);  // cells of 0.1; z = 0 is a grid plane
    const struct {
        Field field;
        bool all_thin;
        // The thin plate holds only the plane z = 0, 21 * 21 = 441 points; the thick one holds the
        // five planes from z = -0.2 to 0.2, 2205 points. -1 leaves the count unchecked.
        int64_t inside;  // grid points
    } cases[] = {
        {{"a plate one grid point thick", thin_plate, {}, {}, 0, 0, 0, thin_range}, true, 21 * 21},
        {{"a plate five cells thick", thick_plate, {}, {}, 0, 0, 0, thick_range}, false, 5 * 21 * 21},
        {{"a ball of ten cells", sphere, {}, {}, 0, 0, 0, sphere_range}, false, -1},
    };
    for (const auto &c : cases) {
        SampleSurvey whole;
        // The run without proofs in one slab must come first, as it sets whole for the comparisons
        // that follow.
        for (bool prove : {false, true})
            for (int32_t tiles : {1, 3}) {
                SampleSurvey total;
                for (int32_t k = 1; k <= tiles; k++) {
                    Sampled s;
                    sample(c.field, g, k, tiles, prove, 1.0, parallel_serial, &s);
                    survey_add(&total, survey_of(s));
                }
                EXPECT_GT(total.boundary, 100) << c.field.name;
                EXPECT_EQ(total.thin, c.all_thin ? total.boundary : 0) << c.field.name;
                if (c.inside >= 0) {
                    // This holds for three slabs too, so points on a plane where two slabs meet
                    // must be counted once.
                    EXPECT_EQ(total.inside, c.inside) << c.field.name;
                }
                if (!prove && tiles == 1) whole = total;
                // Tiles cannot see past the planes where they meet: only
                // the whole grid is compared.
                if (tiles == 1) {
                    EXPECT_EQ(total.inside, whole.inside) << c.field.name << ", proofs " << prove;
                    EXPECT_EQ(total.boundary, whole.boundary) << c.field.name << ", proofs " << prove;
                    EXPECT_EQ(total.thin, whole.thin) << c.field.name << ", proofs " << prove;
                }
            }
    }
}

TEST(Mesher, LargestChangeOfFPerUnitLength) {
    const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    const MeshGrid g = grid_make(lo, hi, 8);
    const Field plane{"slanted", slanted, {}, {}, 0, 0, 0, nullptr};
    for (int32_t tiles : {1, 3}) {
        Sampled s;
        // Of three slabs the middle one is taken, which has a neighbour on both sides.
        sample(plane, g, tiles == 1 ? 1 : 2, tiles, false, 1.0, parallel_serial, &s);
        // f changes by 3 along y, the most of the three axes.
        EXPECT_NEAR(survey_of(s).slope, 3.0, 1e-6) << tiles;
        // A failed or infinite value says nothing of a change.
        s.values[0] = -std::numeric_limits<float>::infinity();
        EXPECT_NEAR(survey_of(s).slope, 3.0, 1e-6) << tiles;
    }
}

TEST(Mesher, PiecesOfAMeshAreCountedByTheirTrianglesOnAnyNumberOfThreads) {
    const struct {
        const Field *field;
        size_t pieces;
    } cases[] = {{&FIELDS[0], 1}, {&FIELDS[1], 1}, {&FIELDS[4], 2}};
    for (const auto &c : cases) {
        const MeshGrid g = grid_make(c.field->lo, c.field->hi, c.field->resolution);
        const Mesh mesh = mesh_in_tiles(*c.field, g, 1);
        const std::vector<int64_t> pieces = mesh_pieces(mesh);
        ASSERT_EQ(pieces.size(), c.pieces) << c.field->name;
        int64_t total = 0;
        for (int64_t n : pieces) total += n;
        EXPECT_EQ(total, static_cast<int64_t>(mesh.triangles.size() / 3)) << c.field->name;
        // Reversed iterators make the ascending test a descending one: 900, 400 is read as 400,
        // 900. Equal sizes pass in either order.
        EXPECT_TRUE(std::is_sorted(pieces.rbegin(), pieces.rend())) << "largest first";
        PieceFinder f;
        pieces_begin(&f, static_cast<int64_t>(mesh.positions.size() / 3));
        // pieces_add runs from several threads at once, so triangles arrive in no fixed order, and
        // pieces_end must still give the same list as mesh_pieces. It is called only after
        // on_threads has returned.
        on_threads(static_cast<int64_t>(mesh.triangles.size() / 3), [&](int64_t t, int) {
            const int64_t v[3] = {mesh.triangles[3 * t], mesh.triangles[3 * t + 1], mesh.triangles[3 * t + 2]};
            pieces_add(&f, v);
        });
        EXPECT_EQ(pieces_end(&f), pieces) << c.field->name;
    }
}

// Counts no mesh file can number are refused before any is written.
TEST(Mesher, MeshFilesNumberWhatTheyCan) {
    std::string why;
    EXPECT_TRUE(mesh_countable(MESH_MOST_VERTICES, MESH_MOST_TRIANGLES, &why));
    // One vertex over the limit with no triangles, so the vertex count alone can be the cause. The
    // message must name 2147483648, one more than a signed 32-bit integer holds.
    EXPECT_FALSE(mesh_countable(MESH_MOST_VERTICES + 1, 0, &why));
    EXPECT_NE(why.find("2147483648 vertices"), std::string::npos) << why;
    EXPECT_FALSE(mesh_countable(0, MESH_MOST_TRIANGLES + 1, &why));
    EXPECT_NE(why.find("STL"), std::string::npos) << why;
}

}  // namespace
