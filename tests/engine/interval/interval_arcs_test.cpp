// The interval form of the arc convolution surface (kvconvarc) against the
// handler's point values, and the angles and sweeps it writes against
// those the handler leaves: random boxes and small boxes on the surface over
// the form's edge cases, boxes of one point, and how the bounds close in on
// the values as boxes shrink.
#include <gtest/gtest.h>

#include "support/interval_forms.h"

namespace {

// The arcs' data are local arrays, assigned again on every run: the models
// leave no state behind.
#define ARCS "array p[6], r[2], sw[2], n[6], an[2], q[2]; "

const FormCase CASES[] = {
    {"the gallery's chain: two linked rings",
     ARCS "p = [-0.55, 0, 0, 0.55, 0, 0]; r = [0.8, 0.8]; sw = [360, 360]; n = [0, 0, 1, 1, 0, 0]; an = [0, 90];"
          " q = [5, 5]; f = kvconvarc(x, p, r, sw, n, an, q, 0.2);",
     true},
    {"oblique arcs of 120 and 270 degrees",
     ARCS "p = [0.1234, -0.2345, 0.3456, -0.4321, 0.2109, -0.1098]; r = [0.6, 0.45]; sw = [120, 270];"
          " n = [0.1, 0.2, 1, 1, -0.3, 0.2]; an = [15, 80]; q = [2.5, 2.5]; f = kvconvarc(x, p, r, sw, n, an, q, 0.3);",
     true},
    {"sweeps of 400 and 180 degrees, a strong thin arc",
     ARCS "p = [0, 0, 0, 0.3, 0.3, 0]; r = [1, 0.3]; sw = [400, 180]; n = [0, 1, 0, 0, 0, 1]; an = [30, -45];"
          " q = [12, 3]; f = kvconvarc(x, p, r, sw, n, an, q, 0.1);",
     true},
    {"strong arcs, whose kernel is steep about their circle, seen from beside it and from their axis",
     ARCS "p = [0, 0, 0, 0.05, -0.1, 0]; r = [1.5, 0.2]; sw = [300, 90]; n = [0, 0, 1, 0.3, 1, 0]; an = [20, 0];"
          " q = [40, 120]; f = kvconvarc(x, p, r, sw, n, an, q, 0.02);",
     true},
    {"sweeps of 1 and 90 degrees about the axes nudged from 0 and from -EPS",
     ARCS "p = [0.2, 0, 0, -0.2, 0.1, 0]; r = [0.7, 1.2]; sw = [1, 90]; n = [0, 0, 0, -0.000001, -0.000001, -0.000001];"
          " an = [10, 200]; q = [3, 2]; f = kvconvarc(x, p, r, sw, n, an, q, 0.05);",
     true},
    {"a negative sweep, a negative strength, a strength of 0",
     ARCS "p = [0, 0, 0, 0, 0, 0.3]; r = [0.8, 0.5]; sw = [-90, 200]; n = [0, 0, 1, 1, 1, 0]; an = [0, 0]; q = [-3, 0];"
          " f = kvconvarc(x, p, r, sw, n, an, q, 0.1);",
     false},
    {"radii of 0 and below",
     ARCS "p = [0, 0, 0, 0.5, 0, 0]; r = [0, -0.6]; sw = [90, 300]; n = [0, 0, 1, 0, 1, 0]; an = [0, 0]; q = [2, 2];"
          " f = kvconvarc(x, p, r, sw, n, an, q, 0.1);",
     false},
    {"arcs whose sweep and centre follow the point",
     ARCS "p = [0, 0, 0, 0.5, 0, 0]; r = [0.8, 0.5]; sw = [170, 300]; sw[1] = 170 + 30 * x[1]; p[4] = 0.1 * x[3];"
          " n = [0, 0, 1, 0, 1, 0]; an = [0, 0]; q = [3, 3]; f = kvconvarc(x, p, r, sw, n, an, q, 0.1);",
     false},
    {"the angles and sweeps the arcs leave, read after them",
     ARCS "p = [0, 0, 0, 0.4, 0, 0]; r = [0.8, 0.5]; sw = [270, 500]; sw[2] = 400 + 100 * x[2]; n = [0, 0, 1, 0, 1, 0];"
          " an = [5, 7]; an[1] = 5 + x[1]; q = [3, 3]; t = kvconvarc(x, p, r, sw, n, an, q, 0.1);"
          " f = t + 0.01 * sw[1] + 0.001 * sw[2] + an[1] + 100 * (an[2] - 7);",
     false},
    {"arrays too short: nothing is written",
     ARCS "array q3[3]; p = [0, 0, 0, 0, 0, 0]; r = [1, 1]; sw = [270, 270]; n = [0, 0, 1, 0, 0, 1]; an = [0, 0];"
          " q3 = [1, 1, 1]; t = kvconvarc(x, p, r, sw, n, an, q3, 0); f = t + sw[1] + an[2];",
     false},
};

TEST(IntervalArcs, HoldsThePointValuesOfArcsAndWhatTheyWrite) {
    for (const FormCase &c : CASES) check_form_case(c, 2000, 600);
}

TEST(IntervalArcs, BoxesOfOnePointGiveThePointValue) {
    for (const FormCase &c : CASES) check_single_points(c, 300);
}

TEST(IntervalArcs, BoundsCloseInOnTheValuesAsBoxesShrink) {
    for (const FormCase &c : CASES)
        if (c.analytic) check_shrinking_boxes(c, 200);
}

}  // namespace
