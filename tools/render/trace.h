// Shaded pictures of a solid, samples x samples rays per pixel, spread
// evenly over it and their light averaged. A ray crosses the box; f
// is sampled at fixed steps along it (f is not a distance, so no larger
// step can be justified from its value), the first step into f > 0 is
// refined by bisection, the normal comes from central differences of f,
// and the point is lit by two lights. Where the solid reaches the box, the
// ray enters it at the box face, shown in its own colour as a cut.
#pragma once

#include <cstdint>

#include "render/camera.h"
#include "render/shading.h"

// The most steps a ray may take across the box's diagonal: korvatel
// render's --step, and what a picture tile's step may be.
constexpr double PICTURE_MAX_STEPS = 1e6;

// The function f of the solid, evaluated for the tracer by its caller:
// the value at p, positive inside, KORVATEL_FAILED_VALUE at a point where
// the model fails.
struct FieldFunction {
    double (*value)(void *context, const double p[3]);
    void *context;
};

// Where the tracer need not evaluate f: contains(context, p) is 1 when p
// lies in a box proven outside the solid in which no point fails or gives
// NaN, so that f there is <= 0. A step skipped there
// makes the same picture; it only says nothing of how f changes.
struct ProvenOutside {
    int (*contains)(const void *context, const double p[3]);
    const void *context;
};

// What the rays of a row met, added up pixel by pixel.
struct RayStats {
    double largest_slope = 0.0;  // largest |change of f| per unit length between two steps
    int64_t box_rays = 0;        // rays that cross the box
    int64_t surface_rays = 0;    // that meet the surface inside it
    int64_t cut_rays = 0;        // that meet the solid where they enter the box
    // Rays that meet nothing but pass a top of f below 0 by less than f
    // changes over one step beside it: a solid thinner than the step may
    // lie between two steps there.
    int64_t near_misses = 0;
    int64_t skipped_steps = 0;  // steps not evaluated, in boxes proven outside
};

// The most rays across a pixel's side: korvatel render's --samples.
constexpr int PICTURE_MAX_SAMPLES = 16;

// What a picture looks like, beyond its camera: the rays across a pixel's
// side and the colours.
struct PictureLook {
    int samples = 1;
    PictureColours colours = DEFAULT_COLOURS;
};

// Traces pixel (px, py) (py from the top) and writes its colour; whether
// the solid is what the pixel shows, met by half its rays or more.
// outside: the boxes whose steps need no evaluation, or none.
int render_pixel(const FieldFunction &field, const Camera &camera, const double lo[3], const double hi[3], double step,
                 const PictureLook &look, int px, int py, unsigned char rgb[3], RayStats *stats,
                 const ProvenOutside *outside = nullptr);
