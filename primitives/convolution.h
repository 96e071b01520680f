// Closed-form convolution fields of single skeleton elements with the Cauchy
// kernel h(r) = 1 / (1 + s^2 r^2)^2: the building blocks of the convolution
// primitives (convolution.cpp) and of the line lists, curves and meshes
// (skeletons.cpp). A point of space is three consecutive reals x, y, z.
#pragma once

// The integral of h along the segment from b to e, by arc length, at the
// point x. A segment of length 0 has no finite value.
double segment_field(const double *x, const double *b, const double *e, double s);

// s^3 times the integral of h over the area of the triangle p1 p2 p3 at the
// point x. Collinear or coincident corners have no finite value.
double triangle_field(const double *x, const double *p1, const double *p2, const double *p3, double s);

// The integral of h over the angle parameter t from 0 to alpha (radians,
// |alpha| at most a half turn) of the circle (radius cos t, radius sin t, 0),
// at the point (x, y, z) of the circle's own frame. No factor of the radius.
double arc_field(double x, double y, double z, double radius, double s, double alpha);
