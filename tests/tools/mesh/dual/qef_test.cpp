// The quadric's solve: exact where three planes meet, on the line where
// two meet and on the plane where one lies, nearest the mass point, held
// on a face when asked, and on the side of the box they must place a
// vertex in nearest where they meet beyond it.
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

TEST(Quadric, PlanesMeetingBeyondTheBoxHoldTheVertexOnTheSideNearest) {
    // Two planes meeting at x = 1.5, outside the unit box: the vertex is
    // held on the box's side x = 1, on the stronger plane (three crossings
    // on it), not left at the mass point as if the other plane were not
    // there.
    const std::vector<Plane> planes = {{{0.2, 0.5, 0.5}, {0, 0, 1}},
                                       {{0.6, 0.5, 0.5}, {0, 0, 1}},
                                       {{0.8, 0.1, 0.5}, {0, 0, 1}},
                                       {{0.9, 0.5, 0.2}, {0.45, 0, -0.893}}};
    const Quadric q = quadric_of(planes);
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    double x[3];
    quadric_solve(q, 0.01, 3, -1, x);
    EXPECT_GT(x[0], 1.0) << "where both planes meet";
    quadric_solve_box(q, 0.01, 3, -1, lo, hi, 1e-6, x);
    EXPECT_NEAR(x[0], 1.0, 1e-12) << "on the side nearest where they meet";
    EXPECT_NEAR(x[1], q.mass[1], 1e-12) << "where no plane says otherwise";
    EXPECT_NEAR(x[2], 0.5, 0.06) << "near the stronger plane";
}

TEST(Quadric, ACellThatARimPassesByTheCornerOfKeepsItsVertexOnTheRim) {
    // A cell of the part at resolution 96 (a cube of side 1.6 minus a
    // cylinder of radius 0.4 along z, on [-1.3, 1.3]^3): three crossings on
    // the bottom face z = -0.8, two on the hole's wall at the cell's
    // corner, where the rim passes just beyond it. Where the planes meet
    // lies beyond the cell; a vertex placed with the wall's planes dropped
    // sat at the mass point, half a cell off the rim.
    const std::vector<Plane> planes = {{{-0.352219, -0.189583, -0.785417}, {0.8805, 0.4740, 0}},
                                       {{-0.352083, -0.189835, -0.785417}, {0.8802, 0.4746, 0}},
                                       {{-0.379167, -0.216667, -0.8}, {0, 0, -1}},
                                       {{-0.352083, -0.216667, -0.8}, {0, 0, -1}},
                                       {{-0.379167, -0.189583, -0.8}, {0, 0, -1}}};
    const double h = 2.6 / 96;
    const double lo[3] = {-1.3 + 34 * h, -1.3 + 40 * h, -1.3 + 18 * h}, hi[3] = {lo[0] + h, lo[1] + h, lo[2] + h};
    const Quadric q = quadric_of(planes);
    double x[3];
    quadric_solve_box(q, 1e-5, 2, -1, lo, hi, 1e-6, x);
    for (int a = 0; a < 3; a++) EXPECT_TRUE(x[a] >= lo[a] && x[a] <= hi[a]) << a << ": " << x[a];
    EXPECT_NEAR(x[2], -0.8, 1e-9);
    EXPECT_LT(std::fabs(std::hypot(x[0], x[1]) - 0.4), 0.05 * h) << x[0] << " " << x[1];
}

}  // namespace
