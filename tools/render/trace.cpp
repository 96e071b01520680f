// Ray stepping, bisection and normals.
#include "render/trace.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvatel/host.h"
#include "render/shading.h"
#include "render/vec.h"

namespace {

constexpr int BISECTION_STEPS = 12;
// A value this far down (a tenth of the failed value) is the plug-in's
// answer to a failed point.
constexpr double FAILURE_LEVEL = KORVATEL_FAILED_VALUE / 10;

double value_at(const FieldFunction &field, Vec p) {
    const double q[3] = {p.x, p.y, p.z};
    return field.value(field.context, q);
}

int is_inside(double f) { return f > 0.0; }

// A value the statistics may use: finite, and not the failed value.
int usable_value(double f) { return f > FAILURE_LEVEL && std::isfinite(f); }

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

Vec gradient_normal(const FieldFunction &field, Vec p, double delta, Vec fallback) {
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

// The direction of the ray through the point (x, y) of the picture, in
// pixels from its top left corner.
Vec pixel_direction(const Camera &c, double x, double y) {
    const double aspect = static_cast<double>(c.width) / c.height;
    const double sx = (2.0 * x / c.width - 1.0) * c.tan_half * aspect;
    const double sy = (1.0 - 2.0 * y / c.height) * c.tan_half;
    return normalized(vec(c.forward) + sx * vec(c.right) + sy * vec(c.up));
}

// Where the ray enters the solid between out (outside) and in (inside),
// by bisection.
double surface_at(const FieldFunction &field, Vec origin, Vec dir, double out, double in) {
    for (int i = 0; i < BISECTION_STEPS; i++) {
        const double mid = 0.5 * (out + in);
        if (is_inside(value_at(field, origin + mid * dir)))
            in = mid;
        else
            out = mid;
    }
    return in;
}

// Traces the ray along dir and adds its light; whether it met the solid.
int trace_ray(const FieldFunction &field, const Camera &c, const double lo[3], const double hi[3], double step,
              const double solid[3], Vec dir, double light[3], RayStats *stats, const ProvenOutside *outside) {
    const Vec origin = vec(c.eye);
    double t0, t1;
    int axis, side;
    if (!clip_to_box(origin, dir, lo, hi, &t0, &t1, &axis, &side)) return 0;
    stats->box_rays++;
    const double diagonal = std::sqrt(dot(vec(hi) - vec(lo), vec(hi) - vec(lo)));
    const double delta = 1e-4 * diagonal;
    // A step in a box proven outside is outside, and its value unknown: it
    // counts as no usable value.
    auto skipped = [&](Vec p) {
        if (!outside) return false;
        const double q[3] = {p.x, p.y, p.z};
        if (!outside->contains(outside->context, q)) return false;
        stats->skipped_steps++;
        return true;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double previous_t = t0, previous = skipped(origin + t0 * dir) ? nan : value_at(field, origin + t0 * dir);
    if (is_inside(previous)) {
        // The solid reaches the box here: the face is a cut.
        Vec n = {0, 0, 0};
        (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = side ? 1.0 : -1.0;
        shade(n, dir, c, 1, solid, light);
        stats->cut_rays++;
        return 1;
    }
    // The sample before previous, while the two are usable values.
    double before = 0.0;
    int usable = usable_value(previous), near_miss = 0;
    for (double t = t0 + step;; t += step) {
        const double tt = std::min(t, t1);
        const Vec at = origin + tt * dir;
        const double f = skipped(at) ? nan : value_at(field, at);
        const int f_usable = usable_value(f);
        if (usable && f_usable) {
            stats->largest_slope = std::max(stats->largest_slope, std::fabs(f - previous) / (tt - previous_t));
            // previous is a top of f below 0: could f rise above 0 between
            // the steps beside it, at the rate it changes over them?
            if (usable > 1 && previous >= before && previous >= f &&
                -previous < std::max(previous - before, previous - f))
                near_miss = 1;
        }
        if (is_inside(f)) {
            const double in = surface_at(field, origin, dir, previous_t, tt);
            shade(gradient_normal(field, origin + in * dir, delta, -1.0 * dir), dir, c, 0, solid, light);
            stats->surface_rays++;
            return 1;
        }
        if (tt >= t1) break;
        usable = f_usable ? std::min(usable + 1, 2) : 0;
        before = previous;
        previous_t = tt;
        previous = f;
    }
    stats->near_misses += near_miss;
    return 0;
}

}  // namespace

int render_pixel(const FieldFunction &field, const Camera &c, const double lo[3], const double hi[3], double step,
                 const PictureLook &look, int px, int py, unsigned char rgb[3], RayStats *stats,
                 const ProvenOutside *outside) {
    double background[3], solid[3], sum[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        background[i] = colour_linear(look.colours.background[i]);
        solid[i] = colour_linear(look.colours.solid[i]);
    }
    const int n = look.samples;
    int met = 0;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            double light[3] = {background[0], background[1], background[2]};
            const Vec dir = pixel_direction(c, px + (i + 0.5) / n, py + (j + 0.5) / n);
            met += trace_ray(field, c, lo, hi, step, solid, dir, light, stats, outside);
            for (int k = 0; k < 3; k++) sum[k] += light[k];
        }
    for (int k = 0; k < 3; k++) rgb[k] = colour_byte(sum[k] / (n * n));
    return 2 * met >= n * n;
}
