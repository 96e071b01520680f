// The interval forms of the Bezier and spline volumes (kvbezierpatch,
// kvbeziervolume, kvbsplinevolume, kvnurbsvolume) against the handler's
// point values: random boxes (many of them across the faces of the
// parameter box) and small boxes on the surface over each form's edge
// cases, boxes of one point, and how the bounds close in on the values as
// boxes shrink.
#include <gtest/gtest.h>

#include "support/interval_forms.h"

namespace {

// The gallery's cushion and table, with arrays to spare.
#define CUSHION                                                                                                  \
    "array box[6], values[27], one[8], flat[6]; box = [-1, -1, -1, 1, 1, 1];"                                    \
    " values = [-2, -0.5, -2, 0, 1.5, 0, -2, -0.5, -2, -0.5, 1, -0.5, 1.5, 3, 1.5, -0.5, 1, -0.5, -2, -0.5, -2," \
    " 0, 1.5, 0, -2, -0.5, -2]; "
// A macro, because only literals are joined to the text that follows them; the blank after the
// last semicolon keeps the two apart. The 48 values match counts of 4, 4 and 3 and fall into three
// runs of 16: all -1, then -2 except for a 2 at places 1, 4, 13 and 16, then all 1. Only box and
// values are filled here, so a case that reads one or w must set them first, as the NURBS rows do
// in a loop over all 48.
#define TABLE                                                                                                      \
    "array box[6], values[48], one[48], w[48]; box = [-1, -1, -1, 1, 1, 1];"                                       \
    " values = [-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, -2, -2, 2, -2, -2, -2, -2, -2," \
    " -2, -2, -2, 2, -2, -2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]; "

// The counts in a call are weighed against the array's length: 3 * 3 * 3 takes the cushion's 27
// values, while 3 * 3 * 4 would take 36 and gives the case of too few. The count of 22 in that
// same row still fits in 27, so it tests the limit on counts and not a short array. A box lists
// its lower corner and then its upper one, so flat = [-1, -1, 0, 1, 1, 0] has no extent in z. In
// the row with zero weights, 0.5 + 0.4 * sin(k) stays between 0.1 and 0.9, so w[7] and w[20] are
// the only zeros.
const FormCase CASES[] = {
    {"the gallery's cushion", CUSHION "f = kvbeziervolume(x, 3, 3, 3, box, values);", true},
    {"a Bezier volume of equal values, counts 3.9 and 1",
     CUSHION "one = [0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7];"
             " f = kvbeziervolume(x, 2.9, 2, 2, box, one) + kvbeziervolume(x, 1, 1, 1, box, values);",
     true},
    {"a Bezier volume of an unusual shape, oblique box",
     "array b[6], v[12]; b = [-1.2, -0.4, -0.9, 0.8, 1.1, 0.7]; v = [1, -2, 0.5, 3, -1, 2, 0.2, -0.7, 1.5, -3, 2, 0.1];"
     " f = kvbeziervolume(x, 2, 3, 2, b, v);",
     true},
    {"Bezier volumes of a box without extent, a count beyond 21, too few values",
     CUSHION "flat = [-1, -1, 0, 1, 1, 0];"
             " f = kvbeziervolume(x, 3, 3, 3, flat, values) + kvbeziervolume(x, 22, 1, 1, box, values)"
             " + kvbeziervolume(x, 3, 3, 4, box, values);",
     false},
    {"a Bezier volume whose values follow the point",
     CUSHION "values[14] = 3 + x[1]; f = kvbeziervolume(x, 3, 3, 3, box, values);", false},
    {"the gallery's leaf",
     "array rectangle[4], values[16]; rectangle = [-1, -1, 1, 1];"
     " values = [1, 0.5, -1, -2, 0.5, 2, 1, -1, -1, 1, 2, 0.5, -2, -1, 0.5, 1];"
     " f = kvbezierpatch(x, 4, 4, rectangle, values) & (0.08 - x[3]) & (x[3] + 0.08);",
     true},
    {"patches of counts 3.9, 21 and 1",
     "array r[4], v[21]; r = [-0.5, -1, 1.2, 0.7]; k = 1; while k <= 21 loop v[k] = sin(k); k = k + 1; endloop;"
     " f = kvbezierpatch(x, 3.9, 2, r, v) + kvbezierpatch(x, 21, 1, r, v) + kvbezierpatch(x, 1, 1, r, v);",
     true},
    {"patches of a rectangle without extent, counts beyond 21, whose values follow the point",
     "array r[4], flat[4], v[16]; r = [-1, -1, 1, 1]; flat = [-1, 0, 1, 0];"
     " v = [1, 0.5, -1, -2, 0.5, 2, 1, -1, -1, 1, 2, 0.5, -2, -1, 0.5, 1]; v[6] = 2 + x[2];"
     " f = kvbezierpatch(x, 4, 4, flat, v) + kvbezierpatch(x, 22, 1, r, v) + kvbezierpatch(x, 4, 4, r, v);",
     false},
    {"the gallery's table", TABLE "f = kvbsplinevolume(x, 4, 4, 3, 3, 3, 3, box, values);", true},
    {"the benchmark's spline: 4^3 values of order 3",
     "array box[6], p[64]; box = [-1.2, -1.2, -1.2, 1.2, 1.2, 1.2]; k = 1;"
     " while k <= 64 loop p[k] = 0.8 * sin(3 * k) - 0.3; k = k + 1; endloop;"
     " f = kvbsplinevolume(x, 4, 4, 4, 3, 3, 3, box, p);",
     true},
    {"B-splines of orders 1, 2 and of orders equal to their counts",
     TABLE "f = kvbsplinevolume(x, 4, 4, 3, 1, 2, 1, box, values) + kvbsplinevolume(x, 4, 4, 3, 3, 4, 2, box, values);",
     true},
    {"B-splines of more values than 8 spans reach, of orders beyond their counts, a box without extent",
     "array box[6], flat[6], p[343]; box = [-1, -1, -1, 1, 1, 1]; flat = [0, -1, -1, 0, 1, 1]; k = 1;"
     " while k <= 343 loop p[k] = cos(k); k = k + 1; endloop;"
     " f = kvbsplinevolume(x, 7, 7, 7, 2, 3, 2, box, p) + kvbsplinevolume(x, 2, 2, 2, 3, 3, 3, box, p)"
     " + kvbsplinevolume(x, 3, 3, 3, 2, 2, 2, flat, p);",
     false},
    {"NURBS of weights 1, of weights with zeros and of mixed signs",
     TABLE "k = 1; while k <= 48 loop one[k] = 1; w[k] = 0.5 + 0.4 * sin(k); k = k + 1; endloop;"
           " w[7] = 0; w[20] = 0; f = kvnurbsvolume(x, 4, 4, 3, 3, 3, 3, box, values, one)"
           " + kvnurbsvolume(x, 4, 4, 3, 3, 3, 3, box, one, w);",
     false},
    {"NURBS of positive weights A W",
     TABLE "k = 1; while k <= 48 loop w[k] = 1.2 + sin(k); k = k + 1; endloop;"
           " w[3] = 0.2; f = kvnurbsvolume(x, 4, 4, 3, 2, 3, 3, box, values, values) - 0.5"
           " + 0.1 * kvnurbsvolume(x, 4, 4, 3, 3, 3, 3, box, w, w);",
     true},
};

// Refused input, such as a box without extent or orders beyond the counts, is held to the same
// rule as the gallery's shapes: whatever the handler returns at a point must lie within the
// interval of its box.
TEST(IntervalSplines, HoldsThePointValuesOfBezierAndSplineVolumes) {
    for (const FormCase &c : CASES) check_form_case(c, 2000, 600);
}

// The interval has no width of the box to cover here, so this compares the form with the handler
// at the point itself, for the rows marked false too.
TEST(IntervalSplines, BoxesOfOnePointGiveThePointValue) {
    for (const FormCase &c : CASES) check_single_points(c, 300);
}

// An interval far too wide would still pass the first test, so the width needs a test of its own.
TEST(IntervalSplines, BoundsCloseInOnTheValuesAsBoxesShrink) {
    // The flag leaves out rows whose values follow the point, and rows that add calls with a flat
    // box, counts or orders out of range, or zero weights. A new row with such a call should be
    // marked false.
    for (const FormCase &c : CASES)
        if (c.analytic) check_shrinking_boxes(c, 200);
}

}  // namespace
