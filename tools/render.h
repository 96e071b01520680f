// Shaded pictures of a solid. A ray per pixel crosses the box; f is
// sampled at fixed steps along it (f is not a distance, so no larger step
// can be justified from its value), the first step into f > 0 is refined
// by bisection, the normal comes from central differences of f, and the
// point is lit by two lights. Where the solid reaches the box, the ray
// enters it at the box face, shown in its own colour as a cut.
#pragma once
#include <cstdint>

#include "tools/field.h"

struct Camera {
    double eye[3];
    double forward[3], right[3], up[3];
    double tan_half;  // of the vertical field of view
    int width, height;
};

// Looks at the box's centre from azimuth (degrees about z, from +x towards
// +y) and elevation (degrees above the x-y plane), far enough for the whole
// box to show.
Camera camera_make(const double lo[3], const double hi[3], double azimuth, double elevation, int width,
                   int height);

// The background colour.
extern const unsigned char BACKGROUND[3];

struct RayStats {
    double largest_slope;  // largest |change of f| per unit length between two steps
};

// Traces pixel (px, py) (py from the top) and writes its colour.
void render_pixel(FieldSource *field, const Camera &camera, const double lo[3], const double hi[3], double step,
                  int px, int py, unsigned char rgb[3], RayStats *stats);
