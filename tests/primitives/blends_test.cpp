// Blends, blobby sums and noise: values derived by hand at the radii where
// the fields change shape, the centres that are skipped, and the element
// counts of the point and the centre lists.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "primitives/handlers.h"
#include "support/resized_call.h"

namespace {

const double NaN = std::nan("");

double scalars_only(int32_t index, const std::vector<double> &scalars) {
    PrimitiveCall call;
    for (double s : scalars) call.scalar(s);
    return call.invoke(index);
}

TEST(Blends, BumpOnTheRFunctionUnionAndIntersection) {
    struct Case {
        int32_t index;
        std::vector<double> args;  // f1, f2, a0, a1, a2
        double expected;
    } cases[] = {
        {BI_KVBLENDUNI, {0, 0, 2.5, 1, 1}, 2.5},      // the bump's height where both are 0
        {BI_KVBLENDUNI, {3, 4, 0, 1, 1}, 3 + 4 + 5},  // no bump: the union
        {BI_KVBLENDINT, {3, 4, 0, 1, 1}, 3 + 4 - 5},  // no bump: the intersection
        {BI_KVBLENDINT, {-3, 4, 0, 1, 1}, -3 + 4 - 5},
        {BI_KVBLENDUNI, {3, 4, 6, 3, 4}, 12 + 6.0 / 3},
        {BI_KVBLENDINT, {3, 4, 6, 3, 2}, 2 + 6.0 / 6},  // a1 along f1, a2 along f2
        {BI_KVBLENDINT, {3, 4, 6, 2, 3}, 2 + 6 / (1 + 2.25 + 16.0 / 9)},
    };
    for (const Case &c : cases) EXPECT_EQ(scalars_only(c.index, c.args), c.expected) << BuiltinTable[c.index].name;
    double f1 = 0.3, f2 = -1.7;
    EXPECT_EQ(scalars_only(BI_KVBLENDINT, {f1, f2, 0, 1, 1}), f1 + f2 - std::sqrt(f1 * f1 + f2 * f2));
    EXPECT_EQ(scalars_only(BI_KVBLENDUNI, {f1, f2, 0, 1, 1}), f1 + f2 + std::sqrt(f1 * f1 + f2 * f2));
}

// A blobby sum at the point x over centres (X, Y, Z) with per-centre lists
// and a last scalar T.
struct SumCase {
    std::vector<double> x;
    std::vector<double> cx, cy, cz;
    std::vector<std::vector<double>> lists;
    double threshold;
    double expected;
};

double blobby_sum(int32_t index, const SumCase &c) {
    PrimitiveCall call;
    call.array(c.x).array(c.cx).array(c.cy).array(c.cz);
    for (const std::vector<double> &list : c.lists) call.array(list);
    call.scalar(c.threshold);
    return call.invoke(index);
}

const std::vector<double> ORIGIN = {0, 0, 0};

TEST(Blends, BlobbySum) {
    const SumCase cases[] = {
        {ORIGIN, {0}, {0}, {0}, {{1}, {2}}, 1, 1},  // a, b: a centre at the point gives b
        {ORIGIN, {1}, {0}, {0}, {{2}, {3}}, 0, 3 * std::exp(-2.0)},
        {{1, 2, 3}, {0}, {0}, {1}, {{0.5}, {1}}, 0, std::exp(-4.5)},  // r^2 = 1 + 4 + 4
        {ORIGIN, {0, 1}, {0, 0}, {0, 0}, {{1, 2}, {2, 3}}, 0.5, 2 + 3 * std::exp(-2.0) - 0.5},
        // X counts the centres: the third elements of the other lists are not summed.
        {ORIGIN, {0, 1}, {0, 0, 0}, {0, 0, 0}, {{1, 2, 1}, {2, 3, 100}}, 0, 2 + 3 * std::exp(-2.0)},
    };
    for (const SumCase &c : cases) EXPECT_EQ(blobby_sum(BI_KVBLOBBY, c), c.expected) << c.expected;
}

TEST(Blends, MetaballPieces) {
    // b = 2, d = 3: the inner piece to r = 1, the outer one to r = 3.
    struct Case {
        double r, b, d, threshold, expected;
    } cases[] = {
        {0, 2, 3, 0, 2}, {0, 2, 3, 0.5, 1.5}, {0.5, 2, 3, 0, 11.0 / 6}, {1, 2, 3, 0, 4.0 / 3}, {2, 2, 3, 0, 1.0 / 3},
        {3, 2, 3, 0, 0}, {4, 2, 3, 0, 0},     {0, 2, 0, 0, 0},          {0, 2, -1, 0, 0},      {0, 2, NaN, 0, 0},
    };
    for (const Case &c : cases) {
        SumCase sum{ORIGIN, {c.r}, {0}, {0}, {{c.b}, {c.d}}, c.threshold, 0};
        EXPECT_DOUBLE_EQ(blobby_sum(BI_KVMETABALL, sum), c.expected) << "r " << c.r << " d " << c.d;
    }
    // Two centres add up; a centre without radius adds nothing.
    SumCase two{ORIGIN, {0, 2, 0}, {0, 0, 0}, {0, 0, 0}, {{2, 2, 5}, {3, 3, 0}}, 0, 0};
    EXPECT_DOUBLE_EQ(blobby_sum(BI_KVMETABALL, two), 2 + 1.0 / 3);
}

TEST(Blends, SoftObjectProfile) {
    struct Case {
        double r, d, threshold, expected, tolerance;
    } cases[] = {
        {0, 3, 0, 1, 0},     {0, 3, 0.25, 0.75, 0}, {1.5, 3, 0, 0.5, 1e-15},  // q = 1/4: 288/576
        {3, 3, 0, 0, 1e-15}, {3.1, 3, 0, 0, 0},     {0, -1, 0, 0, 0},         // a negative radius adds nothing
    };
    for (const Case &c : cases) {
        SumCase sum{ORIGIN, {c.r}, {0}, {0}, {{c.d}}, c.threshold, 0};
        EXPECT_NEAR(blobby_sum(BI_KVSOFT, sum), c.expected, c.tolerance) << "r " << c.r << " d " << c.d;
    }
    SumCase two{ORIGIN, {0, 0, 5}, {0, 1.5, 0}, {0, 0, 0}, {{3, 3, 1}}, 0, 0};
    EXPECT_NEAR(blobby_sum(BI_KVSOFT, two), 1.5, 1e-15);
}

TEST(Blends, MappedBlobSkipsCentresWithoutSpread) {
    // f = 5; w, s per centre. A centre at distance s subtracts w / 2.
    struct Case {
        std::vector<double> cx, w, s;
        double expected;
    } cases[] = {
        {{2}, {3}, {2}, 3.5},
        {{0}, {3}, {2}, 2},
        {{0, 2}, {100, 3}, {0, 2}, 3.5},
        {{0, 2}, {100, 3}, {1e-6, 2}, 3.5},
        {{0, 2}, {100, 3}, {-2, 2}, 3.5},
        {{0, 2}, {100, 3}, {NaN, 2}, 3.5},
        {{2, 0}, {3, 1}, {2, 1}, 2.5},
        {{2}, {3, 100}, {2, 1}, 3.5},  // X counts the centres
    };
    for (const Case &c : cases) {
        std::vector<double> zeros(c.w.size(), 0.0);
        PrimitiveCall call;
        call.array(ORIGIN).scalar(5).array(c.cx).array(zeros).array(zeros).array(c.w).array(c.s);
        EXPECT_EQ(call.invoke(BI_KVFMAPBLOB), c.expected) << c.expected;
    }
}

double noise(const std::vector<double> &x, double a, double f, double q) {
    PrimitiveCall call;
    call.array(x).scalar(a).scalar(f).scalar(q);
    return call.invoke(BI_KVNOISEG);
}

TEST(Blends, NoiseOfSines) {
    EXPECT_EQ(noise(ORIGIN, 1.5, 2, 0.5), 0);
    EXPECT_EQ(noise({0.3, 0.5, 0.7}, 0, 2, 0.5), 0);
    // At (0.3, 0.5, 0.7) with a = 1.5, f = 2, q = 0.5.
    double sx = std::sin(0.6), sy = std::sin(1.0), sz = std::sin(1.4);
    double k = 1.5 / 1.17, g = 2 / 1.35;
    double t1 = k * std::sin(0.5 * sy + g * 0.7) + 1.5 * sz;
    double t2 = k * std::sin(0.5 * sx + g * 0.5) + 1.5 * sy;
    double t3 = k * std::sin(0.5 * sz + g * 0.3) + 1.5 * sx;
    EXPECT_DOUBLE_EQ(noise({0.3, 0.5, 0.7}, 1.5, 2, 0.5), t1 * t2 * t3);
}

TEST(Blends, PointAndCentreListCounts) {
    struct Row {
        int32_t index;
        int32_t centres;  // source argument of X
    } rows[] = {{BI_KVBLOBBY, 1}, {BI_KVMETABALL, 1}, {BI_KVSOFT, 1}, {BI_KVFMAPBLOB, 2}};
    for (const Row &row : rows) {
        const BuiltinEntry &entry = BuiltinTable[row.index];
        double ordinary = call_resized(row.index, 0, 3).value;
        EXPECT_NE(ordinary, BAD_ARGUMENT_VALUE) << entry.name;
        EXPECT_EQ(call_resized(row.index, 0, 2).value, BAD_ARGUMENT_VALUE) << entry.name;
        EXPECT_EQ(call_resized(row.index, 0, 4).value, ordinary) << entry.name << ": only x[1..3] are read";
        for (int32_t k = 1; k < entry.arg_count; k++) {
            if (entry.arg_kinds[k] != ARG_ARRAY) continue;
            for (int32_t size : {1, 2}) {
                ResizedCall r = call_resized(row.index, k, size);
                EXPECT_TRUE(r.arrays_unchanged()) << entry.name;
                if (k == row.centres)
                    EXPECT_NE(r.value, BAD_ARGUMENT_VALUE) << entry.name << ": fewer centres";
                else
                    EXPECT_EQ(r.value, BAD_ARGUMENT_VALUE) << entry.name << " list " << k << " of " << size;
            }
        }
    }
    EXPECT_NE(call_resized(BI_KVNOISEG, 0, 3).value, BAD_ARGUMENT_VALUE);
    EXPECT_EQ(call_resized(BI_KVNOISEG, 0, 2).value, BAD_ARGUMENT_VALUE);
    EXPECT_EQ(call_resized(BI_KVNOISEG, 0, 4).value, BAD_ARGUMENT_VALUE);
}

}  // namespace
