// The space transformations: the point after each one, read back from the
// frame, the twist and taper profiles along their axes, a later read in the
// same run seeing the moved point, and the element counts of the arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "primitives/handlers.h"
#include "support/resized_call.h"

namespace {

const double HALF_PI = 1.5707963267948966;

struct Moved {
    double value;
    std::vector<double> p;
};

// Calls transformation `index` on the point p with the given scalars.
Moved transform(int32_t index, const std::vector<double> &p, const std::vector<double> &scalars) {
    PrimitiveCall call;
    call.array(p);
    for (double s : scalars) call.scalar(s);
    double value = call.invoke(index);
    return {value, call.array_after(0)};
}

struct TransformCase {
    int32_t index;
    std::vector<double> p;
    std::vector<double> scalars;  // in source order
    std::vector<double> expected;
    double tolerance;  // 0: exact; the rotations by pi/2 leave cos(pi/2) ~ 6e-17
};

TEST(Transformations, PointAfterTheCall) {
    const TransformCase cases[] = {
        {BI_KVSCALE3D, {1, 2, 3}, {2, 4, 0.5}, {0.5, 0.5, 6}, 0},
        {BI_KVSHIFT3D, {1, 2, 3}, {1, 0.5, -1}, {0, 1.5, 4}, 0},
        {BI_KVSHIFT3D, {1, 2, 3, 7}, {1, 1, 1}, {0, 1, 2, 7}, 0},  // further elements are left alone
        {BI_KVROTATE3DZ, {1, 0, 7}, {HALF_PI}, {0, -1, 7}, 1e-15},
        {BI_KVROTATE3DZ, {0, 1, 7}, {HALF_PI}, {1, 0, 7}, 1e-15},
        {BI_KVROTATE3DX, {5, 0, 1}, {HALF_PI}, {5, 1, 0}, 1e-15},
        {BI_KVROTATE3DX, {5, 1, 0}, {HALF_PI}, {5, 0, -1}, 1e-15},
        {BI_KVROTATE3DY, {1, 7, 0}, {HALF_PI}, {0, 7, 1}, 1e-15},
        {BI_KVROTATE3DY, {0, 7, 1}, {HALF_PI}, {-1, 7, 0}, 1e-15},
        {BI_KVROTATE3DZ, {1, 2, 3}, {0}, {1, 2, 3}, 0},
        // Twists driven by x, y and z, at 1 on a profile from angle 0 at 0 to pi/2 at 1.
        {BI_KVTWISTX, {1, 1, 0}, {0, 1, 0, HALF_PI}, {1, 0, -1}, 1e-15},
        {BI_KVTWISTY, {1, 1, 0}, {0, 1, 0, HALF_PI}, {0, 1, 1}, 1e-15},
        {BI_KVTWISTZ, {1, 0, 1}, {0, 1, 0, HALF_PI}, {0, -1, 1}, 1e-15},
        {BI_KVTWISTZ, {1, 0, 0}, {0, 1, 0, HALF_PI}, {1, 0, 0}, 0},        // z = 0: angle1
        {BI_KVTWISTZ, {1, 0, 2}, {0, 1, 0, HALF_PI}, {-1, 0, 2}, 1e-15},   // z = 2: twice the angle
        {BI_KVTWISTZ, {1, 0, -1}, {0, 1, 0, HALF_PI}, {0, 1, -1}, 1e-15},  // and on below w1
        // Taper along x from scale 1 at 0 to 2 at 1.
        {BI_KVTAPERX, {0.5, 3, 1.5}, {0, 1, 1, 2}, {0.5, 2, 1}, 0},
        {BI_KVTAPERX, {3, 4, 6}, {0, 1, 1, 2}, {3, 2, 3}, 0},
        {BI_KVTAPERX, {-1, 4, 6}, {0, 1, 1, 2}, {-1, 4, 6}, 0},
        {BI_KVTAPERY, {4, 3, 6}, {0, 1, 1, 2}, {2, 3, 3}, 0},
        {BI_KVTAPERZ, {4, 6, 0.5}, {0, 1, 1, 2}, {4 / 1.5, 6 / 1.5, 0.5}, 0},
        // A scale of 0 (below z = 0) or not a number (w1 = w2 = w) counts as 1.
        {BI_KVTAPERZ, {4, 6, -1}, {0, 1, 0, 1}, {4, 6, -1}, 0},
        {BI_KVTAPERZ, {4, 6, 0.5}, {0, 1, 0, 1}, {8, 12, 0.5}, 0},
        {BI_KVTAPERZ, {4, 6, 1e-7}, {0, 1, 0, 1}, {4, 6, 1e-7}, 0},
        {BI_KVTAPERX, {1, 4, 6}, {1, 1, 2, 8}, {1, 4, 6}, 0},
        // w1 > w2: below w1 the scale is s1, from w1 on s2.
        {BI_KVTAPERX, {1.5, 4, 8}, {2, 1, 4, 8}, {1.5, 1, 2}, 0},
        {BI_KVTAPERX, {2.5, 4, 8}, {2, 1, 4, 8}, {2.5, 0.5, 1}, 0},
    };
    for (const TransformCase &c : cases) {
        Moved m = transform(c.index, c.p, c.scalars);
        const char *name = BuiltinTable[c.index].name;
        EXPECT_EQ(m.value, 1.0) << name;
        ASSERT_EQ(m.p.size(), c.expected.size()) << name;
        for (size_t i = 0; i < c.expected.size(); i++) {
            if (c.tolerance == 0)
                EXPECT_EQ(m.p[i], c.expected[i]) << name << " element " << i + 1;
            else
                EXPECT_NEAR(m.p[i], c.expected[i], c.tolerance) << name << " element " << i + 1;
        }
    }
}

TEST(Transformations, RotationUsesBothOldCoordinates) {
    double angle = 0.3, cs = std::cos(angle), sn = std::sin(angle);
    EXPECT_EQ(transform(BI_KVROTATE3DZ, {1, 2, 3}, {angle}).p,
              (std::vector<double>{1 * cs + 2 * sn, 2 * cs - 1 * sn, 3}));
    EXPECT_EQ(transform(BI_KVROTATE3DX, {1, 2, 3}, {angle}).p,
              (std::vector<double>{1, 2 * cs + 3 * sn, 3 * cs - 2 * sn}));
    EXPECT_EQ(transform(BI_KVROTATE3DY, {1, 2, 3}, {angle}).p,
              (std::vector<double>{1 * cs - 3 * sn, 2, 1 * sn + 3 * cs}));
}

TEST(Transformations, TwistAtOneAndTwoIsTheRotationByOnceAndTwiceTheAngle) {
    const double a = 0.7;
    struct Pair {
        int32_t twist;
        int32_t rotation;
        int32_t axis;  // the driving coordinate, 0-based
    } pairs[] = {{BI_KVTWISTX, BI_KVROTATE3DX, 0}, {BI_KVTWISTY, BI_KVROTATE3DY, 1}, {BI_KVTWISTZ, BI_KVROTATE3DZ, 2}};
    for (const Pair &pair : pairs) {
        for (double w : {0.0, 1.0, 2.0}) {
            std::vector<double> p = {0.4, -1.3, 2.2};
            p[pair.axis] = w;
            EXPECT_EQ(transform(pair.twist, p, {0, 1, 0, a}).p, transform(pair.rotation, p, {w * a}).p)
                << BuiltinTable[pair.twist].name << " at " << w;
        }
    }
}

TEST(Transformations, StretchAboutACentre) {
    struct Case {
        std::vector<double> p;
        std::vector<double> scales;
        std::vector<double> expected;
    } cases[] = {
        {{1, 1, 1}, {2, 1, 1}, {1, 1, 1}},      // the centre stays
        {{3, 5, 0.5}, {2, 1, 1}, {2, 5, 0.5}},  // half the distance along x
        {{3, 5, 2}, {2, 4, 0.5}, {2, 2, 3}},
        {{3, 5, 2, 9}, {2, 4, 0.5}, {2, 2, 3, 9}},
    };
    for (const Case &c : cases) {
        PrimitiveCall call;
        call.array(c.p).array({1, 1, 1}).scalar(c.scales[0]).scalar(c.scales[1]).scalar(c.scales[2]);
        EXPECT_EQ(call.invoke(BI_KVSTRETCH3D), 1.0);
        EXPECT_EQ(call.array_after(0), c.expected) << c.p[0];
        EXPECT_EQ(call.array_after(1), (std::vector<double>{1, 1, 1}));
    }
}

const int32_t TRANSFORMATIONS[] = {
    BI_KVSCALE3D, BI_KVSHIFT3D, BI_KVROTATE3DZ, BI_KVROTATE3DY, BI_KVROTATE3DX, BI_KVTWISTZ,
    BI_KVTWISTY,  BI_KVTWISTX,  BI_KVSTRETCH3D, BI_KVTAPERZ,    BI_KVTAPERY,    BI_KVTAPERX,
};

TEST(Transformations, ArraysOfFewerThanThreeElementsAreLeftAlone) {
    for (int32_t index : TRANSFORMATIONS) {
        const char *name = BuiltinTable[index].name;
        for (int32_t size : {1, 2}) {
            ResizedCall r = call_resized(index, 0, size);
            EXPECT_EQ(r.value, BAD_ARGUMENT_VALUE) << name << " " << size;
            EXPECT_TRUE(r.arrays_unchanged()) << name << " " << size;
        }
        ResizedCall r = call_resized(index, 0, 4);
        EXPECT_EQ(r.value, 1.0) << name;
        EXPECT_EQ(r.after[0][3], r.before[0][3]) << name;
    }
    // The centre of a stretch, too.
    ResizedCall r = call_resized(BI_KVSTRETCH3D, 1, 2);
    EXPECT_EQ(r.value, BAD_ARGUMENT_VALUE);
    EXPECT_TRUE(r.arrays_unchanged());
    EXPECT_EQ(call_resized(BI_KVSTRETCH3D, 1, 4).value, 1.0);
}

}  // namespace
