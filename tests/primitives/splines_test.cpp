// Bezier and spline volumes against independent evaluations of the same
// tensor products (de Casteljau for Bezier directions, de Boor for the
// clamped uniform B-splines), and their guards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/primitive_call.h"

namespace {

using V = std::vector<double>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double intersect(double p, double q) { return p + q - std::sqrt(p * p + q * q); }

double casteljau(V c, double t) {
    for (size_t n = c.size(); n > 1; n--) {
        for (size_t i = 0; i + 1 < n; i++) c[i] = (1 - t) * c[i] + t * c[i + 1];
    }
    return c.empty() ? 0.0 : c[0];
}

// Clamped uniform knots of n control points and order k.
V knots(int n, int k) {
    V t(n + k);
    for (int j = 0; j < n + k; j++) t[j] = j < k ? 0 : j <= n - 1 ? j - k + 1 : n - k + 1;
    return t;
}

// The B-spline with control values c and order k at t, by de Boor; the right
// end of the range belongs to the last interval, outside the range it is 0.
double de_boor(const V &c, int k, double t) {
    int n = static_cast<int>(c.size());
    V kn = knots(n, k);
    double end = n - k + 1;
    if (!(t >= 0 && t <= end)) return 0.0;
    int mu = n - 1;
    if (t < end) {
        mu = k - 1;
        while (mu + 1 < n && kn[mu + 1] <= t) mu++;
    }
    int p = k - 1;
    V d(k);
    for (int j = 0; j <= p; j++) d[j] = c[j + mu - p];
    for (int r = 1; r <= p; r++) {
        for (int j = p; j >= r; j--) {
            int i = j + mu - p;
            double alpha = (t - kn[i]) / (kn[i + k - r] - kn[i]);
            d[j] = (1 - alpha) * d[j - 1] + alpha * d[j];
        }
    }
    return d[p];
}

// ---- Bezier patch ----

double patch(const V &x, double n, double m, const V &box, const V &p) {
    PrimitiveCall call;
    call.array(x).scalar(n).scalar(m).array(box).array(p);
    return call.invoke(BI_KVBEZIERPATCH);
}

// P holds n rows (along x) of m values (along y).
double patch_reference(const V &x, int n, int m, const V &box, const V &p) {
    double u = (x[0] - box[0]) / (box[2] - box[0]), v = (x[1] - box[1]) / (box[3] - box[1]);
    V rows;
    for (int i = 0; i < n; i++) rows.push_back(casteljau(V(p.begin() + i * m, p.begin() + (i + 1) * m), v));
    return intersect(casteljau(rows, u), intersect(u * (1 - u), v * (1 - v)));
}

TEST(BezierPatch, BernsteinSumIntersectedWithTheRectangle) {
    V box = {-1, 0, 2, 3};
    V p = {-2, 1, 3, 0.5, 4, -1, 2, 2, 1, 0, 5, -1.5};  // 3 rows of 4
    // At the corners the sum is the corner's control value and the domain
    // function is 0, so a negative value comes back doubled.
    EXPECT_DOUBLE_EQ(patch({-1, 0, 0}, 3, 4, box, p), 2 * -2.0);
    EXPECT_DOUBLE_EQ(patch({2, 3, 0}, 3, 4, box, p), 2 * -1.5);
    for (const V &x :
         {V{-1, 0, 0}, V{2, 3, 0}, V{2, 0, 0}, V{-1, 3, 0}, V{0.5, 1.2, 0}, V{1.7, 0.1, 0}, V{3, 1, 0}, V{0, -2, 0}}) {
        double expected = patch_reference(x, 3, 4, box, p);
        EXPECT_NEAR(patch(x, 3, 4, box, p), expected, 1e-12 * (1 + std::fabs(expected))) << x[0] << " " << x[1];
    }
    // z plays no part; counts are truncated.
    EXPECT_EQ(patch({0.5, 1.2, -7}, 3, 4, box, p), patch({0.5, 1.2, 4}, 3, 4, box, p));
    EXPECT_EQ(patch({0.5, 1.2, 0}, 3.9, 4.5, box, p), patch({0.5, 1.2, 0}, 3, 4, box, p));
    // No control values along a direction: the sum is empty.
    EXPECT_EQ(patch({0.5, 1.2, 0}, 0, 4, box, {}), intersect(0, intersect(0.5 * 0.5, 0.4 * 0.6)));
}

TEST(BezierPatch, DegreeTwentyIsTheLastRowOfTheTable) {
    V p;
    for (int i = 0; i < 42; i++) p.push_back(std::sin(1.3 * i) * 3);
    V box = {0, 0, 1, 1};
    for (const V &x : {V{0.37, 0.61, 0}, V{0.9, 0.05, 0}}) {
        double expected = patch_reference(x, 21, 2, box, p);
        EXPECT_NEAR(patch(x, 21, 2, box, p), expected, 1e-12) << x[0];
    }
}

TEST(BezierPatch, UnusableArgumentsGiveBadArgument) {
    V box = {0, 0, 1, 1};
    V p(22 * 2, 1.0);
    struct Case {
        V x;
        double n, m;
        V box, p;
        const char *what;
    } cases[] = {
        {{0.5, 0.5}, 2, 2, box, p, "point of 2 elements"},
        {{0.5, 0.5, 0, 0}, 2, 2, box, p, "point of 4 elements"},
        {{0.5, 0.5, 0}, 22, 2, box, p, "22 rows"},
        {{0.5, 0.5, 0}, 2, 22, box, p, "22 columns"},
        {{0.5, 0.5, 0}, 1e9, 2, box, p, "huge count"},
        {{0.5, 0.5, 0}, NaN, 2, box, p, "count not a number"},
        {{0.5, 0.5, 0}, 2, 2, {0, 0, 1}, p, "box of 3 bounds"},
        {{0.5, 0.5, 0}, 3, 3, box, V(8, 1.0), "8 control values for 3 by 3"},
    };
    for (const Case &c : cases) EXPECT_EQ(patch(c.x, c.n, c.m, c.box, c.p), BAD_ARGUMENT_VALUE) << c.what;
}

// ---- Bezier volume ----

double bezier_volume(const V &x, double n1, double n2, double n3, const V &box, const V &p) {
    PrimitiveCall call;
    call.array(x).scalar(n1).scalar(n2).scalar(n3).array(box).array(p);
    return call.invoke(BI_KVBEZIERVOLUME);
}

// N1 along x, N2 along z, N3 along y; P[(i * N2 + j) * N3 + k].
double bezier_volume_reference(const V &x, int n1, int n2, int n3, const V &box, const V &p) {
    double u = (x[0] - box[0]) / (box[3] - box[0]);
    double v = (x[1] - box[1]) / (box[4] - box[1]);
    double w = (x[2] - box[2]) / (box[5] - box[2]);
    V along_x;
    for (int i = 0; i < n1; i++) {
        V along_z;
        for (int j = 0; j < n2; j++) {
            auto first = p.begin() + (i * n2 + j) * n3;
            along_z.push_back(casteljau(V(first, first + n3), v));
        }
        along_x.push_back(casteljau(along_z, w));
    }
    auto q = [](double t) { return t * (1 - t) * (1 - t * (1 - t)); };
    return intersect(casteljau(along_x, u), intersect(intersect(q(u), q(v)), q(w)));
}

V control_values(int count) {
    V p;
    for (int m = 0; m < count; m++) p.push_back(std::cos(0.7 * m + 0.3) * 2 - 0.4);
    return p;
}

TEST(BezierVolume, BernsteinSumWithTheSecondCountAlongZ) {
    V box = {0, 0, 0, 1, 2, 3};
    V p = control_values(24);
    p[0] = -1.25;
    p[23] = -0.75;
    // Lower and upper corner: the first and the last control value.
    EXPECT_DOUBLE_EQ(bezier_volume({0, 0, 0}, 2, 3, 4, box, p), 2 * -1.25);
    EXPECT_DOUBLE_EQ(bezier_volume({1, 2, 3}, 2, 3, 4, box, p), 2 * -0.75);
    for (const V &x : {V{0.3, 0.5, 2.2}, V{0.8, 1.9, 0.4}, V{0.5, 1, 1.5}, V{1, 0, 3}, V{0, 2, 0}}) {
        double expected = bezier_volume_reference(x, 2, 3, 4, box, p);
        EXPECT_NEAR(bezier_volume(x, 2, 3, 4, box, p), expected, 1e-12 * (1 + std::fabs(expected)))
            << x[0] << " " << x[1] << " " << x[2];
    }
    // Outside the box the domain function is negative, and so is the value.
    V all_positive(24, 3.0);
    EXPECT_LT(bezier_volume({1.2, 1, 1}, 2, 3, 4, box, all_positive), 0);
    EXPECT_LT(bezier_volume({0.5, 1, -0.5}, 2, 3, 4, box, all_positive), 0);
}

TEST(BezierVolume, UnusableArgumentsGiveBadArgument) {
    V box = {0, 0, 0, 1, 1, 1};
    V p(8, 1.0);
    struct Case {
        V x;
        double n1, n2, n3;
        V box, p;
        const char *what;
    } cases[] = {
        {{0.5, 0.5}, 2, 2, 2, box, p, "point of 2 elements"},
        {{0.5, 0.5, 0.5, 0.5}, 2, 2, 2, box, p, "point of 4 elements"},
        {{0.5, 0.5, 0.5}, 22, 1, 1, box, V(22, 1.0), "22 along x"},
        {{0.5, 0.5, 0.5}, 1, 22, 1, box, V(22, 1.0), "22 along z"},
        {{0.5, 0.5, 0.5}, 1, 1, 22, box, V(22, 1.0), "22 along y"},
        {{0.5, 0.5, 0.5}, 2, NaN, 2, box, p, "count not a number"},
        {{0.5, 0.5, 0.5}, 2, 2, 3e9, box, p, "count beyond 32 bits"},
        {{0.5, 0.5, 0.5}, 2, 2, 2, {0, 0, 0, 1, 1}, p, "box of 5 bounds"},
        {{0.5, 0.5, 0.5}, 2, 2, 2, box, V(7, 1.0), "7 control values for 8"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bezier_volume(c.x, c.n1, c.n2, c.n3, c.box, c.p), BAD_ARGUMENT_VALUE) << c.what;
    }
}

// ---- B-spline and rational B-spline volumes ----

struct Grid {
    int nx, ny, nz, kx, ky, kz;
};

double bspline(const V &x, const Grid &g, const V &box, const V &p) {
    PrimitiveCall call;
    call.array(x).scalar(g.nx).scalar(g.ny).scalar(g.nz).scalar(g.kz).scalar(g.ky).scalar(g.kx).array(box).array(p);
    return call.invoke(BI_KVBSPLINEVOLUME);
}

double nurbs(const V &x, const Grid &g, const V &box, const V &a, const V &w) {
    PrimitiveCall call;
    call.array(x)
        .scalar(g.nx)
        .scalar(g.ny)
        .scalar(g.nz)
        .scalar(g.kz)
        .scalar(g.ky)
        .scalar(g.kx)
        .array(box)
        .array(a)
        .array(w);
    return call.invoke(BI_KVNURBSVOLUME);
}

double parameter(int n, int k, double x, double low, double high) { return (n - k + 1) * (x - low) / (high - low); }

// The tensor-product spline sum over P[(i * nx + j) * ny + k] (z slowest,
// then x, y fastest), one axis after the other by de Boor.
double spline_sum(const V &x, const Grid &g, const V &box, const V &p) {
    double tx = parameter(g.nx, g.kx, x[0], box[0], box[3]);
    double ty = parameter(g.ny, g.ky, x[1], box[1], box[4]);
    double tz = parameter(g.nz, g.kz, x[2], box[2], box[5]);
    V along_z;
    for (int i = 0; i < g.nz; i++) {
        V along_x;
        for (int j = 0; j < g.nx; j++) {
            auto first = p.begin() + (i * g.nx + j) * g.ny;
            along_x.push_back(de_boor(V(first, first + g.ny), g.ky, ty));
        }
        along_z.push_back(de_boor(along_x, g.kx, tx));
    }
    return de_boor(along_z, g.kz, tz);
}

double slab(const V &x, const V &box) {
    double d[3];
    for (int q = 0; q < 3; q++) d[q] = (box[q + 3] - 0.01 - x[q]) * (x[q] - box[q] + 0.01);
    return intersect(d[2], intersect(d[1], d[0]));
}

const V BOX = {-1, 0, 1, 2, 3, 2.5};
const V POINTS[] = {
    {0.2, 1.1, 1.7}, {1.9, 0.3, 2.2},  {-0.5, 2.9, 1.05}, {0.5, 1.5, 1.75},  // inside, one on inner knots
    {-1, 0, 1},      {2, 3, 2.5},      {2, 1.5, 1.7},     {0.2, 3, 1.7},     // corners and upper faces
    {2.3, 1.5, 1.7}, {0.2, -0.4, 1.7}, {0.2, 1.1, 2.6},                      // outside the range
};

TEST(BsplineVolume, WithAsManyControlPointsAsTheOrderItIsTheBezierSum) {
    Grid g = {3, 2, 4, 3, 2, 4};
    V p = control_values(24);
    for (const V &x : POINTS) {
        double u = (x[0] - BOX[0]) / (BOX[3] - BOX[0]);
        double v = (x[1] - BOX[1]) / (BOX[4] - BOX[1]);
        double w = (x[2] - BOX[2]) / (BOX[5] - BOX[2]);
        if (u < 0 || u > 1 || v < 0 || v > 1 || w < 0 || w > 1) continue;
        V along_z;
        for (int i = 0; i < 4; i++) {
            V along_x;
            for (int j = 0; j < 3; j++)
                along_x.push_back(casteljau(V(p.begin() + (i * 3 + j) * 2, p.begin() + (i * 3 + j) * 2 + 2), v));
            along_z.push_back(casteljau(along_x, u));
        }
        double expected = intersect(casteljau(along_z, w), slab(x, BOX));
        EXPECT_NEAR(bspline(x, g, BOX, p), expected, 1e-12 * (1 + std::fabs(expected)))
            << x[0] << " " << x[1] << " " << x[2];
    }
}

TEST(BsplineVolume, ClampedUniformSplineAndTheRightEndOfTheRange) {
    const Grid grids[] = {{5, 4, 3, 3, 2, 1}, {6, 3, 4, 4, 1, 2}, {4, 4, 4, 1, 3, 4}};
    for (const Grid &g : grids) {
        V p = control_values(g.nx * g.ny * g.nz);
        for (const V &x : POINTS) {
            double expected = intersect(spline_sum(x, g, BOX, p), slab(x, BOX));
            EXPECT_NEAR(bspline(x, g, BOX, p), expected, 1e-12 * (1 + std::fabs(expected)))
                << "grid " << g.nx << g.ny << g.nz << " orders " << g.kx << g.ky << g.kz << " at " << x[0] << " "
                << x[1] << " " << x[2];
        }
    }

    // On the upper x face only the last layer of control points along x
    // counts, with its full weight.
    Grid g = {5, 4, 3, 3, 2, 2};
    V last_layer(60, 0.0);
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 4; k++) last_layer[(i * 5 + 4) * 4 + k] = 1.0;
    }
    V face = {2, 1.3, 1.6};
    EXPECT_NEAR(bspline(face, g, BOX, last_layer), intersect(1.0, slab(face, BOX)), 1e-15);
    // Just below the range every basis function is 0, though the slab,
    // whose bounds are moved down by 0.01, is still positive there: the
    // value is D - |D|, where control values of 1 give 1 inside the range.
    V ones(60, 1.0);
    V below = {-1.005, 1.3, 1.6}, inside = {-0.995, 1.3, 1.6};
    double d = slab(below, BOX);
    EXPECT_GT(d, 0);
    EXPECT_EQ(bspline(below, g, BOX, ones), intersect(0.0, d));
    EXPECT_NEAR(bspline(inside, g, BOX, ones), intersect(1.0, slab(inside, BOX)), 1e-15);
}

TEST(NurbsVolume, RationalSplineOfValuesAndWeights) {
    Grid g = {5, 4, 3, 3, 2, 2};
    V ones(60, 1.0), w(60), a(60);
    for (int m = 0; m < 60; m++) {
        w[m] = 0.5 + 0.04 * m;
        a[m] = 1.5 + std::sin(0.9 * m);
    }
    V a2w(60), aw(60);
    for (int m = 0; m < 60; m++) {
        a2w[m] = a[m] * a[m] * w[m];
        aw[m] = a[m] * w[m];
    }
    for (const V &x : POINTS) {
        double tx = parameter(g.nx, g.kx, x[0], BOX[0], BOX[3]);
        double ty = parameter(g.ny, g.ky, x[1], BOX[1], BOX[4]);
        double tz = parameter(g.nz, g.kz, x[2], BOX[2], BOX[5]);
        bool inside = tx >= 0 && tx <= g.nx - g.kx + 1 && ty >= 0 && ty <= g.ny - g.ky + 1 && tz >= 0 &&
                      tz <= g.nz - g.kz + 1;
        if (inside) {
            EXPECT_NEAR(nurbs(x, g, BOX, ones, w), intersect(1.0, slab(x, BOX)), 1e-14) << "all values 1";
            double expected = intersect(spline_sum(x, g, BOX, a2w) / spline_sum(x, g, BOX, aw), slab(x, BOX));
            EXPECT_NEAR(nurbs(x, g, BOX, a, w), expected, 1e-12 * (1 + std::fabs(expected)))
                << x[0] << " " << x[1] << " " << x[2];
        } else {
            EXPECT_TRUE(std::isnan(nurbs(x, g, BOX, a, w))) << "outside the box";
        }
    }
}

TEST(SplineVolumes, UnusableArgumentsGiveBadArgument) {
    Grid good = {3, 3, 3, 2, 2, 2};
    V p(27, 1.0), box = BOX, x = {0.2, 1.1, 1.7};
    struct Case {
        V x;
        Grid g;
        V box;
        size_t values, weights;
        const char *what;
    } cases[] = {
        {{0.2, 1.1}, good, box, 27, 27, "point of 2 elements"},
        {{0.2, 1.1, 1.7, 0}, good, box, 27, 27, "point of 4 elements"},
        {x, {3, 3, 3, 0, 2, 2}, box, 27, 27, "order 0 along x"},
        {x, {3, 3, 3, 2, -3, 2}, box, 27, 27, "negative order along y"},
        {x, {3, 3, 3, 2, 2, 22}, box, 27, 27, "order 22 along z"},
        {x, {3, 3, 3, 2, 2, 1000000000}, box, 27, 27, "huge order"},
        {x, {3, 1000000000, 3, 2, 2, 2}, box, 27, 27, "huge count"},
        {x, {2000000000, 2000000000, 2000000000, 2, 2, 2}, box, 27, 27, "grid beyond 64 bits of points"},
        {x, good, {-1, 0, 1, 2, 3}, 27, 27, "box of 5 bounds"},
        {x, good, box, 26, 27, "26 control values for 27 points"},
        {x, good, box, 27, 26, "26 weights for 27 points"},
    };
    for (const Case &c : cases) {
        V values(c.values, 1.0), weights(c.weights, 1.0);
        if (c.weights == 27) {
            EXPECT_EQ(bspline(c.x, c.g, c.box, values), BAD_ARGUMENT_VALUE) << c.what;
        }
        EXPECT_EQ(nurbs(c.x, c.g, c.box, values, weights), BAD_ARGUMENT_VALUE) << c.what;
    }

    // Orders and counts that are not numbers, or lie beyond 32 bits.
    for (int slot = 0; slot < 6; slot++) {
        for (double bad : {NaN, 3e9}) {
            double scalars[6] = {3, 3, 3, 2, 2, 2};
            scalars[slot] = bad;
            PrimitiveCall call;
            call.array(x);
            for (double s : scalars) call.scalar(s);
            call.array(box).array(p);
            EXPECT_EQ(call.invoke(BI_KVBSPLINEVOLUME), BAD_ARGUMENT_VALUE) << "slot " << slot << " value " << bad;
        }
    }
}

TEST(SplineVolumes, AnEmptyDirectionEmptiesTheSumAtOnce) {
    // A count of 0 along y leaves no control point, however many x claims:
    // a sum that walked the claimed counts would not end (the suite's
    // timeout then stops it).
    V x = {0.2, 1.1, 1.7};
    EXPECT_EQ(bspline(x, {2000000000, 0, 2000000000, 2, 2, 2}, BOX, {1.0}), intersect(0.0, slab(x, BOX)));
    EXPECT_EQ(bspline(x, {3, -4, 3, 2, 2, 2}, BOX, {1.0}), intersect(0.0, slab(x, BOX)));
}

}  // namespace
