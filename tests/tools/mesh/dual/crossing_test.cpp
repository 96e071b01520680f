// The search on one crossed edge a step at a time (dual_crossing.h) and
// the projection of a smooth piece (dual_projection.h): where they end,
// within how many evaluations, the normal they measure, what a failed
// point leaves, and that many edges stepped side by side end exactly as
// each alone does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mesh/dual/dual_crossing.h"
#include "mesh/dual/dual_projection.h"

namespace {

double tilted(const double p[3]) { return 0.3 - (0.6 * p[0] + 0.64 * p[1] + 0.48 * p[2]); }
void tilted_normal(const double[3], double n[3]) {
    n[0] = 0.6;
    n[1] = 0.64;
    n[2] = 0.48;
}
double sphere(const double p[3]) { return 1.0 - std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }
void sphere_normal(const double p[3], double n[3]) {
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (int a = 0; a < 3; a++) n[a] = p[a] / r;
}
// Curved, and f's slope far from 1: the stop must not lean on either.
double cubic(const double p[3]) { return 0.5 - p[0] * p[0] * p[0] - 4.0 * p[1] * p[1] - 0.25 * p[2]; }
void cubic_normal(const double p[3], double n[3]) {
    const double g[3] = {3.0 * p[0] * p[0], 8.0 * p[1], 0.25};
    const double l = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    for (int a = 0; a < 3; a++) n[a] = g[a] / l;
}

struct Field {
    const char *name;
    double (*f)(const double p[3]);
    void (*normal)(const double p[3], double n[3]);  // outward, of unit length
};
const Field FIELDS[] = {{"tilted plane", tilted, tilted_normal},
                        {"sphere", sphere, sphere_normal},
                        {"cubic", cubic, cubic_normal}};

struct Edge {
    EdgeKey key;
    float lower, upper;
};

// The crossed edges of f's samples on a grid over [-1.2, 1.2]^3.
std::vector<Edge> crossed_edges(const MeshGrid &g, double (*f)(const double p[3])) {
    std::vector<Edge> out;
    for (int64_t i = 0; i < grid_points(g); i++)
        for (EdgeKey axis = 0; axis < 3; axis++) {  // the axis edges
            const EdgeKey key = static_cast<EdgeKey>(i) * EDGE_DIRECTIONS + axis;
            int64_t a, b, ca[3];
            grid_coordinates(g, i, ca);
            if (ca[axis] == g.n[axis]) continue;
            edge_ends(g, key, &a, &b);
            double pa[3], pb[3];
            grid_position(g, a, pa);
            grid_position(g, b, pb);
            const float lower = static_cast<float>(f(pa)), upper = static_cast<float>(f(pb));
            if ((lower > 0.0f) != (upper > 0.0f)) out.push_back({key, lower, upper});
        }
    return out;
}

MeshGrid test_grid() {
    const double lo[3] = {-1.2, -1.2, -1.2}, hi[3] = {1.2, 1.2, 1.2};
    return grid_make(lo, hi, 24);
}

void crossing_point(const MeshGrid &g, EdgeKey key, const DualCrossing &c, double p[3]) {
    int64_t a, b;
    edge_ends(g, key, &a, &b);
    grid_position(g, a, p);
    p[key % EDGE_DIRECTIONS] = c.at;
}

TEST(DualCrossing, EndsOnTheSurfaceWithItsNormalWithinItsSteps) {
    const MeshGrid g = test_grid();
    for (const Field &field : FIELDS) {
        const std::vector<Edge> edges = crossed_edges(g, field.f);
        ASSERT_GT(edges.size(), 100u) << field.name;
        int64_t evaluations = 0;
        for (const Edge &e : edges) {
            int expected_step = 0;
            const DualEvaluate f = [&](const double p[3], int step) {
                EXPECT_EQ(step, expected_step) << field.name << ": steps are numbered in order from 0";
                expected_step++;
                return field.f(p);
            };
            DualCrossing c;
            dual_place_crossing(g, e.key, e.lower, e.upper, f, &c);
            evaluations += expected_step;
            ASSERT_LE(expected_step, DUAL_CROSSING_STEPS) << field.name;
            double p[3], exact[3];
            crossing_point(g, e.key, c, p);
            field.normal(p, exact);
            // On the surface as nearly as a float coordinate holds it
            // where the edge meets it at an angle; near it where the edge
            // grazes it (f there nearly a square along the edge, which the
            // narrowing's steps close on slowly); those kept off an
            // edge's end aside.
            const int axis = static_cast<int>(e.key % EDGE_DIRECTIONS);
            const double margin = 1e-3 * g.h[axis];
            int64_t a, b;
            double pa[3];
            edge_ends(g, e.key, &a, &b);
            grid_position(g, a, pa);
            if (c.at - pa[axis] > margin * 1.01 && pa[axis] + g.h[axis] - c.at > margin * 1.01) {
                const double away = std::fabs(field.f(p)) / c.slope;
                EXPECT_LT(away, 1e-5 * g.h[axis]) << field.name << " at " << c.at;
                if (std::fabs(exact[axis]) > 0.2)
                    EXPECT_LT(away / std::fabs(exact[axis]), 2.5e-7 * std::max(1.0, std::fabs(c.at)))
                        << field.name << " at " << c.at;
            }
            double off = 0.0;
            for (int k = 0; k < 3; k++) off = std::max(off, std::fabs(c.normal[k] - exact[k]));
            EXPECT_LT(off, 1e-5) << field.name << ": the normal";
        }
        // What a crossing costs on a smooth surface: two bisections, a
        // few secant steps and the differences across the edge.
        EXPECT_LE(static_cast<double>(evaluations) / static_cast<double>(edges.size()), 9.5) << field.name;
    }
}

TEST(DualCrossing, EdgesSteppedSideBySideEndAsEachAlone) {
    const MeshGrid g = test_grid();
    const std::vector<Edge> edges = crossed_edges(g, sphere);
    std::vector<DualEdgeSearch> searches(edges.size());
    for (size_t e = 0; e < edges.size(); e++)
        dual_edge_begin(g, edges[e].key, edges[e].lower, edges[e].upper, &searches[e]);
    // Round after round, one point of every unfinished edge each, as a
    // batched evaluator would.
    for (int active = 1; active;) {
        active = 0;
        for (DualEdgeSearch &s : searches) {
            double p[3];
            if (!dual_edge_next(&s, p)) continue;
            dual_edge_value(&s, sphere(p));
            active = 1;
        }
    }
    for (size_t e = 0; e < edges.size(); e++) {
        DualCrossing alone, together;
        dual_place_crossing(
            g, edges[e].key, edges[e].lower, edges[e].upper, [](const double p[3], int) { return sphere(p); }, &alone);
        dual_edge_result(searches[e], &together);
        EXPECT_EQ(std::memcmp(&alone, &together, sizeof alone), 0) << e;
    }
}

TEST(DualCrossing, AFailedPointEndsTheSearchInItsEdgeAndADifferenceLeavesNoNormal) {
    const MeshGrid g = test_grid();
    const std::vector<Edge> edges = crossed_edges(g, sphere);
    const double nan = std::nan("");
    // Failing at one step in turn, or at every point.
    for (int fail = -1; fail < DUAL_CROSSING_STEPS; fail++) {
        int differences = 0;
        for (size_t e = 0; e < edges.size(); e += 7) {
            DualEdgeSearch s;
            dual_edge_begin(g, edges[e].key, edges[e].lower, edges[e].upper, &s);
            double p[3];
            int failed_difference = 0;
            while (dual_edge_next(&s, p)) {
                const int step = dual_edge_steps(s) - 1;
                const int failing = fail < 0 || step == fail;
                failed_difference |= failing && s.phase == EDGE_DIFFERENCES;
                dual_edge_value(&s, failing ? nan : sphere(p));
            }
            ASSERT_LE(dual_edge_steps(s), DUAL_CROSSING_STEPS) << fail;
            DualCrossing c;
            dual_edge_result(s, &c);
            int64_t a, b;
            double pa[3];
            edge_ends(g, edges[e].key, &a, &b);
            grid_position(g, a, pa);
            const int axis = static_cast<int>(edges[e].key % EDGE_DIRECTIONS);
            EXPECT_TRUE(c.at > pa[axis] && c.at < pa[axis] + g.h[axis]) << "within the edge, off its ends";
            const int none = c.slope == 0.0f && c.normal[0] == 0.0f && c.normal[1] == 0.0f && c.normal[2] == 0.0f;
            if (failed_difference) {
                differences++;
                EXPECT_TRUE(none) << fail;
            } else {
                EXPECT_FALSE(none) << fail << ": a failed point of the bracket leaves the differences to measure";
            }
        }
        if (fail < 0) EXPECT_GT(differences, 0);
    }
}

TEST(DualProjection, OneStepPutsASmoothPieceOnTheSurfaceInItsCell) {
    // Starts off the unit sphere by up to a tenth of a cell of 0.05, as a
    // piece's crossings' mean lies, inside and outside; one slope for
    // the piece, a little off f's own.
    const double h = 0.05;
    for (double off : {-0.005, -0.001, 0.0004, 0.003})
        for (double slope : {0.97, 1.0, 1.05}) {
            DualPieceStart from;
            const double n[3] = {0.48, 0.6, 0.64};
            for (int a = 0; a < 3; a++) {
                from.point[a] = (1.0 + off) * n[a];
                from.direction[a] = n[a];
                from.lo[a] = n[a] - 0.5 * h;
                from.hi[a] = n[a] + 0.5 * h;
            }
            from.slope = slope;
            int evaluations = 0;
            const double t = dual_project(from, [&](const double p[3], int) {
                evaluations++;
                return sphere(p);
            });
            EXPECT_LE(evaluations, DUAL_PROJECTION_STEPS);
            double x[3];
            dual_projected_point(from, t, x);
            EXPECT_LT(std::fabs(sphere(x)), 0.06 * std::fabs(off) + 1e-12) << off << " " << slope;
        }
    // A failed point leaves the start as it is; a start held in a box that
    // the surface lies beyond stops at the box's side.
    DualPieceStart from{{0.5, 0.0, 0.0}, {1.0, 0.0, 0.0}, 1.0, {0.45, -0.05, -0.05}, {0.55, 0.05, 0.05}};
    EXPECT_EQ(dual_project(from, [](const double[3], int) { return std::nan(""); }), 0.0);
    double x[3];
    dual_projected_point(from, dual_project(from, [](const double p[3], int) { return sphere(p); }), x);
    EXPECT_LE(x[0], 0.55);
    EXPECT_GT(x[0], 0.549);
}

}  // namespace
