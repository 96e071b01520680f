// Convolution fields of points, segments, arcs and triangles, checked
// against numerical integration of the Cauchy kernel over the same element.
#include "primitives/convolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/primitive_call.h"
#include "support/quadrature.h"

namespace {

using V = std::vector<double>;

// 3.141592 / 180 rather than pi / 180, so that 180 * DEGREES lands on HALF_TURN. The true pi
// differs from this half turn by about 2 parts in 10^7, far more than the relative 1e-9 most arc
// checks allow, so expected values must use these constants.
constexpr double DEGREES = 0.01745328888888889;
constexpr double HALF_TURN = 3.141592;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The tolerance scales with the size of the expected value, whatever its sign. An expected value
// of 0 would leave no tolerance at all and demand an exact match.
void expect_relative(double actual, double expected, double relative, const char *what) {
    EXPECT_NEAR(actual, expected, relative * std::fabs(expected)) << what;
}

// ---- points ----

TEST(ConvPoint, FieldsOfCentresAdd) {
    PrimitiveCall one;
    // Squared distance 1 and strength 1 give 1 / (1 + 1)^2 = 0.25; subtracting the threshold 0.5
    // leaves -0.25, so a field may go below 0.
    one.array({1, 0, 0}).array({0, 0, 0}).array({1}).scalar(0.5);
    EXPECT_DOUBLE_EQ(one.invoke(BI_KVCONVPOINT), -0.25);

    // 1 / (1 + 4 * 1)^2 + 1 / (1 + 0.25 * 9)^2 - 0.1
    PrimitiveCall two;
    // The centres lie in one flat list, three elements each, and the strength enters squared: 2 at
    // distance 1 gives 4 * 1, 0.5 at distance 3 gives 0.25 * 9.
    two.array({0, 0, 0}).array({0, 1, 0, 0, 0, 3}).array({2, 0.5}).scalar(0.1);
    EXPECT_NEAR(two.invoke(BI_KVCONVPOINT), 1.0 / 25 + 1.0 / (3.25 * 3.25) - 0.1, 1e-15);

    // A strength of 0 leaves 1 per point.
    PrimitiveCall flat;
    flat.array({5, 5, 5}).array({0, 0, 0, 1, 1, 1}).array({0, 0}).scalar(0);
    EXPECT_EQ(flat.invoke(BI_KVCONVPOINT), 2.0);
}

// ---- segments ----

struct SegmentCase {
    // The two tips, then the point where the field is taken. segment_field and the quadrature take
    // the point first, so the calls do not follow the order of these fields.
    V b, e, x;
    double s;
    const char *what;
};

// Points on the segment's own line have no perpendicular distance to it, and points beyond a tip
// have both tips on the same side; the closed form must hold for both as well as for the ordinary
// oblique position.
const SegmentCase SEGMENTS[] = {
    {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, 1, "on the segment, middle"},
    {{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, 1, "at the begin"},
    {{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, 3, "at the end, strong"},
    {{0, 0, 0}, {2, 0, 0}, {0.5, 0.7, -0.2}, 1, "off, beside the segment"},
    {{0, 0, 0}, {2, 0, 0}, {-1.5, 0.3, 0}, 1, "beyond the begin"},
    {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, 0.5, "on the line beyond the end"},
    {{1, -2, 0.5}, {-0.5, 1, 2}, {0.3, 0.2, 1.1}, 2, "oblique"},
    {{1, -2, 0.5}, {-0.5, 1, 2}, {3, -4, 0}, 0.7, "oblique, beyond the begin"},
    {{0, 0, 0}, {0, 0, 0.01}, {0, 0.2, 0}, 1, "short segment"},
    {{0, 0, 0}, {10, 0, 0}, {5, 2, 1}, 4, "long segment"},
};

TEST(SegmentField, MatchesTheIntegralAlongTheSegment) {
    for (const SegmentCase &c : SEGMENTS) {
        double expected = quadrature::segment(c.x.data(), c.b.data(), c.e.data(), c.s);
        expect_relative(segment_field(c.x.data(), c.b.data(), c.e.data(), c.s), expected, 1e-9, c.what);
        // Reversing the segment integrates the same points.
        expect_relative(segment_field(c.x.data(), c.e.data(), c.b.data(), c.s), expected, 1e-9, c.what);
    }
}

TEST(ConvLine, SumsSegmentsMinusThreshold) {
    PrimitiveCall example;
    // The point sits in the middle, so the integral of 1 / (1 + t^2)^2 runs from -1 to 1. Its
    // antiderivative t / (2 (1 + t^2)) + atan(t) / 2 gives 2 * (1/4 + atan(1) / 2) = 0.5 +
    // atan(1).
    example.array({1, 0, 0}).array({0, 0, 0}).array({2, 0, 0}).array({1}).scalar(0);
    EXPECT_DOUBLE_EQ(example.invoke(BI_KVCONVLINE), 0.5 + std::atan(1.0));

    V x = {0.3, 0.4, 0.1}, b = {0, 0, 0, 1, 1, 1}, e = {2, 0, 0, -1, 2, 0.5};
    // Tips are packed three elements per segment, hence the offset 3 for the second one. The
    // threshold comes off once, after both segments are summed.
    double expected = quadrature::segment(x.data(), b.data(), e.data(), 1.5) +
                      quadrature::segment(x.data(), b.data() + 3, e.data() + 3, 0.8) - 0.2;
    PrimitiveCall two;
    two.array(x).array(b).array(e).array({1.5, 0.8}).scalar(0.2);
    expect_relative(two.invoke(BI_KVCONVLINE), expected, 1e-9, "two segments");
}

TEST(ConvLine, UnusableSegmentListsGiveBadArgument) {
    // Two strengths call for six elements in both tip lists, so five or three are refused. One
    // degenerate segment spoils the whole call: the usable first segment does not yield a partial
    // sum.
    struct Case {
        V x, b, e, s;
        const char *what;
    } cases[] = {
        {{0, 0}, {0, 0, 0}, {1, 0, 0}, {1}, "point of 2 elements"},
        {{0, 0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1}, "point of 4 elements"},
        {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1}, "tips coincide"},
        {{0, 0, 0}, {0, 0, 0, 2, 2, 2}, {1, 0, 0, 2, 2, 2}, {1, 1}, "second segment degenerate"},
        {{0, 0, 0}, {0, NaN, 0}, {1, 0, 0}, {1}, "length not a number"},
        {{0, 0, 0}, {0, 0, 0, 1, 1}, {1, 0, 0, 2, 2, 2}, {1, 1}, "begins too short"},
        {{0, 0, 0}, {0, 0, 0, 1, 1, 1}, {1, 0, 0}, {1, 1}, "ends too short"},
    };
    for (const Case &c : cases) {
        PrimitiveCall call;
        call.array(c.x).array(c.b).array(c.e).array(c.s).scalar(0);
        EXPECT_EQ(call.invoke(BI_KVCONVLINE), BAD_ARGUMENT_VALUE) << c.what;
    }
}

// The point must have exactly three elements, so both two and four are refused. Each strength
// needs three centre elements for a point and nine corner elements for a triangle; the last two
// calls are one element short of that.
TEST(ConvPointAndTriangle, ShortArraysAndPointCountsGiveBadArgument) {
    for (const V &x : {V{0, 0}, V{0, 0, 0, 0}}) {
        PrimitiveCall point;
        point.array(x).array({0, 0, 0}).array({1}).scalar(0);
        EXPECT_EQ(point.invoke(BI_KVCONVPOINT), BAD_ARGUMENT_VALUE);
        PrimitiveCall triangle;
        triangle.array(x).array({0, 0, 0, 1, 0, 0, 0, 1, 0}).array({1}).scalar(0);
        EXPECT_EQ(triangle.invoke(BI_KVCONVTRIANGLE), BAD_ARGUMENT_VALUE);
    }
    PrimitiveCall point;
    point.array({0, 0, 0}).array({0, 0, 0, 1, 1}).array({1, 1}).scalar(0);
    EXPECT_EQ(point.invoke(BI_KVCONVPOINT), BAD_ARGUMENT_VALUE);
    PrimitiveCall triangle;
    triangle.array({0, 0, 0}).array({0, 0, 0, 1, 0, 0, 0, 1}).array({1}).scalar(0);
    EXPECT_EQ(triangle.invoke(BI_KVCONVTRIANGLE), BAD_ARGUMENT_VALUE);
}

// ---- arcs ----

TEST(ArcField, MatchesTheIntegralOverTheAngle) {
    // The point is given in the arc's own frame: the circle lies around the origin in the plane z
    // = 0, and the arc starts on +x. alpha is in radians; a negative one integrates backwards and
    // makes the expected value negative, hence the fabs in the tolerance.
    struct Case {
        V p;
        double radius, s, alpha;
    } cases[] = {
        {{0.5, 0.3, 0.2}, 1, 1, 1.0},     {{0.5, 0.3, 0.2}, 1, 1, HALF_TURN},
        {{0.5, 0.3, 0.2}, 1, 1, -1.2},    {{-2, 1, 0.5}, 1.5, 0.7, 2.5},
        {{1, 0, 0}, 1, 3, 0.3},           {{0.9, 0.5, 0}, 1, 5, 3.0},
        {{3, -4, 2}, 0.5, 2, -HALF_TURN}, {{0.2, -0.1, -1}, 2, 1.3, 0.01},
        {{0, 0, 0.5}, 1, 1, 1.5},         {{0, 0.6, 0.1}, 1, 2, 2.0},
        {{1e-9, 0.6, 0.1}, 1, 2, 2.0},    {{-1e-9, -0.6, 0.1}, 1, 2, -2.0},
    };
    for (const Case &c : cases) {
        double expected = quadrature::arc(c.p.data(), c.radius, c.s, 0.0, c.alpha);
        EXPECT_NEAR(arc_field(c.p[0], c.p[1], c.p[2], c.radius, c.s, c.alpha), expected, 1e-9 * std::fabs(expected))
            << c.p[0] << " " << c.p[1] << " " << c.p[2] << " alpha " << c.alpha;
    }
}

// Across the plane x = 0 of the arc's frame, on both sides and at every
// distance, the field stays the integral: no division by x shows through.
TEST(ArcField, ContinuousAcrossThePlaneThroughTheAxis) {
    struct Case {
        // The second row has y = z = 0, so at x = 0 the point is the arc's centre, where the
        // distance to the arc no longer depends on the angle.
        double y, z, radius, s, alpha;
    } cases[] = {
        {0.5, 0.3, 1, 1, 1.5},  {0.0, 0.0, 1, 1, 2.0},   {0.0, 0.7, 1, 2, HALF_TURN},
        {-1.2, 0.0, 1, 1, 0.8}, {0.95, 0.05, 1, 6, 3.0}, {2.5, -1, 0.4, 0.5, -2.2},
    };
    for (const Case &c : cases) {
        for (double sign : {1.0, -1.0}) {
            // Geometric steps give 22 distances, from 1e-12 up to the last one below 2, so the
            // range where x nearly vanishes is tested as densely as the range of the radius.
            for (double x = 1e-12; x < 2.0; x *= 3.7) {
                double p[3] = {sign * x, c.y, c.z};
                double expected = quadrature::arc(p, c.radius, c.s, 0.0, c.alpha);
                EXPECT_NEAR(arc_field(p[0], p[1], p[2], c.radius, c.s, c.alpha), expected, 1e-9 * std::fabs(expected))
                    << "x " << p[0] << " y " << c.y << " z " << c.z;
            }
        }
        double p[3] = {0.0, c.y, c.z};
        double expected = quadrature::arc(p, c.radius, c.s, 0.0, c.alpha);
        EXPECT_NEAR(arc_field(0.0, c.y, c.z, c.radius, c.s, c.alpha), expected, 1e-9 * std::fabs(expected))
            << "x 0 y " << c.y << " z " << c.z;
        // Negative zero compares equal to zero but turns the sign of a quotient or an arctangent.
        // It is the same point, so the expected value is reused.
        EXPECT_NEAR(arc_field(-0.0, c.y, c.z, c.radius, c.s, c.alpha), expected, 1e-9 * std::fabs(expected));
    }
}

// One arc as kvconvarc takes it: the canonical arc from +x in the plane z = 0, turned by angle
// about axis and then moved to centre. sweep and angle are in degrees, and axis need not have unit
// length.
struct ArcData {
    V centre;
    double radius, sweep;
    V axis;
    double angle, strength;
};

// v turned by theta about n, right hand (n of unit length, or 0).
void rotate(const double *v, const double *n, double theta, double *out) {
    // Rodrigues' formula. For v = +x, n = +z and a quarter turn the cross product is +y, so +x
    // goes to +y. With n = 0 both the cross and the dot term vanish and only v * cos(theta)
    // remains.
    double c = std::cos(theta), s = std::sin(theta);
    double cross[3] = {n[1] * v[2] - n[2] * v[1], n[2] * v[0] - n[0] * v[2], n[0] * v[1] - n[1] * v[0]};
    double dot = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
    for (int q = 0; q < 3; q++) out[q] = v[q] * c + cross[q] * s + n[q] * dot * (1.0 - c);
}

// The field of one arc of kvconvarc at x, integrated over the geometry the
// models are built with: the angle grown by EPS, the axis nudged by EPS, the
// degree of 3.141592 / 180, the sweep clamped to 360 and split at the half
// turn 3.141592.
double arc_reference(const double *x, const ArcData &arc) {
    // EPS is added while the angle is still in degrees; adding it after the conversion would turn
    // the arc by a different amount.
    double angle = (arc.angle + EPS) * DEGREES;
    double n[3] = {arc.axis[0] + EPS, arc.axis[1] + EPS, arc.axis[2] + EPS};
    double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Only the upper end is clamped. A negative sweep passes through unchanged, however large, and
    // is integrated as one piece.
    double sweep = std::min(arc.sweep, 360.0);
    std::vector<std::pair<double, double>> pieces;
    // Exactly 180 stays in one piece. A sweep of 270 becomes 0 to a half turn, then a further 90
    // degrees starting at HALF_TURN; 360 gives two half turns.
    if (sweep > 180.0) {
        pieces.push_back({0.0, 180.0 * DEGREES});
        pieces.push_back({HALF_TURN, HALF_TURN + (sweep - 180.0) * DEGREES});
    } else {
        // For a negative sweep the piece ends below its start, which gives the integral its
        // negative sign.
        pieces.push_back({0.0, sweep * DEGREES});
    }
    double sum = 0.0;
    if (length >= EPS) {
        // The canonical arc turned by +angle about the axis and moved to its
        // centre; the kernel integrated over its points in space.
        for (double &c : n) c /= length;
        // The arc is carried into space and x is left alone, the reverse of bringing the point
        // into the arc's frame. An error in such a transformation therefore cannot cancel out of
        // the comparison. The variable is the angle, not the length along the arc, so no factor of
        // the radius appears.
        auto f = [&](double t) {
            double c[3] = {arc.radius * std::cos(t), arc.radius * std::sin(t), 0.0}, w[3];
            rotate(c, n, angle, w);
            for (int q = 0; q < 3; q++) w[q] += arc.centre[q];
            return quadrature::kernel(arc.strength, quadrature::distance2(x, w));
        };
        for (auto &piece : pieces) sum += quadrature::integrate(f, piece.first, piece.second);
    } else {
        // An axis that the nudge brings to 0 gives no rotation at all: the
        // point is only scaled by cos(angle), as the models see it.
        for (double &c : n) c /= EPS;
        // Scaling the point corresponds to no movement of the arc, so this case cannot be
        // integrated in space as above. The point is brought into the arc's frame instead, by the
        // inverse turn, and the canonical arc is integrated there.
        double d[3] = {x[0] - arc.centre[0], x[1] - arc.centre[1], x[2] - arc.centre[2]}, local[3];
        rotate(d, n, -angle, local);
        for (auto &piece : pieces) sum += quadrature::arc(local, arc.radius, arc.strength, piece.first, piece.second);
    }
    return sum;
}

// Packs the arcs into the parallel lists of kvconvarc and calls it once. The handler writes to its
// sweeps and angles, so each call builds fresh lists and leaves the caller's arcs as they were;
// the optional pointers receive the lists as they stand after the call.
double call_arcs(const V &x, const std::vector<ArcData> &arcs, double threshold, V *sweeps_after = nullptr,
                 V *angles_after = nullptr, V *axes_after = nullptr) {
    V centres, radii, sweeps, axes, angles, strengths;
    for (const ArcData &a : arcs) {
        centres.insert(centres.end(), a.centre.begin(), a.centre.end());
        radii.push_back(a.radius);
        sweeps.push_back(a.sweep);
        axes.insert(axes.end(), a.axis.begin(), a.axis.end());
        angles.push_back(a.angle);
        strengths.push_back(a.strength);
    }
    PrimitiveCall call;
    // The order fixes the argument numbers read back below: sweeps are 3, axes 4 and angles 5,
    // counting the point as 0.
    call.array(x).array(centres).array(radii).array(sweeps).array(axes).array(angles).array(strengths).scalar(
        threshold);
    double value = call.invoke(BI_KVCONVARC);
    if (sweeps_after) *sweeps_after = call.array_after(3);
    if (angles_after) *angles_after = call.array_after(5);
    if (axes_after) *axes_after = call.array_after(4);
    return value;
}

TEST(ConvArc, MatchesTheIntegralOverTheArcInSpace) {
    const V points[] = {{0.3, 0.4, 0.2}, {1.1, -0.2, 0.3}, {-0.8, -0.9, -0.4}, {2.5, 1.5, -1}, {0, 0, 0}};
    // The zero axis is still usable: the nudge makes it (EPS, EPS, EPS), whose length exceeds EPS,
    // so the arc turns about the diagonal. Only the last axis is nudged to exactly 0 and reaches
    // the branch without a rotation.
    const V axes[] = {{0, 0, 1}, {1, 2, 3}, {-1, 0.5, 0}, {0, 0, 0}, {-EPS, -EPS, -EPS}};
    // These cover a single piece, the limit of 180 itself, the split above it, the clamp above
    // 360, and clockwise sweeps.
    const double sweeps[] = {90, 180, 270, 360, 400, -90, -150, 45.5};
    const double angles[] = {0, 30, -75};
    for (const V &axis : axes) {
        for (double sweep : sweeps) {
            for (double angle : angles) {
                ArcData arc{{0.2, -0.1, 0.1}, 1.2, sweep, axis, angle, 1.3};
                for (const V &x : points) {
                    double expected = arc_reference(x.data(), arc);
                    EXPECT_NEAR(call_arcs(x, {arc}, 0.0), expected, 1e-9 * std::fabs(expected))
                        << "axis " << axis[0] << " " << axis[1] << " " << axis[2] << " sweep " << sweep << " angle "
                        << angle << " at " << x[0] << " " << x[1] << " " << x[2];
                }
            }
        }
    }
}

TEST(ConvArc, RingAxisSplitSweepsAndTurnedArcs) {
    // The whole ring seen from its axis: every point at the same distance.
    ArcData ring{{0, 0, 0}, 1, 360, {0, 0, 1}, 0, 1};
    // The squared distance is 1 + 0.25, so the kernel is 1 / 2.25^2 all around, times a full turn
    // of 2 * 3.141592.
    EXPECT_NEAR(call_arcs({0, 0, 0.5}, {ring}, 0), 2 * HALF_TURN / (2.25 * 2.25), 1e-12);

    // An axis that the nudge makes exactly z: 270 degrees are a half turn
    // plus a quarter turn whose arc is turned on by 180 degrees.
    V z_axis = {-EPS, -EPS, 1};
    V x = {0.4, -0.7, 0.3};
    double whole = call_arcs(x, {{{0, 0, 0}, 1, 270, z_axis, 20, 1}}, 0);
    double half = call_arcs(x, {{{0, 0, 0}, 1, 180, z_axis, 20, 1}}, 0);
    // The angle 200 is 20 + 180: the quarter begins where the half turn that started at 20 degrees
    // ends.
    double quarter = call_arcs(x, {{{0, 0, 0}, 1, 90, z_axis, 200, 1}}, 0);
    EXPECT_NEAR(whole, half + quarter, 1e-12);
    EXPECT_DOUBLE_EQ(call_arcs(x, {{{0, 0, 0}, 1, 400, z_axis, 20, 1}}, 0),
                     call_arcs(x, {{{0, 0, 0}, 1, 360, z_axis, 20, 1}}, 0));

    // Turning by +90 degrees about z carries the start from +x to +y.
    double start_up = call_arcs({-0.7, 0.7, 0.2}, {{{0, 0, 0}, 1, 90, z_axis, 90 - EPS, 1}}, 0);
    double start_right = call_arcs({0.7, 0.7, 0.2}, {{{0, 0, 0}, 1, 90, z_axis, -EPS, 1}}, 0);
    EXPECT_NEAR(start_up, start_right, 1e-9 * start_right);

    // A clockwise sweep gives the negative of the integral over its part.
    double back = call_arcs(x, {{{0, 0, 0}, 1, -90, z_axis, 20, 1}}, 0);
    // Back runs from 20 down to -70 degrees, forth from -70 up to 20: the same points in opposite
    // directions.
    double forth = call_arcs(x, {{{0, 0, 0}, 1, 90, z_axis, 20 - 90, 1}}, 0);
    EXPECT_LT(back, 0);
    EXPECT_NEAR(back, -forth, 1e-12);

    // Several arcs add, and the threshold is subtracted once.
    ArcData a{{0, 0, 0}, 1, 120, {0, 1, 0}, 10, 1}, b{{1, 1, 0}, 0.5, 300, {1, 0, 0}, -40, 2};
    EXPECT_NEAR(call_arcs(x, {a, b}, 0.25), call_arcs(x, {a}, 0) + call_arcs(x, {b}, 0) - 0.25, 1e-14);

    // Strength 0: the field is the sweep in radians.
    EXPECT_NEAR(call_arcs(x, {{{0, 0, 0}, 1, 90, z_axis, 0, 0}}, 0), 90 * DEGREES, 1e-15);
}

// Local x = 0 exactly: an angle of -EPS grows to 0 and leaves the point as it
// is, so a point with x = 0 lies on the plane through the arc's axis.
TEST(ConvArc, OnThePlaneThroughTheAxisAndAtTheCentre) {
    const V points[] = {{0, 0.5, 0.3}, {1e-9, 0.5, 0.3}, {-1e-9, 0.5, 0.3}, {0, 0, 0}, {0, 0, 0.7}, {0, -1.2, 0}};
    for (double sweep : {90.0, 180.0, 270.0, 360.0, -90.0}) {
        for (const V &x : points) {
            // With no turn left, the nudged axis has no effect either, so the point can go to the
            // quadrature as it is, already in the arc's frame.
            ArcData arc{{0, 0, 0}, 1, sweep, {0, 0, 1}, -EPS, 1};
            double p[3] = {x[0], x[1], x[2]};
            // The expected value needs the same split as the handler, with the second piece
            // starting at HALF_TURN.
            double expected = sweep > 180 ? quadrature::arc(p, 1, 1, 0, 180 * DEGREES) +
                                                quadrature::arc(p, 1, 1, HALF_TURN, HALF_TURN + (sweep - 180) * DEGREES)
                                          : quadrature::arc(p, 1, 1, 0, sweep * DEGREES);
            double value = call_arcs(x, {arc}, 0);
            EXPECT_TRUE(std::isfinite(value));
            EXPECT_NEAR(value, expected, 1e-9 * std::fabs(expected))
                << "sweep " << sweep << " x " << x[0] << " y " << x[1] << " z " << x[2];
        }
    }
}

TEST(ConvArc, SweepsAndAnglesWrittenBack) {
    struct Case {
        double sweep, sweep_after;
    } cases[] = {{90, 90}, {180, 180}, {180.5, 180}, {270, 180}, {360, 180}, {400, 180}, {-90, -90}, {-400, -400}};
    for (const Case &c : cases) {
        V sweeps, angles, axes;
        call_arcs({0.3, 0.2, 0.1}, {{{0, 0, 0}, 1, c.sweep, {1, 2, 3}, 15, 1}}, 0, &sweeps, &angles, &axes);
        EXPECT_EQ(sweeps, V{c.sweep_after}) << c.sweep;
        // The grown angle is kept in the caller's list, in degrees, while the nudge of the axis is
        // not written back.
        EXPECT_EQ(angles, V{15 + EPS}) << c.sweep;
        EXPECT_EQ(axes, (V{1, 2, 3})) << c.sweep;
    }

    // Every call grows each used angle again; an angle beyond the arcs stays.
    PrimitiveCall call;
    // One centre, radius and strength make one arc, so the second sweep and angle are surplus and
    // must survive both calls.
    call.array({0.3, 0.2, 0.1})
        .array({0, 0, 0})
        .array({1})
        .array({300, 7})
        .array({0, 0, 1})
        .array({15, 4})
        .array({1})
        .scalar(0);
    call.invoke(BI_KVCONVARC);
    call.invoke(BI_KVCONVARC);
    // The sum is written as two additions because the handler rounds after each call; 15 + 2 * EPS
    // could differ in the last bit, and the comparison is exact.
    EXPECT_EQ(call.array_after(5), (V{15 + EPS + EPS, 4}));
    EXPECT_EQ(call.array_after(3), (V{180, 7}));
}

TEST(ConvArc, UnusableArgumentsChangeNothing) {
    // Every sweep is 300 and every angle 5, values that a processed arc would turn into 180 and 5
    // + EPS. In the rows with two arcs the first one is complete, so unchanged lists show that all
    // sizes are checked before anything is written.
    struct Case {
        V x, centres, radii, sweeps, axes, angles, strengths;
        const char *what;
    } cases[] = {
        {{0, 0}, {0, 0, 0}, {1}, {300}, {0, 0, 1}, {5}, {1}, "point of 2 elements"},
        {{0, 0, 0, 0}, {0, 0, 0}, {1}, {300}, {0, 0, 1}, {5}, {1}, "point of 4 elements"},
        {{0, 0, 0}, {0, 0, 0, 1, 1}, {1, 1}, {300, 300}, {0, 0, 1, 0, 0, 1}, {5, 5}, {1, 1}, "centres short"},
        {{0, 0, 0}, {0, 0, 0, 1, 1, 1}, {1}, {300, 300}, {0, 0, 1, 0, 0, 1}, {5, 5}, {1, 1}, "radii short"},
        {{0, 0, 0}, {0, 0, 0, 1, 1, 1}, {1, 1}, {300}, {0, 0, 1, 0, 0, 1}, {5, 5}, {1, 1}, "sweeps short"},
        {{0, 0, 0}, {0, 0, 0, 1, 1, 1}, {1, 1}, {300, 300}, {0, 0, 1, 0, 0}, {5, 5}, {1, 1}, "axes short"},
        {{0, 0, 0}, {0, 0, 0, 1, 1, 1}, {1, 1}, {300, 300}, {0, 0, 1, 0, 0, 1}, {5}, {1, 1}, "angles short"},
    };
    for (const Case &c : cases) {
        PrimitiveCall call;
        call.array(c.x)
            .array(c.centres)
            .array(c.radii)
            .array(c.sweeps)
            .array(c.axes)
            .array(c.angles)
            .array(c.strengths)
            .scalar(0);
        EXPECT_EQ(call.invoke(BI_KVCONVARC), BAD_ARGUMENT_VALUE) << c.what;
        EXPECT_EQ(call.array_after(3), c.sweeps) << c.what;
        EXPECT_EQ(call.array_after(5), c.angles) << c.what;
    }
}

// ---- triangles ----

TEST(TriangleField, MatchesTheAreaIntegralInEveryCornerOrder) {
    struct Shape {
        V p1, p2, p3;
        const char *what;
    } shapes[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "right, unit"},
        {{0, 0, 0}, {3, 0, 0}, {0.4, 0.8, 0}, "obtuse"},
        {{0.2, -0.3, 0.5}, {1.5, 0.4, -0.2}, {-0.4, 1.1, 0.9}, "acute, tilted"},
        {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(0.75), 0}, "equilateral: all edges tie"},
        {{0, 0, 0}, {2, 0, 0}, {1, 3, 0}, "isosceles: the two long edges tie"},
        {{0, 0, 0}, {4, 0, 0}, {2, 0.05, 0.02}, "thin"},
    };
    // The second point lies in the plane of the flat shapes and inside the unit right triangle, so
    // its distance to the surface there is 0.
    const V points[] = {{0.3, 0.3, 1}, {0.25, 0.2, 0}, {-1, 2, 0}, {0.4, 0.1, -0.6}, {5, -3, 2}};
    for (const Shape &shape : shapes) {
        const V *corners[3] = {&shape.p1, &shape.p2, &shape.p3};
        for (const V &x : points) {
            for (double s : {1.0, 2.5}) {
                // The area integral does not depend on the order of the corners, so it is computed
                // once and all six orders are held against it.
                double expected = quadrature::triangle(x.data(), shape.p1.data(), shape.p2.data(), shape.p3.data(), s);
                // The tolerance below is a multiple of expected without fabs, so it needs a
                // positive value.
                EXPECT_GT(expected, 0);
                // next_permutation visits all six orders only when it starts from the sorted one;
                // it returns false on wrapping round to it, which ends the loop.
                int order[3] = {0, 1, 2};
                do {
                    double value = triangle_field(x.data(), corners[order[0]]->data(), corners[order[1]]->data(),
                                                  corners[order[2]]->data(), s);
                    EXPECT_NEAR(value, expected, 1e-9 * expected)
                        << shape.what << ", order " << order[0] << order[1] << order[2] << ", s " << s << ", at "
                        << x[0] << " " << x[1] << " " << x[2];
                } while (std::next_permutation(order, order + 3));
            }
        }
    }
}

TEST(ConvTriangle, SumsTrianglesMinusThreshold) {
    V x = {0, 0, 1};
    // Nine elements per triangle, so the second one starts at offset 9.
    V corners = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5, 2, 1, 0, 1, 2, 0};
    double first = quadrature::triangle(x.data(), corners.data(), corners.data() + 3, corners.data() + 6, 1);
    double second = quadrature::triangle(x.data(), corners.data() + 9, corners.data() + 12, corners.data() + 15, 2);
    EXPECT_GT(first, 0);
    // The kernel never exceeds 1, which bounds the integral by the area. Here every point of the
    // triangle is at least 1 away, so the kernel is at most 1/4 and the integral at most 0.125.
    EXPECT_LT(first, 0.5);  // below the triangle's area
    PrimitiveCall call;
    call.array(x).array(corners).array({1, 2}).scalar(0.1);
    // The tolerance is taken from the sum before the threshold, since the subtraction makes the
    // result smaller but not its rounding error.
    EXPECT_NEAR(call.invoke(BI_KVCONVTRIANGLE), first + second - 0.1, 1e-9 * (first + second));
}

TEST(ConvFields, DegenerateElementsGiveNoFiniteValue) {
    // Strength 0 for segments and triangles, collinear corners: not a
    // number, returned like any value.
    PrimitiveCall line;
    // Points and arcs give finite values at strength 0; segments and triangles do not. The result
    // is also distinct from BAD_ARGUMENT_VALUE, so a caller that tests only for that value will
    // not notice it.
    line.array({0, 1, 0}).array({0, 0, 0}).array({1, 0, 0}).array({0}).scalar(0);
    EXPECT_TRUE(std::isnan(line.invoke(BI_KVCONVLINE)));
    PrimitiveCall flat;
    flat.array({0, 0, 1}).array({0, 0, 0, 1, 0, 0, 0, 1, 0}).array({0}).scalar(0);
    EXPECT_TRUE(std::isnan(flat.invoke(BI_KVCONVTRIANGLE)));
    PrimitiveCall collinear;
    // The strength is 1 here, so the result comes from the shape alone: all three corners lie on
    // the x axis and enclose no area.
    collinear.array({0, 0, 1}).array({0, 0, 0, 1, 0, 0, 2, 0, 0}).array({1}).scalar(0);
    EXPECT_TRUE(std::isnan(collinear.invoke(BI_KVCONVTRIANGLE)));
}

}  // namespace
