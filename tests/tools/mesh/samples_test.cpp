// What both meshers start from, in-process: a block's box holds the grid
// positions of its points, samples are inside exactly where f is positive
// (and a field scaled far below a float crosses the same grid edges), and
// the survey of the samples counts thin and boundary points and the
// largest change of f alike with and without proofs, in any slabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "mesh/blocks.h"
#include "mesh/crossings.h"
#include "mesh/grid.h"
#include "mesh/slab.h"
#include "mesh/survey.h"
#include "mesh_fixtures.h"

namespace {

// The octree's boxes are spanned by the grid's own positions of their
// corner points: every grid point of a block lies in the box proven for it.
TEST(MeshSamples, ABlockBoxHoldsTheGridPositionsOfItsPoints) {
    const double lo[3] = {-0.1, -1.0 / 3.0, 7.0}, hi[3] = {0.2, 2.0 / 3.0, 7.1};
    const MeshGrid g = grid_make(lo, hi, 2000);
    for (int a = 0; a < 3; a++) {
        int64_t from[3] = {0, 0, 0}, to[3] = {g.n[0], g.n[1], g.n[2]};
        double box_lo[3], box_hi[3], p[3];
        for (int64_t first = 0; first < g.n[a]; first += 4) {
            from[a] = first;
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

TEST(MeshSamples, SamplesAreInsideExactlyWhereFIsPositive) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double f;
        bool inside;
    } cases[] = {
        {1e-300, true}, {1e-50, true}, {5e-324, true},   {1e300, true},   {1.0, true},
        {0.0, false},   {-0.0, false}, {-1e-300, false}, {-1e100, false}, {nan, false},
    };
    for (const auto &c : cases) EXPECT_EQ(mesh_sample(c.f) > 0.0f, c.inside) << c.f;
    // Where the float keeps the sign the sample is the float, bit for bit.
    for (double f : {1.5, -2.0, 1e-30, -1e-30, 3e38, 1e39, -1e100, 0.0, 0.1}) {
        const float a = mesh_sample(f), b = static_cast<float>(f);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << f;
    }
}

TEST(MeshSamples, AFieldScaledFarBelowAFloatCrossesTheSameEdges) {
    const double lo[3] = {-1.2, -1.2, -1.2}, hi[3] = {1.2, 1.2, 1.2};
    const Slab slab = slab_make(grid_make(lo, hi, 24), 1, 1);
    SampledSlab plain, tiny;
    sample_slab(unit_ball, 1.0, slab, nullptr, parallel_serial, &plain);
    sample_slab(unit_ball, 1e-300, slab, nullptr, parallel_serial, &tiny);
    Crossings plain_edges, tiny_edges;
    find_crossings(plain.blocks, parallel_serial, &plain_edges);
    find_crossings(tiny.blocks, parallel_serial, &tiny_edges);
    EXPECT_GT(plain_edges.keys.size(), 1000u);
    EXPECT_TRUE(plain_edges.keys == tiny_edges.keys)
        << plain_edges.keys.size() << " edges against " << tiny_edges.keys.size();
}

double plate(const double p[3], double half) { return half - std::fabs(p[2]); }
double thin_plate(const double p[3]) { return plate(p, 0.05); }   // thinner than two cells of 0.1
double thick_plate(const double p[3]) { return plate(p, 0.25); }  // five cells
double slanted(const double p[3]) { return 2.0 * p[0] - 3.0 * p[1] + 0.5 * p[2]; }
void plate_range(const double lo[3], const double hi[3], double half, double *f_lo, double *f_hi) {
    const double near = lo[2] > 0 ? lo[2] : hi[2] < 0 ? -hi[2] : 0.0;
    *f_hi = half - near + SLACK;
    *f_lo = half - std::max(std::fabs(lo[2]), std::fabs(hi[2])) - SLACK;
}
void thin_range(const double lo[3], const double hi[3], double *a, double *b) { plate_range(lo, hi, 0.05, a, b); }
void thick_range(const double lo[3], const double hi[3], double *a, double *b) { plate_range(lo, hi, 0.25, a, b); }

// A field with its bounds over a box (none: no proofs).
struct Bounded {
    const char *name;
    double (*f)(const double p[3]);
    void (*range)(const double lo[3], const double hi[3], double *f_lo, double *f_hi);
};

// Tile of tiles of the grid, sampled as korvatel mesh samples it.
void sample(const Bounded &c, const MeshGrid &g, int32_t tile, int32_t tiles, bool prove, SampledSlab *out) {
    const BoxProver prover = [&](const double lo[3], const double hi[3], int) {
        double f_lo, f_hi;
        c.range(lo, hi, &f_lo, &f_hi);
        return f_hi <= 0 ? BLOCK_OUTSIDE : f_lo > 0 ? BLOCK_INSIDE : BLOCK_UNKNOWN;
    };
    sample_slab(c.f, 1.0, slab_make(g, tile, tiles), prove && c.range ? &prover : nullptr, parallel_serial, out);
}

SampleSurvey survey_of(const SampledSlab &s) {
    SampleSurvey total;
    for (size_t i = 0; i < s.blocks.stored.size(); i++)
        survey_add(&total, survey_stored_block(s.blocks, s.blocks.slab, static_cast<int64_t>(i)));
    total.inside += inside_unstored(s.blocks, s.blocks.slab);
    return total;
}

TEST(MeshSamples, TheSurveyCountsThinAndBoundaryPointsAlikeWithAndWithoutProofs) {
    const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    const MeshGrid g = grid_make(lo, hi, 20);  // cells of 0.1; z = 0 is a grid plane
    const struct {
        Bounded field;
        bool all_thin;
        int64_t inside;  // grid points
    } cases[] = {
        {{"a plate one grid point thick", thin_plate, thin_range}, true, 21 * 21},
        {{"a plate five cells thick", thick_plate, thick_range}, false, 5 * 21 * 21},
        {{"a ball of ten cells", unit_ball, unit_ball_range}, false, -1},
    };
    for (const auto &c : cases) {
        SampleSurvey whole;
        for (bool prove : {false, true})
            for (int32_t tiles : {1, 3}) {
                SampleSurvey total;
                for (int32_t k = 1; k <= tiles; k++) {
                    SampledSlab s;
                    sample(c.field, g, k, tiles, prove, &s);
                    survey_add(&total, survey_of(s));
                }
                EXPECT_GT(total.boundary, 100) << c.field.name;
                EXPECT_EQ(total.thin, c.all_thin ? total.boundary : 0) << c.field.name;
                if (c.inside >= 0) {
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

TEST(MeshSamples, LargestChangeOfFPerUnitLength) {
    const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    const MeshGrid g = grid_make(lo, hi, 8);
    const Bounded plane{"slanted", slanted, nullptr};
    for (int32_t tiles : {1, 3}) {
        SampledSlab s;
        sample(plane, g, tiles == 1 ? 1 : 2, tiles, false, &s);
        // f changes by 3 along y, the most of the three axes.
        EXPECT_NEAR(survey_of(s).slope, 3.0, 1e-6) << tiles;
        // A failed or infinite value says nothing of a change.
        s.values[0] = -std::numeric_limits<float>::infinity();
        EXPECT_NEAR(survey_of(s).slope, 3.0, 1e-6) << tiles;
    }
}

}  // namespace
