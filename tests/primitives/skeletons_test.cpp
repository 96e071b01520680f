// Line lists, polylines and meshes against numerical integration of their
// segments and triangles, and their capped sum, thresholds and guards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/primitive_call.h"
#include "support/quadrature.h"

namespace {

using V = std::vector<double>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double liner(const V &x, const V &begins, const V &ends, double size) {
    PrimitiveCall call;
    call.array(x).array(begins).array(ends).scalar(size);
    return call.invoke(BI_KVCONVLINER);
}

// The field a liner's surface must reach: a segment of this length at a
// point at distance `size` from its begin, perpendicular to it.
double tube(double length, double size, double s) {
    double x[3] = {0, size, 0}, b[3] = {0, 0, 0}, e[3] = {length, 0, 0};
    return quadrature::segment(x, b, e, s);
}

TEST(ConvLiner, APointAtTheTubeSizeFromTheBeginLiesOnTheSurface) {
    // R below 1 raises the strength to 1 / R, R of 1 or more keeps 1; the
    // threshold and the field then agree to the last bit.
    EXPECT_EQ(liner({0, 0.5, 0}, {0, 0, 0}, {3, 0, 0}, 0.5), 0.0);
    EXPECT_EQ(liner({0, 2, 0}, {0, 0, 0}, {3, 0, 0}, 2), 0.0);
    EXPECT_EQ(liner({0, 0, 1.5}, {0, 0, 0}, {0, 2, 0}, 1.5), 0.0);
}

TEST(ConvLiner, CappedSumMinusTheLastSegmentsThreshold) {
    V x = {0.3, 2.2, 1.2};
    V b = {0, 0, 0, 1, 0, 0};
    V e = {2, 0, 0, 1, 3, 0};
    double b2[3] = {1, 0, 0}, e2[3] = {1, 3, 0};
    double f1 = quadrature::segment(x.data(), b.data(), e.data(), 1.0);
    double f2 = quadrature::segment(x.data(), b2, e2, 1.0);
    ASSERT_LT(f1 + f2, 1.0);

    V origin = {0, 0, 0};
    struct Case {
        V x, b, e;
        double size, expected;
        const char *what;
    } cases[] = {
        {x, b, e, 2.0, f1 + f2 - tube(3, 2, 1), "sum below 1, threshold of the second segment (length 3)"},
        {x, {1, 0, 0, 0, 0, 0}, {1, 3, 0, 2, 0, 0}, 2.0, f1 + f2 - tube(2, 2, 1), "reversed: threshold of length 2"},
        // Three equal segments through x: the first field exceeds 1, the sum
        // stays at 1 and the other two add nothing.
        {origin, {-2, 0, 0, -2, 0, 0, -2, 0, 0}, {2, 0, 0, 2, 0, 0, 2, 0, 0}, 2.0, 1.0 - tube(4, 2, 1), "capped"},
        // A last segment of length 0 has threshold 0 and, once the sum is
        // full, no say in it.
        {origin, {-2, 0, 0, 5, 5, 5}, {2, 0, 0, 5, 5, 5}, 2.0, 1.0, "capped, then a segment of length 0"},
        // R = -0.5 gives s = -2, and the fields are even in s.
        {x, b, e, -0.5,
         quadrature::segment(x.data(), b.data(), e.data(), 2) + quadrature::segment(x.data(), b2, e2, 2) -
             tube(3, 0.5, 2),
         "negative size"},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(liner(c.x, c.b, c.e, c.size), c.expected, 1e-9 * std::fabs(c.expected)) << c.what;
    }

    // A segment of length 0 before the sum is full makes it not a number.
    EXPECT_TRUE(std::isnan(liner(x, {5, 5, 5, 0, 0, 0}, {5, 5, 5, 2, 0, 0}, 2.0)));
}

TEST(ConvLiner, SegmentCountComesFromTheEnds) {
    V x = {0.5, 1.5, 0.2};
    V b = {0, 0, 0, 1, 0, 0};
    EXPECT_EQ(liner(x, b, {2, 0, 0, 1, 3, 0, 9}, 2.0), liner(x, b, {2, 0, 0, 1, 3, 0}, 2.0))
        << "a remainder of 1 element is ignored";
    EXPECT_NE(liner(x, b, {2, 0, 0, 1, 3, 0}, 2.0), liner(x, b, {2, 0, 0}, 2.0));
    EXPECT_EQ(liner(x, {0, 0, 0, 1, 0}, {2, 0, 0, 1, 3, 0, 9}, 2.0), BAD_ARGUMENT_VALUE) << "begins short";
    EXPECT_EQ(liner(x, {0, 0, 0}, {2, 0}, 2.0), 0.0) << "no segment";
    EXPECT_EQ(liner({0, 0}, b, {2, 0, 0}, 2.0), BAD_ARGUMENT_VALUE);
    EXPECT_EQ(liner({0, 0, 0, 0}, b, {2, 0, 0}, 2.0), BAD_ARGUMENT_VALUE);
}

TEST(ConvCurve, SumOfTheSegmentsBetweenConsecutivePoints) {
    V points = {0, 0, 0, 2, 0, 0, 2, 2, 0, 3, 2, 1};
    for (const V &x : {V{1, 0, 0}, V{2.5, 1, 0.5}, V{-1, 3, 2}}) {
        double expected = quadrature::segment(x.data(), points.data(), points.data() + 3, 1) +
                          quadrature::segment(x.data(), points.data() + 3, points.data() + 6, 0.5) +
                          quadrature::segment(x.data(), points.data() + 6, points.data() + 9, 2) - 0.3;
        PrimitiveCall call;
        call.array(x).array(points).array({1, 0.5, 2}).scalar(0.3);
        EXPECT_NEAR(call.invoke(BI_KVCONVCURVE), expected, 1e-9 * std::fabs(expected));
    }
}

TEST(ConvCurve, UnusableCurvesGiveBadArgument) {
    struct Case {
        V x, points, strengths;
        const char *what;
    } cases[] = {
        {{0, 0}, {0, 0, 0, 1, 0, 0}, {1}, "point of 2 elements"},
        {{0, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {1}, "point of 4 elements"},
        {{0, 0, 0}, {0, 0, 0, 2, 0, 0, 2, 0, 0}, {1, 1}, "two equal consecutive points"},
        {{0, 0, 0}, {0, 0, 0, NaN, 0, 0}, {1}, "length not a number"},
        {{0, 0, 0}, {0, 0, 0, 2, 0, 0, 2, 2}, {1, 1}, "n + 1 points needed"},
    };
    for (const Case &c : cases) {
        PrimitiveCall call;
        call.array(c.x).array(c.points).array(c.strengths).scalar(0);
        EXPECT_EQ(call.invoke(BI_KVCONVCURVE), BAD_ARGUMENT_VALUE) << c.what;
    }
}

double mesh(const V &x, const V &vertices, const V &faces, const V &strengths, double threshold) {
    PrimitiveCall call;
    call.array(x).array(vertices).array(faces).array(strengths).scalar(threshold);
    return call.invoke(BI_KVCONVMESH);
}

TEST(ConvMesh, SumOfTheTrianglesOfItsFaces) {
    V unit = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    V x = {0, 0, 1};
    PrimitiveCall single;
    single.array(x).array(unit).array({1}).scalar(0);
    double triangle = single.invoke(BI_KVCONVTRIANGLE);
    EXPECT_EQ(mesh(x, unit, {1, 2, 3}, {1}, 0), triangle);
    EXPECT_EQ(mesh(x, unit, {1.9, 2.9, 3.9}, {1}, 0), triangle) << "vertex numbers are truncated";

    // A square of two triangles sharing an edge, lifted at one corner; a
    // trailing element of the vertex array is no vertex.
    V square = {0, 0, 0, 2, 0, 0, 2, 2, 0.5, 0, 2, 0, 7};
    V p = {0.5, 1.2, 0.6};
    double expected = quadrature::triangle(p.data(), &square[0], &square[3], &square[6], 1.5) +
                      quadrature::triangle(p.data(), &square[9], &square[0], &square[6], 0.7) - 0.2;
    EXPECT_NEAR(mesh(p, square, {1, 2, 3, 4, 1, 3}, {1.5, 0.7}, 0.2), expected, 1e-9 * std::fabs(expected));
}

TEST(ConvMesh, UnusableMeshesGiveBadArgument) {
    V unit = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    struct Case {
        V x, vertices, faces;
        const char *what;
    } cases[] = {
        {{0, 0}, unit, {1, 2, 3}, "point of 2 elements"},
        {{0, 0, 0, 0}, unit, {1, 2, 3}, "point of 4 elements"},
        {{0, 0, 1}, unit, {1, 2}, "face short"},
        {{0, 0, 1}, unit, {0, 2, 3}, "vertex 0"},
        {{0, 0, 1}, unit, {1, 0.99, 3}, "vertex 0.99 truncates to 0"},
        {{0, 0, 1}, unit, {1, 2, 4}, "vertex beyond the mesh"},
        {{0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3}, "last vertex incomplete"},
        {{0, 0, 1}, unit, {-1, 2, 3}, "negative vertex"},
        {{0, 0, 1}, unit, {1, NaN, 3}, "vertex not a number"},
        {{0, 0, 1}, unit, {1, 2, 1e12}, "huge vertex number"},
    };
    for (const Case &c : cases) EXPECT_EQ(mesh(c.x, c.vertices, c.faces, {1}, 0), BAD_ARGUMENT_VALUE) << c.what;
    EXPECT_TRUE(std::isfinite(mesh({0, 0, 1}, unit, {1, 2, 3.99}, {1}, 0))) << "3.99 is vertex 3";
}

}  // namespace
