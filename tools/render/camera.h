// The camera of a picture: a pinhole looking at the box's centre.
#pragma once

// The widest and tallest picture: korvatel render's --size, and what a
// picture tile may be.
constexpr int PICTURE_MAX_SIDE = 8192;

struct Camera {
    double eye[3];
    double forward[3], right[3], up[3];
    double tan_half;  // of the vertical field of view
    int width, height;
};

// Looks at the box's centre from azimuth (degrees about z, from +x towards
// +y) and elevation (degrees above the x-y plane), far enough for the whole
// box to show.
Camera camera_make(const double lo[3], const double hi[3], double azimuth, double elevation, int width, int height);
