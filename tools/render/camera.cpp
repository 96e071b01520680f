// Placing the camera.
#include "render/camera.h"

#include <algorithm>
#include <cmath>

#include "render/vec.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The camera at eye looking along forward (of unit length).
Camera camera_along(Vec eye, Vec forward, int width, int height) {
    Camera c{};
    c.tan_half = std::tan(0.5 * 30.0 * PI / 180.0);
    Vec world_up = {0, 0, 1};
    if (std::fabs(dot(forward, world_up)) > 0.999) world_up = {0, 1, 0};
    Vec right = normalized(cross(forward, world_up));
    Vec up = cross(right, forward);
    const Vec v[4] = {eye, forward, right, up};
    double *out[4] = {c.eye, c.forward, c.right, c.up};
    for (int i = 0; i < 4; i++) {
        out[i][0] = v[i].x;
        out[i][1] = v[i].y;
        out[i][2] = v[i].z;
    }
    c.width = width;
    c.height = height;
    return c;
}

}  // namespace

Camera camera_make(const double lo[3], const double hi[3], double azimuth, double elevation, int width, int height,
                   double distance) {
    const double az = azimuth * PI / 180.0, el = elevation * PI / 180.0;
    const Vec centre = 0.5 * (vec(lo) + vec(hi));
    const Vec towards = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
    Camera c = camera_along(centre, -1.0 * towards, width, height);
    if (!(distance > 0.0)) {
        // Near enough for the box to fill the picture: every corner within
        // 94% of the frame, and the eye outside the box's bounding sphere.
        const double aspect = static_cast<double>(width) / height, margin = 0.94;
        const Vec forward = vec(c.forward), right = vec(c.right), up = vec(c.up);
        distance = 0.5 * std::sqrt(dot(vec(hi) - vec(lo), vec(hi) - vec(lo))) * 1.05;
        for (int corner = 0; corner < 8; corner++) {
            Vec p = {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]};
            p = p - centre;
            const double depth = dot(p, forward);
            distance = std::max(distance, std::fabs(dot(p, right)) / (c.tan_half * aspect * margin) - depth);
            distance = std::max(distance, std::fabs(dot(p, up)) / (c.tan_half * margin) - depth);
        }
    }
    const Vec eye = centre + distance * towards;
    c.eye[0] = eye.x;
    c.eye[1] = eye.y;
    c.eye[2] = eye.z;
    return c;
}

Camera camera_look(const double eye[3], const double target[3], int width, int height) {
    return camera_along(vec(eye), normalized(vec(target) - vec(eye)), width, height);
}
