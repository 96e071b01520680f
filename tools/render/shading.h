// The colours of a picture: a surface point lit by two lights, in the
// solid's colour or, on a face where the box cuts the solid, in the cut's
// own; and the background. Light adds up in linear values; a pixel's
// colour is encoded with gamma 2.2 once its rays are averaged.
#pragma once

#include "render/camera.h"
#include "render/vec.h"

// The colours a picture is asked for, as 8-bit sRGB values.
struct PictureColours {
    unsigned char background[3];
    unsigned char solid[3];
};
extern const PictureColours DEFAULT_COLOURS;

// A colour byte as a linear value, and back (rounded, clamped).
double colour_linear(unsigned char byte);
unsigned char colour_byte(double linear);

// The light of a point with outward normal seen along dir, in linear
// values: of the solid's colour (linear), or of the cut's where cut is set.
void shade(Vec normal, Vec dir, const Camera &camera, int cut, const double solid[3], double light[3]);
