// The camera of a picture: a pinhole looking at a box's centre from a
// direction (far enough for the box to fill the frame, or from a distance
// given), or from an eye at a target.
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
// +y) and elevation (degrees above the x-y plane): from distance when it
// is positive, else near enough for the whole box to fill the frame.
Camera camera_make(const double lo[3], const double hi[3], double azimuth, double elevation, int width, int height,
                   double distance = 0.0);
// Looks from eye at target (which differ), z up (y where the view is
// along z).
Camera camera_look(const double eye[3], const double target[3], int width, int height);
