// What the convolution primitives' forms share (interval_convolution.cpp,
// interval_triangles.cpp, interval_arcs.cpp): the box a point argument
// spans, the distances of its points from a line seen along that line, the
// field of one segment over a rectangle of its coordinates, and the segment
// field's form at a box.
//
// An analytic form bounds the exact field of its element over the box by
// the field's shape, and then widens the bound by a stated bound of the
// handler's rounding, so that it holds the handler's computed values. It
// applies where the element's data are single numbers of moderate size and
// the box is finite; elsewhere the natural extension of the handler's
// operations does, and a box of one point gets the handler's own value.
// Private to the interval room.
#pragma once
#include <cstdint>

#include "engine/interval/interval_arithmetic.h"

namespace convolution {

constexpr double UNIT = 0x1p-53;  // the unit roundoff of a double
// Data and coordinates of at most this magnitude keep every product of
// the analytic forms and their error bounds finite.
constexpr double LARGEST = 1e50;
// The handlers' rounding of a closed-form field, relative to the bound of
// its terms' magnitudes and their conditioning that each form states: 2^-40
// (8192 u). Against long double evaluations of the same integrals over
// millions of points, near the elements and far, the errors stay below 3 u
// of these bounds.
constexpr double FIELD_ROUNDING = 0x1p-40;
// How far the forms' own double arithmetic on the box may stray, relative
// to the distances involved: 64 u.
constexpr double GEOMETRY_ROUNDING = 64 * UNIT;

// The box of a point argument: every point of it lies within half[k] of
// centre[k] along axis k.
struct PointBox {
    double centre[3];
    double half[3];
};

// 1 with the box of the point's three coordinates where they are finite
// numbers within LARGEST (no NaN); 0 otherwise.
int point_box(const Interval *x, PointBox *box);

// Bounds on the distances from the origin of the points z0 + t0 g0 + t1 g1
// + t2 g2 of the plane (|t_k| <= 1): a box seen along a line, its centre at
// z0. Before any rounding margin.
void plane_distances(const double z0[2], const double g[3][2], double *nearest, double *farthest);

// The exact field of a segment of length L and strength s (> 0) at the
// points a along its line from its begin and rho from the line, where a,
// rho and L lie in their intervals: the field grows towards the segment's
// middle along it and falls with the distance from it. Not finite where
// its products overflow.
Interval segment_range(const Interval &a, const Interval &rho, const Interval &length, double s);

// The values segment_field (primitives/convolution.h) computes at the
// points of x for the segment b -> e of strength s.
Interval segment_form(const Interval x[3], const Interval b[3], const Interval e[3], const Interval &s);

}  // namespace convolution
