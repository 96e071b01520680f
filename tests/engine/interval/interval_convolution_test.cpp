// The interval forms of the point and segment convolution surfaces
// (kvconvpoint, kvconvline, kvconvcurve, kvconvliner) against the
// handler's point values: random boxes and small boxes on the surface over
// each form's edge cases, boxes of one point, and how the bounds close in
// on the values as boxes shrink.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "support/compile.h"
#include "support/interval_boxes.h"
#include "support/interval_forms.h"

namespace {

// Runs one table of small model texts through three checks: a box's interval holds the handler's
// values, a box of one point gives the point's value, and the bounds tighten as boxes shrink. Each
// row is a label, statements that end by setting f, and a flag that only the last test reads, so a
// new row joins the first two tests by itself. Arrays in the texts count from 1, with three
// numbers to a point: the spring's loop fills points[1] to points[75] for k = 0 to 24, while
// strength stops at 24, one for each segment between neighbours.
const FormCase CASES[] = {
    {"points: one of strength 0, one negative, two coincident",
     "array p[9], s[3]; p = [0, 0, 0, 0.5, 0.2, -0.3, 0.5, 0.2, -0.3]; s = [3, 0, -2];"
     " f = kvconvpoint(x, p, s, 0.3);",
     true},
    {"points whose centre follows the point",
     "array p[6], s[2]; p = [0, 0.1, 0, 1, 1, 1]; p[1] = 0.3 * x[2]; s = [2, 2];"
     " f = kvconvpoint(x, p, s, 0.2);",
     false},
    {"points: a point of two coordinates, centres too few",
     "array p[3], s[2], y[2]; p = [0, 0, 0]; s = [1, 1]; y = [0, 0]; f = kvconvpoint(x, p, s, 0.2) + kvconvpoint(y, p, s, 0);",
     false},
    {"the gallery's frame: six strong segments",
     "array b[18], e[18], s[6]; b = [1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, 1, -1, -1, 1, 1, -1, -1];"
     " e = [-1, -1, 1, 1, -1, -1, -1, 1, -1, 1, -1, -1, -1, 1, -1, -1, 1, -1]; s = [4, 4, 4, 4, 4, 4];"
     " f = kvconvline(x, b, e, s, 0.139);",
     true},
    {"segments of strength 0 (no value anywhere) and negative",
     "array b[9], e[9], s[3], z[3]; b = [0, 0, 0, 0.5, 0.5, 0, -1, 0, 0.2]; e = [1, 0, 0, 0.5, -0.5, 0.3, -1, 1, 0.2];"
     " s = [2, -1.5, -3]; z = [2, 0, 1]; f = kvconvline(x, b, e, s, 0.2) + kvconvline(x, b, e, z, 0);",
     false},
    {"a long strong segment and a short weak one",
     "array b[6], e[6], s[2]; b = [-1.5, 0.1, 0.2, 0.3, 0.3, 0.3]; e = [1.5, -0.1, 0.25, 0.31, 0.3, 0.32];"
     " s = [30, 0.05]; f = kvconvline(x, b, e, s, 0.01);",
     true},
    {"segments whose ends coincide, or may",
     "array b[6], e[6], s[2], c[3]; b = [0, 0, 0, 1, 1, 1]; e = [0, 0, 0, 1, 0, 1]; e[3] = x[3]; s = [2, 2]; c = [0.5, 0.5, 0.5];"
     " f = kvconvline(x, b, e, s, 0.1) + kvconvline(x, c, c, s, 0);",
     false},
    {"segments seen from a moved point",
     "array b[6], e[6], s[2], y[3]; b = [0, 0, 0, 0, 0, 0]; e = [1, 0, 0, 0, 1, 1]; s = [3, 3];"
     " y[1] = x[1] * 2; y[2] = x[2] - x[1]; y[3] = x[3] + 0.5 * x[1]; f = kvconvline(y, b, e, s, 0.3);",
     false},
    {"the gallery's spring: a polyline of 24 segments",
     "array points[75], strength[24]; k = 0; while k < 25 loop turn = k * 0.7854;"
     " points[3 * k + 1] = 0.7 * cos(turn); points[3 * k + 2] = 0.7 * sin(turn); points[3 * k + 3] = -1 + k * 0.08;"
     " if k < 24 then strength[k + 1] = 6; endif; k = k + 1; endloop; f = kvconvcurve(x, points, strength, 0.1);",
     true},
    {"a polyline with a repeated point, and too few points",
     "array v[12], s[3]; v = [0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0]; s = [2, 2, 2];"
     " f = kvconvcurve(x, v, s, 0.2) + kvconvcurve(x, s, s, 0);",
     false},
    {"a liner of three overlapping segments (the sum reaches 1)",
     "array b[9], e[9]; b = [-1, 0, 0, -1, 0, 0, -0.5, 0, 0]; e = [1, 0, 0, 1, 0, 0, 0.5, 0.5, 0];"
     " f = kvconvliner(x, b, e, 0.3);",
     true},
    {"liners of sizes 2, 0 and -0.5",
     "array b[6], e[6]; b = [0, 0, 0, 0, 0, -1]; e = [1.5, 0, 0, 0, 0, 1];"
     " f = kvconvliner(x, b, e, 2) + kvconvliner(x, b, e, 0) + kvconvliner(x, b, e, -0.5);",
     false},
    {"a liner with a segment of length 0, and one without segments",
     "array b[6], e[6], c[2]; b = [0, 0, 0, 0.5, 0.5, 0.5]; e = [0.5, 0.5, 0.5, 0.5, 0.5, 0.5]; c = [1, 1];"
     " f = kvconvliner(x, b, e, 0.4) + kvconvliner(x, b, c, 0.4);",
     false},
};

// The rows with too few numbers or a strength of 0 must keep this rule too: a box proven inside or
// outside from an interval that misses a value would be proven wrongly.
TEST(IntervalConvolution, HoldsThePointValuesOfPointsAndSegments) {
    // A row that adds several calls is checked on their sum, so a form that needs tight checking
    // by itself needs a row of its own.
    for (const FormCase &c : CASES) check_form_case(c, 2000, 600);
}

// With both corners of the box equal, no width of the box is left to excuse a wide interval. Rows
// marked false run here as well.
TEST(IntervalConvolution, BoxesOfOnePointGiveThePointValue) {
    for (const FormCase &c : CASES) check_single_points(c, 300);
}

// Holding the values is not enough, since the whole line holds them all; this test asks that the
// bounds also be of use.
TEST(IntervalConvolution, BoundsCloseInOnTheValuesAsBoxesShrink) {
    // Rows marked false are left out: their arrays follow the point, or they add calls with
    // degenerate input, such as a liner of size 0.
    for (const FormCase &c : CASES)
        if (c.analytic) check_shrinking_boxes(c, 200);
}

}  // namespace
