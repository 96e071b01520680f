// Ray stepping, bisection, normals and lighting.
#include "tools/render.h"

#include <algorithm>
#include <cmath>

const unsigned char BACKGROUND[3] = {238, 240, 243};

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int BISECTION_STEPS = 12;
// A value this far down is the plug-in's answer to a failed point.
constexpr double FAILURE_LEVEL = -1e99;

struct Vec {
    double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec normalized(Vec a) {
    double l = std::sqrt(dot(a, a));
    return l > 0.0 ? (1.0 / l) * a : a;
}
Vec vec(const double p[3]) { return {p[0], p[1], p[2]}; }

double value_at(FieldSource *field, Vec p) {
    const double q[3] = {p.x, p.y, p.z};
    return field_evaluate(field, q);
}

int is_inside(double f) { return f > 0.0; }

// The ray's parameter interval inside the box, and the axis and side of
// the face where it enters; 0 when it misses.
int clip_to_box(Vec origin, Vec dir, const double lo[3], const double hi[3], double *t0, double *t1, int *axis,
                int *side) {
    const double o[3] = {origin.x, origin.y, origin.z}, d[3] = {dir.x, dir.y, dir.z};
    double enter = -1e300, leave = 1e300;
    *axis = 0;
    *side = 0;
    for (int a = 0; a < 3; a++) {
        if (std::fabs(d[a]) < 1e-300) {
            if (o[a] < lo[a] || o[a] > hi[a]) return 0;
            continue;
        }
        double ta = (lo[a] - o[a]) / d[a], tb = (hi[a] - o[a]) / d[a];
        int s = 0;
        if (ta > tb) {
            std::swap(ta, tb);
            s = 1;
        }
        if (ta > enter) {
            enter = ta;
            *axis = a;
            *side = s;
        }
        leave = std::min(leave, tb);
    }
    if (enter > leave || leave < 0.0) return 0;
    *t0 = std::max(enter, 0.0);
    *t1 = leave;
    return 1;
}

Vec gradient_normal(FieldSource *field, Vec p, double delta, Vec fallback) {
    Vec g;
    g.x = value_at(field, p + Vec{delta, 0, 0}) - value_at(field, p - Vec{delta, 0, 0});
    g.y = value_at(field, p + Vec{0, delta, 0}) - value_at(field, p - Vec{0, delta, 0});
    g.z = value_at(field, p + Vec{0, 0, delta}) - value_at(field, p - Vec{0, 0, delta});
    // f grows inwards: the outward normal is against the gradient.
    Vec n = -1.0 * g;
    double l = std::sqrt(dot(n, n));
    if (!(l > 0.0) || !std::isfinite(l)) return fallback;
    return (1.0 / l) * n;
}

void shade(Vec normal, Vec dir, const Camera &c, int cut, unsigned char rgb[3]) {
    if (dot(normal, dir) > 0.0) normal = -1.0 * normal;  // seen from behind: light it as its front
    const Vec right = vec(c.right), up = vec(c.up), back = -1.0 * vec(c.forward);
    const Vec key = normalized(-0.45 * right + 0.65 * up + 0.6 * back);
    const Vec fill = normalized(0.7 * right - 0.2 * up + 0.5 * back);
    const Vec half = normalized(key + back);
    const double base_solid[3] = {0.80, 0.34, 0.10}, base_cut[3] = {0.25, 0.38, 0.62};
    const double *base = cut ? base_cut : base_solid;
    double diffuse = 0.85 * std::max(0.0, dot(normal, key)) + 0.25 * std::max(0.0, dot(normal, fill));
    double specular = 0.3 * std::pow(std::max(0.0, dot(normal, half)), 48.0);
    for (int i = 0; i < 3; i++) {
        double v = base[i] * (0.07 + diffuse) + specular;
        v = std::pow(std::clamp(v, 0.0, 1.0), 1.0 / 2.2);
        rgb[i] = static_cast<unsigned char>(std::lround(v * 255.0));
    }
}

}  // namespace

Camera camera_make(const double lo[3], const double hi[3], double azimuth, double elevation, int width,
                   int height) {
    Camera c{};
    const double az = azimuth * PI / 180.0, el = elevation * PI / 180.0;
    Vec centre = 0.5 * (vec(lo) + vec(hi));
    double radius = 0.5 * std::sqrt(dot(vec(hi) - vec(lo), vec(hi) - vec(lo)));
    Vec towards = {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
    c.tan_half = std::tan(0.5 * 30.0 * PI / 180.0);
    const double aspect = static_cast<double>(width) / height;
    Vec forward = -1.0 * towards;
    Vec world_up = {0, 0, 1};
    if (std::fabs(dot(forward, world_up)) > 0.999) world_up = {0, 1, 0};
    Vec right = normalized(cross(forward, world_up));
    Vec up = cross(right, forward);
    // Near enough for the box to fill the picture: every corner within 94%
    // of the frame, and the eye outside the box's bounding sphere.
    const double margin = 0.94;
    double distance = radius * 1.05;
    for (int corner = 0; corner < 8; corner++) {
        Vec p = {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]};
        p = p - centre;
        const double depth = dot(p, forward);
        distance = std::max(distance, std::fabs(dot(p, right)) / (c.tan_half * aspect * margin) - depth);
        distance = std::max(distance, std::fabs(dot(p, up)) / (c.tan_half * margin) - depth);
    }
    Vec eye = centre + distance * towards;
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

void render_pixel(FieldSource *field, const Camera &c, const double lo[3], const double hi[3], double step,
                  int px, int py, unsigned char rgb[3], RayStats *stats) {
    for (int i = 0; i < 3; i++) rgb[i] = BACKGROUND[i];
    const double aspect = static_cast<double>(c.width) / c.height;
    const double sx = (2.0 * (px + 0.5) / c.width - 1.0) * c.tan_half * aspect;
    const double sy = (1.0 - 2.0 * (py + 0.5) / c.height) * c.tan_half;
    const Vec origin = vec(c.eye);
    const Vec dir = normalized(vec(c.forward) + sx * vec(c.right) + sy * vec(c.up));
    double t0, t1;
    int axis, side;
    if (!clip_to_box(origin, dir, lo, hi, &t0, &t1, &axis, &side)) return;
    const double diagonal = std::sqrt(dot(vec(hi) - vec(lo), vec(hi) - vec(lo)));
    const double delta = 1e-4 * diagonal;
    double previous_t = t0, previous = value_at(field, origin + t0 * dir);
    if (is_inside(previous)) {
        // The solid reaches the box here: the face is a cut.
        Vec n = {0, 0, 0};
        (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = side ? 1.0 : -1.0;
        shade(n, dir, c, 1, rgb);
        return;
    }
    for (double t = t0 + step;; t += step) {
        const double tt = std::min(t, t1);
        const double f = value_at(field, origin + tt * dir);
        if (previous > FAILURE_LEVEL && f > FAILURE_LEVEL && std::isfinite(previous) && std::isfinite(f))
            stats->largest_slope = std::max(stats->largest_slope, std::fabs(f - previous) / (tt - previous_t));
        if (is_inside(f)) {
            double out = previous_t, in = tt;
            for (int i = 0; i < BISECTION_STEPS; i++) {
                const double mid = 0.5 * (out + in);
                if (is_inside(value_at(field, origin + mid * dir)))
                    in = mid;
                else
                    out = mid;
            }
            shade(gradient_normal(field, origin + in * dir, delta, -1.0 * dir), dir, c, 0, rgb);
            return;
        }
        if (tt >= t1) return;
        previous_t = tt;
        previous = f;
    }
}
