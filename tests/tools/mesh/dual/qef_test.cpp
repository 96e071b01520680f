// The quadric's solve: exact where three planes meet, on the line where
// two meet and on the plane where one lies, nearest the mass point, held
// on a face when asked, and with fewer planes where they meet beyond the
// box they must place a vertex in.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/dual/qef.h"

namespace {

struct Plane {
    double p[3], n[3];
};

Quadric quadric_of(const std::vector<Plane> &planes) {
    Quadric q;
    quadric_begin(&q);
    for (const Plane &x : planes) quadric_add_point(&q, x.p);
    quadric_end_points(&q);
    for (const Plane &x : planes) quadric_add_plane(&q, x.p, x.n);
    return q;
}

double distance(const double *a, const double *b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

TEST(Quadric, SolvesToTheFeatureNearestTheMassPoint) {
    const double s = 1.0 / std::sqrt(2.0);
    const struct {
        const char *name;
        std::vector<Plane> planes;
        int fixed_axis;
        double expected[3];
    } cases[] = {
        // A corner: three planes through (0.3, -0.2, 0.7), crossings beside it.
        {"corner",
         {{{0.3, 0.1, 0.6}, {1, 0, 0}}, {{0.2, -0.2, 0.75}, {0, 1, 0}}, {{0.35, -0.1, 0.7}, {0, 0, 1}}},
         -1,
         {0.3, -0.2, 0.7}},
        // A tilted corner: the same point from planes not along the axes.
        {"tilted corner",
         {{{0.2, -0.1, 0.75}, {s, s, 0}}, {{0.4, -0.1, 0.65}, {s, -s, 0}}, {{0.35, -0.15, 0.7}, {0, 0, 1}}},
         -1,
         {0.3, -0.2, 0.7}},
        // A crease along z through x = 0.5, y = 0.25: the mass point's z.
        {"crease",
         {{{0.5, 0.0, 0.1}, {1, 0, 0}}, {{0.5, 0.1, 0.3}, {1, 0, 0}}, {{0.2, 0.25, 0.2}, {0, 1, 0}}},
         -1,
         {0.5, 0.25, 0.2}},
        // A flat patch: the mass point, on the plane.
        {"flat",
         {{{0.0, 0.0, 0.5}, {0, 0, 1}}, {{1.0, 0.0, 0.5}, {0, 0, 1}}, {{0.5, 1.0, 0.5}, {0, 0, 1}}},
         -1,
         {0.5, 1.0 / 3.0, 0.5}},
        // On a face z = 0.4: the two lines' meeting point, z left alone.
        {"on a face", {{{0.3, 0.0, 0.4}, {s, 0, s}}, {{0.0, 0.6, 0.4}, {0, 1, 0}}}, 2, {0.3, 0.6, 0.4}},
        // A plane without a normal adds nothing but its point.
        {"a point without a plane", {{{0.0, 0.0, 1.0}, {0, 0, 1}}, {{2.0, 0.0, 5.0}, {0, 0, 0}}}, -1, {1.0, 0.0, 1.0}},
    };
    for (const auto &c : cases) {
        const Quadric q = quadric_of(c.planes);
        double x[3];
        quadric_solve(q, 0.01, 3, c.fixed_axis, x);
        if (c.fixed_axis >= 0) x[c.fixed_axis] = c.expected[c.fixed_axis];
        EXPECT_LT(distance(x, c.expected), 1e-14) << c.name << ": " << x[0] << " " << x[1] << " " << x[2];
        EXPECT_LT(quadric_error(q, x), 1e-28) << c.name;
    }
}

TEST(Quadric, PlanesMeetingBeyondTheBoxPlaceTheVertexWithFewerOfThem) {
    // Two planes meeting at x = 1.5, outside the unit box: the vertex keeps
    // to the stronger plane (three crossings on it) near the mass point.
    const std::vector<Plane> planes = {{{0.2, 0.5, 0.5}, {0, 0, 1}},
                                       {{0.6, 0.5, 0.5}, {0, 0, 1}},
                                       {{0.8, 0.1, 0.5}, {0, 0, 1}},
                                       {{0.9, 0.5, 0.2}, {0.45, 0, -0.893}}};
    const Quadric q = quadric_of(planes);
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    double x[3];
    quadric_solve(q, 0.01, 3, -1, x);
    EXPECT_GT(x[0], 1.0) << "where both planes meet";
    quadric_solve_in(q, 0.01, -1, lo, hi, 1e-6, x);
    for (int a = 0; a < 3; a++) EXPECT_TRUE(x[a] >= 0.0 && x[a] <= 1.0) << a << ": " << x[a];
    EXPECT_NEAR(x[2], 0.5, 0.15) << "near the stronger plane";
}

}  // namespace
