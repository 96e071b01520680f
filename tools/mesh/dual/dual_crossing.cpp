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

// An edge's bracket of the surface: a point inside and one outside, with
// f at each.
struct Bracket {
    double in[3], outside[3];
    double f_in, f_out;
};

void bracket_move(Bracket *b, const double p[3], double v) {
    if (v > 0.0) {
        std::memcpy(b->in, p, sizeof b->in);
        b->f_in = v;
    } else {
        std::memcpy(b->outside, p, sizeof b->outside);
        b->f_out = v;
    }
}

// Halves the bracket BISECTION_STEPS times (steps 0 on).
void bisect(Bracket *b, const DualEvaluate &f) {
    for (int s = 0; s < BISECTION_STEPS; s++) {
        double mid[3];
        between(b->in, b->outside, 0.5, mid);
        bracket_move(b, mid, f(mid, s));
    }
}

// Narrows the bracket by false position with the Illinois step (steps
// BISECTION_STEPS on): an end kept twice in a row has its value halved, so
// that the other end moves too. It stops once f is settled, or where a
// step would leave the bracket or its ends along the edge's axis.
void false_position(Bracket *b, int axis, const DualEvaluate &f) {
    const double scale = std::fabs(b->f_in) + std::fabs(b->f_out);
    double w_in = b->f_in, w_out = b->f_out, point[3];
    int kept = 0, settled = 0;
    for (int s = 0; s < FALSE_POSITION_STEPS && !settled; s++) {
        if (!(std::isfinite(w_in) && std::isfinite(w_out) && w_in - w_out > 0.0)) break;
        const double t = w_in / (w_in - w_out);
        if (!(t > 0.0 && t < 1.0)) break;
        between(b->in, b->outside, t, point);
        if (point[axis] == b->in[axis] || point[axis] == b->outside[axis]) break;
        const double v = f(point, BISECTION_STEPS + s);
        settled = !(std::fabs(v) > SETTLED * scale);
        bracket_move(b, point, v);
        if (v > 0.0) {
            w_in = v;
            if (kept == 1) w_out *= 0.5;
            kept = 1;
        } else {
            w_out = v;
            if (kept == -1) w_in *= 0.5;
            kept = -1;
        }
    }
}

// The outward unit normal at point, against the gradient by central
// differences (steps FIRST_NORMAL_STEP on); zero where it cannot be
// measured.
void outward_normal(const MeshGrid &g, const double point[3], const DualEvaluate &f, const DualEvaluateMany &many,
                    double normal[3]) {
    const double step = NORMAL_STEP * std::min(g.h[0], std::min(g.h[1], g.h[2]));
    // The points up and down each axis, in the order of their numbers.
    double points[6][3], values[6];
    for (int k = 0; k < 3; k++) {
        for (int side = 0; side < 2; side++) {
            std::memcpy(points[2 * k + side], point, sizeof points[0]);
            points[2 * k + side][k] += side ? -step : step;
        }
    }
    if (many) {
        many(points[0], 6, FIRST_NORMAL_STEP, values);
    } else {
        for (int n = 0; n < 6; n++) values[n] = f(points[n], FIRST_NORMAL_STEP + n);
    }
    double gradient[3], length = 0.0;
    int measured = 1;
    for (int k = 0; k < 3; k++) {
        const double up = values[2 * k], down = values[2 * k + 1];
        measured = measured && std::isfinite(up) && std::isfinite(down);
        gradient[k] = up - down;
        length += gradient[k] * gradient[k];
    }
    length = std::sqrt(length);
    for (int k = 0; k < 3; k++)
        normal[k] = measured && length > 0.0 && std::isfinite(length) ? -gradient[k] / length : 0.0;
}

}  // namespace

void dual_place_crossing(const MeshGrid &g, EdgeKey key, float lower, float upper, const DualEvaluate &f,
                         DualCrossing *out, const DualEvaluateMany &many) {
    int64_t a, b;
    edge_ends(g, key, &a, &b);
    const int axis = static_cast<int>(key % EDGE_DIRECTIONS);
    double pa[3], pb[3];
    grid_position(g, a, pa);
    grid_position(g, b, pb);
    Bracket bracket;
    const int lower_inside = lower > 0.0f;
    std::memcpy(bracket.in, lower_inside ? pa : pb, sizeof bracket.in);
    std::memcpy(bracket.outside, lower_inside ? pb : pa, sizeof bracket.outside);
    bracket.f_in = lower_inside ? lower : upper;
    bracket.f_out = lower_inside ? upper : lower;
    bisect(&bracket, f);
    false_position(&bracket, axis, f);
    // The crossing by a last linear step, kept off the edge's ends.
    double t = 0.5, point[3];
    const double f_in = bracket.f_in, f_out = bracket.f_out;
    if (std::isfinite(f_in) && std::isfinite(f_out) && f_in - f_out > 0.0) t = f_in / (f_in - f_out);
    between(bracket.in, bracket.outside, t, point);
    const double margin = END_MARGIN * (pb[axis] - pa[axis]);
    point[axis] = std::min(std::max(point[axis], pa[axis] + margin), pb[axis] - margin);
    std::memcpy(out->point, point, sizeof point);
    outward_normal(g, point, f, many, out->normal);
}
