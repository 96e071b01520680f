// Bisection, false position and central differences on one edge.
#include "mesh/dual/dual_crossing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int BISECTION_STEPS = 4;
constexpr int FALSE_POSITION_STEPS = 4;
constexpr int FIRST_NORMAL_STEP = BISECTION_STEPS + FALSE_POSITION_STEPS;
static_assert(FIRST_NORMAL_STEP + 6 == DUAL_CROSSING_STEPS, "the evaluations of a crossing");
// The difference step of the normal, as a part of the smallest cell side:
// small enough that it straddles a crease only for crossings that close
// to it, large enough that rounding in f stays far below the difference.
constexpr double NORMAL_STEP = 1e-7;
// The crossing is kept this part of the edge off its ends, so that it
// never coincides with a grid point.
constexpr double END_MARGIN = 1e-3;
// False position stops once f there is this small against f across the
// bracket: on a linear piece of f that is after one step.
constexpr double SETTLED = 1e-14;

void between(const double a[3], const double b[3], double t, double out[3]) {
    for (int k = 0; k < 3; k++) out[k] = a[k] + t * (b[k] - a[k]);
}

}  // namespace

void dual_place_crossing(const MeshGrid &g, EdgeKey key, float lower, float upper, const DualEvaluate &f,
                         DualCrossing *out) {
    int64_t a, b;
    edge_ends(g, key, &a, &b);
    const int axis = static_cast<int>(key % EDGE_DIRECTIONS);
    double pa[3], pb[3];
    grid_position(g, a, pa);
    grid_position(g, b, pb);
    double in[3], outside[3], f_in, f_out;
    const int lower_inside = lower > 0.0f;
    std::memcpy(in, lower_inside ? pa : pb, sizeof in);
    std::memcpy(outside, lower_inside ? pb : pa, sizeof outside);
    f_in = lower_inside ? lower : upper;
    f_out = lower_inside ? upper : lower;
    for (int s = 0; s < BISECTION_STEPS; s++) {
        double mid[3];
        between(in, outside, 0.5, mid);
        const double v = f(mid, s);
        if (v > 0.0) {
            std::memcpy(in, mid, sizeof mid);
            f_in = v;
        } else {
            std::memcpy(outside, mid, sizeof mid);
            f_out = v;
        }
    }
    // False position with the Illinois step: an end kept twice in a row
    // has its value halved, so that the other end moves too.
    const double scale = std::fabs(f_in) + std::fabs(f_out);
    double w_in = f_in, w_out = f_out, point[3];
    int kept = 0, settled = 0;
    for (int s = 0; s < FALSE_POSITION_STEPS && !settled; s++) {
        if (!(std::isfinite(w_in) && std::isfinite(w_out) && w_in - w_out > 0.0)) break;
        const double t = w_in / (w_in - w_out);
        if (!(t > 0.0 && t < 1.0)) break;
        between(in, outside, t, point);
        if (point[axis] == in[axis] || point[axis] == outside[axis]) break;
        const double v = f(point, BISECTION_STEPS + s);
        settled = !(std::fabs(v) > SETTLED * scale);
        if (v > 0.0) {
            std::memcpy(in, point, sizeof point);
            f_in = w_in = v;
            if (kept == 1) w_out *= 0.5;
            kept = 1;
        } else {
            std::memcpy(outside, point, sizeof point);
            f_out = w_out = v;
            if (kept == -1) w_in *= 0.5;
            kept = -1;
        }
    }
    double t = 0.5;
    if (std::isfinite(f_in) && std::isfinite(f_out) && f_in - f_out > 0.0) t = f_in / (f_in - f_out);
    between(in, outside, t, point);
    const double margin = END_MARGIN * (pb[axis] - pa[axis]);
    point[axis] = std::min(std::max(point[axis], pa[axis] + margin), pb[axis] - margin);
    std::memcpy(out->point, point, sizeof point);
    // The gradient by central differences; the outward normal against it.
    const double step = NORMAL_STEP * std::min(g.h[0], std::min(g.h[1], g.h[2]));
    double gradient[3], length = 0.0;
    int measured = 1;
    for (int k = 0; k < 3; k++) {
        double p[3], q[3];
        std::memcpy(p, point, sizeof p);
        std::memcpy(q, point, sizeof q);
        p[k] += step;
        q[k] -= step;
        const double up = f(p, FIRST_NORMAL_STEP + 2 * k), down = f(q, FIRST_NORMAL_STEP + 2 * k + 1);
        measured = measured && std::isfinite(up) && std::isfinite(down);
        gradient[k] = up - down;
        length += gradient[k] * gradient[k];
    }
    length = std::sqrt(length);
    for (int k = 0; k < 3; k++)
        out->normal[k] = measured && length > 0.0 && std::isfinite(length) ? -gradient[k] / length : 0.0;
}
