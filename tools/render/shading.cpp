// Lighting: a key light and a fill light, both from the camera's side,
// with a specular highlight; gamma 2.2.
#include "render/shading.h"

#include <algorithm>
#include <cmath>

// An orange solid on a light grey.
const PictureColours DEFAULT_COLOURS = {{238, 240, 243}, {230, 156, 90}};

double colour_linear(unsigned char byte) { return std::pow(byte / 255.0, 2.2); }

unsigned char colour_byte(double linear) {
    return static_cast<unsigned char>(std::lround(std::pow(std::clamp(linear, 0.0, 1.0), 1.0 / 2.2) * 255.0));
}

void shade(Vec normal, Vec dir, const Camera &c, int cut, const double solid[3], double light[3]) {
    if (dot(normal, dir) > 0.0) normal = -1.0 * normal;  // seen from behind: light it as its front
    const Vec right = vec(c.right), up = vec(c.up), back = -1.0 * vec(c.forward);
    const Vec key = normalized(-0.45 * right + 0.65 * up + 0.6 * back);
    const Vec fill = normalized(0.7 * right - 0.2 * up + 0.5 * back);
    const Vec half = normalized(key + back);
    const double base_cut[3] = {0.25, 0.38, 0.62};
    const double *base = cut ? base_cut : solid;
    double diffuse = 0.85 * std::max(0.0, dot(normal, key)) + 0.25 * std::max(0.0, dot(normal, fill));
    double specular = 0.3 * std::pow(std::max(0.0, dot(normal, half)), 48.0);
    for (int i = 0; i < 3; i++) light[i] = std::clamp(base[i] * (0.07 + diffuse) + specular, 0.0, 1.0);
}
