// The basic solids: values at chosen points derived by hand, the checks of
// semi-axes, exponents and edge lengths, and the element counts of the
// point and the reference point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "primitives/handlers.h"
#include "support/resized_call.h"

namespace {

const double NaN = std::nan("");

double solid(int32_t index, const std::vector<double> &x, const std::vector<double> &c,
             const std::vector<double> &scalars) {
    PrimitiveCall call;
    call.array(x).array(c);
    for (double s : scalars) call.scalar(s);
    return call.invoke(index);
}

struct SolidCase {
    int32_t index;
    std::vector<double> x;
    std::vector<double> c;
    std::vector<double> scalars;  // in source order
    double expected;
};

// Most points are the reference point c = (1, -1, 2) plus the offset
// (1, 2, 4), so an axis taken for another shows in the value.
const std::vector<double> C = {1, -1, 2};
const std::vector<double> X = {2, 1, 6};

TEST(Solids, ValuesAtChosenPoints) {
    const double r5 = std::sqrt(5.0);
    const SolidCase cases[] = {
        {BI_KVSPHERE, {1, -1, 2}, C, {2}, 4},  // centre: R^2
        {BI_KVSPHERE, {1, -1, 4}, C, {2}, 0},  // on the sphere
        {BI_KVSPHERE, X, C, {5}, 25 - 1 - 4 - 16},
        {BI_KVSPHERE, X, {1, -1, 2, 99}, {5}, 4},  // a fourth element of c is ignored
        {BI_KVELLIPSOID, X, C, {2, 4, 8}, 0.25},
        {BI_KVELLIPSOID, X, C, {-2, 4, 8}, 0.25},                      // the sign of a semi-axis does not matter
        {BI_KVELLIPSOID, X, C, {1e-6, 4, 8}, 1 - 1e12 - 0.25 - 0.25},  // smallest accepted semi-axis
        {BI_KVCYLINDERX, X, C, {5}, 25 - 4 - 16},
        {BI_KVCYLINDERY, X, C, {5}, 25 - 1 - 16},
        {BI_KVCYLINDERZ, X, C, {5}, 25 - 1 - 4},
        {BI_KVELLCYLX, X, C, {2, 4}, 1 - 1 - 1},
        {BI_KVELLCYLY, X, C, {2, 4}, 1 - 0.25 - 1},  // a along x, b along z
        {BI_KVELLCYLZ, X, C, {2, 4}, 1 - 0.25 - 0.25},
        {BI_KVELLCYLZ, X, C, {4, 2}, 1 - 0.0625 - 1},
        {BI_KVTORUSZ, {4, -1, 2}, C, {3, 1}, 1},          // centre of the tube: r^2
        {BI_KVTORUSZ, {5, -1, 2}, C, {3, 1}, 0},          // outer equator
        {BI_KVTORUSZ, {3, -1, 2}, C, {3, 1}, 0},          // inner equator
        {BI_KVTORUSZ, {1, -1, 3}, C, {3, 1}, 1 - 1 - 9},  // on the axis
        {BI_KVTORUSZ, X, C, {3, 1}, 1.0 - 1 - 4 - 16 - 9 + 2 * 3 * r5},
        {BI_KVTORUSX, {1, 2, 2}, C, {3, 1}, 1},
        {BI_KVTORUSX, {4, -1, 2}, C, {3, 1}, 1 - 9 - 9},  // on the x axis
        {BI_KVTORUSY, {1, -1, 5}, C, {3, 1}, 1},
        {BI_KVCONEZ, {4, 3, 7}, C, {1}, 0},    // dz^2 = dx^2 + dy^2
        {BI_KVCONEZ, {1, -1, 4}, C, {1}, 4},   // upper nappe
        {BI_KVCONEZ, {1, -1, 0}, C, {1}, 4},   // lower nappe
        {BI_KVCONEZ, {4, -1, 2}, C, {1}, -9},  // beside the apex
        {BI_KVCONEX, X, C, {2}, 1 - 1 - 4},
        {BI_KVCONEY, X, C, {2}, 4 - 0.25 - 4},
        {BI_KVCONEZ, X, C, {2}, 16 - 0.25 - 1},
        {BI_KVELLCONEX, X, C, {2, 4}, 1 - 1 - 1},
        {BI_KVELLCONEY, X, C, {2, 4}, 4 - 0.25 - 1},
        {BI_KVELLCONEZ, X, C, {2, 4}, 16 - 0.25 - 0.25},
        {BI_KVSUPERELL, X, C, {2, 4, 8, 1, 1}, 1 - 0.5 - 0.25},
        {BI_KVSUPERELL, X, C, {2, 4, 8, 1, 2}, 1 - 1 - 0.25},             // (0.5 + 0.5)^2 across
        {BI_KVSUPERELL, X, C, {4, 8, 16, 2, 4}, 1 - 1 - 0.25},            // (sqrt 0.25 + sqrt 0.25)^2
        {BI_KVSUPERELL, {0, -3, -2}, C, {4, 8, 16, 2, 4}, 1 - 1 - 0.25},  // negative offsets
    };
    for (const SolidCase &c : cases)
        EXPECT_EQ(solid(c.index, c.x, c.c, c.scalars), c.expected) << BuiltinTable[c.index].name;
}

TEST(Solids, RejectedParameters) {
    const SolidCase cases[] = {
        {BI_KVELLIPSOID, X, C, {1e-7, 4, 8}, 0},
        {BI_KVELLIPSOID, X, C, {2, -1e-7, 8}, 0},
        {BI_KVELLIPSOID, X, C, {2, 4, NaN}, 0},
        {BI_KVELLCYLX, X, C, {1e-7, 4}, 0},
        {BI_KVELLCYLY, X, C, {2, 0}, 0},
        {BI_KVELLCYLZ, X, C, {NaN, 4}, 0},
        {BI_KVSUPERELL, X, C, {-1e-7, 4, 8, 1, 1}, 0},
        {BI_KVSUPERELL, X, C, {2, NaN, 8, 1, 1}, 0},
        {BI_KVSUPERELL, X, C, {2, 4, 1e-7, 1, 1}, 0},
        {BI_KVSUPERELL, X, C, {2, 4, 8, 1e-7, 1}, 0},
        {BI_KVSUPERELL, X, C, {2, 4, 8, 1, 0}, 0},
        {BI_KVBLOCK, X, C, {-1, 1, 1}, 0},
        {BI_KVBLOCK, X, C, {1, -1e-300, 1}, 0},
        {BI_KVBLOCK, X, C, {1, 1, NaN}, 0},
    };
    for (const SolidCase &c : cases)
        EXPECT_EQ(solid(c.index, c.x, c.c, c.scalars), BAD_ARGUMENT_VALUE) << BuiltinTable[c.index].name;
}

TEST(Solids, BlockIsTheIntersectionOfItsSlabs) {
    // Centre of the unit cube: each slab value is 0.5 * 0.5.
    double g = 0.5 - std::sqrt(2 * 0.25 * 0.25);
    EXPECT_EQ(solid(BI_KVBLOCK, {0.5, 0.5, 0.5}, {0, 0, 0}, {1, 1, 1}), g + 0.25 - std::sqrt(g * g + 0.25 * 0.25));
    // Corner (1, -1, 2), lengths (2, 4, 8), offsets (1, 2, 4): slabs 1, 4, 16.
    g = 5 - std::sqrt(17.0);
    EXPECT_EQ(solid(BI_KVBLOCK, X, C, {2, 4, 8}), g + 16 - std::sqrt(g * g + 256));
    // Outside along x: slab values -3 * 1, 4, 16.
    g = 1 - std::sqrt(25.0);
    EXPECT_EQ(solid(BI_KVBLOCK, {4, 1, 6}, C, {2, 4, 8}), g + 16 - std::sqrt(g * g + 256));
    EXPECT_LT(solid(BI_KVBLOCK, {4, 1, 6}, C, {2, 4, 8}), 0);
    // A flat box is accepted; its face is on the surface.
    EXPECT_EQ(solid(BI_KVBLOCK, {0, 0.5, 0.5}, {0, 0, 0}, {0, 1, 1}), 0);
}

TEST(Solids, ZeroConeRadiusGivesNoFiniteValue) {
    EXPECT_TRUE(std::isnan(solid(BI_KVCONEZ, {2, -1, 2}, C, {0})));  // c + (1, 0, 0)
    EXPECT_FALSE(std::isfinite(solid(BI_KVCONEX, X, C, {0})));
    EXPECT_FALSE(std::isfinite(solid(BI_KVCONEY, X, C, {0})));
    EXPECT_FALSE(std::isfinite(solid(BI_KVELLCONEZ, X, C, {0, 4})));
    EXPECT_FALSE(std::isfinite(solid(BI_KVELLCONEX, X, C, {2, 0})));
}

TEST(Solids, SuperellipsoidOfUnitExponentsIsTheEllipsoid) {
    const std::vector<std::vector<double>> points = {{0.3, -0.7, 1.1}, {1, -1, 2}, {-2.5, 0.1, 7}, {1.9, -2.2, 2.05}};
    for (const std::vector<double> &x : points)
        EXPECT_DOUBLE_EQ(solid(BI_KVSUPERELL, x, C, {1.5, 3, 0.75, 1, 1}), solid(BI_KVELLIPSOID, x, C, {1.5, 3, 0.75}))
            << x[0];
}

const int32_t SOLIDS[] = {
    BI_KVSPHERE,  BI_KVELLIPSOID, BI_KVTORUSZ,    BI_KVTORUSX,    BI_KVTORUSY,   BI_KVELLCYLX,  BI_KVELLCYLY,
    BI_KVELLCYLZ, BI_KVCYLINDERX, BI_KVCYLINDERY, BI_KVCYLINDERZ, BI_KVBLOCK,    BI_KVSUPERELL, BI_KVCONEX,
    BI_KVCONEY,   BI_KVCONEZ,     BI_KVELLCONEX,  BI_KVELLCONEY,  BI_KVELLCONEZ,
};

TEST(Solids, PointOfThreeCoordinatesAndReferenceOfAtLeastThree) {
    for (int32_t index : SOLIDS) {
        const char *name = BuiltinTable[index].name;
        EXPECT_EQ(call_resized(index, 0, 2).value, BAD_ARGUMENT_VALUE) << name;
        EXPECT_EQ(call_resized(index, 0, 4).value, BAD_ARGUMENT_VALUE) << name;
        EXPECT_EQ(call_resized(index, 1, 1).value, BAD_ARGUMENT_VALUE) << name;
        EXPECT_EQ(call_resized(index, 1, 2).value, BAD_ARGUMENT_VALUE) << name;
        double ordinary = call_resized(index, 1, 3).value;
        EXPECT_NE(ordinary, BAD_ARGUMENT_VALUE) << name;
        EXPECT_EQ(call_resized(index, 1, 4).value, ordinary) << name;
        EXPECT_TRUE(call_resized(index, 1, 3).arrays_unchanged()) << name;
    }
}

}  // namespace
