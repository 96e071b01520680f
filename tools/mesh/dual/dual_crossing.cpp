// Bisection, secant and false position steps and forward differences on
// one edge, a step at a time.
#include "mesh/dual/dual_crossing.h"

#include <algorithm>
#include <cmath>

namespace {

// The difference step of the normal, as a part of the smallest cell side:
// small enough that it straddles a crease only for crossings that close
// to it, large enough that rounding in f stays far below the difference.
constexpr double NORMAL_STEP = 1e-7;
// The crossing is kept this part of the edge off its ends, so that it
// never coincides with a grid point.
constexpr double END_MARGIN = 1e-3;
// Two points this part of the edge apart, beside the crossing, give f's
// slope along it as well as a difference would.
constexpr double ALONG_SPAN = 1e-4;

// Half the float step at x: a correction below it moves no float.
double half_float_step(double x) {
    const float f = static_cast<float>(x);
    return 0.5 * (static_cast<double>(std::nextafter(std::fabs(f), HUGE_VALF)) - std::fabs(static_cast<double>(f)));
}

void move_bracket(DualEdgeSearch *s, double x, double v) {
    if (v > 0.0) {
        s->in = x;
        s->f_in = v;
    } else {
        s->out = x;
        s->f_out = v;
    }
}

// The root of the secant through the two latest points, or NaN where
// there are not two or they give none.
double secant_root(const DualEdgeSearch &s) {
    if (s.evaluated < 2 || !std::isfinite(s.f_last) || !std::isfinite(s.f_before) || s.f_last == s.f_before) return NAN;
    return s.last - s.f_last * (s.last - s.before) / (s.f_last - s.f_before);
}

int inside_bracket(const DualEdgeSearch &s, double x) { return x != s.in && x != s.out && (x < s.in) != (x < s.out); }

// The bracket is done: the crossing at the secant's root where it lies in
// the bracket, else by a linear step across the bracket, kept off the
// edge's ends; the differences are taken about it.
void bracket_done(DualEdgeSearch *s) {
    const double root = secant_root(*s);
    double at = 0.5 * (s->in + s->out);
    if (std::isfinite(root) && (inside_bracket(*s, root) || root == s->last))
        at = root;
    else if (std::isfinite(s->f_in) && std::isfinite(s->f_out) && s->f_in - s->f_out > 0.0)
        at = s->in + s->f_in / (s->f_in - s->f_out) * (s->out - s->in);
    const double margin = END_MARGIN * (s->hi - s->lo);
    s->at = std::min(std::max(at, s->lo + margin), s->hi - margin);
    s->component = 0;
    s->measured = 1;
    // The slope along the edge is the secant's through the last two
    // points where they lie close beside the crossing, but not so close
    // that f's rounding says more than its slope (as a difference's step
    // does): no difference along the axis is then taken.
    const double span = std::fabs(s->last - s->before), near = ALONG_SPAN * (s->hi - s->lo);
    s->along = s->evaluated == 2 && std::isfinite(s->f_last) && std::isfinite(s->f_before) &&
               s->f_last != s->f_before && span >= 2.0 * s->step && span <= near && std::fabs(s->at - s->last) <= near;
    if (s->along) s->gradient[s->axis] = (s->f_last - s->f_before) / (s->last - s->before);
    s->phase = EDGE_DIFFERENCES;
}

// Whether no step could move the crossing's float coordinate any more.
int settled(const DualEdgeSearch &s) {
    if (s.f_last == 0.0) return 1;
    const double root = secant_root(s);
    return std::isfinite(root) && std::fabs(root - s.last) <= half_float_step(s.last);
}

}  // namespace

void dual_edge_begin(const MeshGrid &g, EdgeKey key, float lower, float upper, DualEdgeSearch *s) {
    int64_t a, b;
    edge_ends(g, key, &a, &b);
    s->axis = static_cast<int>(key % EDGE_DIRECTIONS);
    double pb[3];
    grid_position(g, a, s->point);
    grid_position(g, b, pb);
    s->lo = s->point[s->axis];
    s->hi = pb[s->axis];
    const int lower_inside = lower > 0.0f;
    s->in = lower_inside ? s->lo : s->hi;
    s->out = lower_inside ? s->hi : s->lo;
    s->f_in = lower_inside ? lower : upper;
    s->f_out = lower_inside ? upper : lower;
    s->w_in = s->f_in;
    s->w_out = s->f_out;
    s->last = s->before = s->at = 0.0;
    s->f_last = s->f_before = 0.0;
    s->evaluated = 0;
    s->kept = 0;
    s->steps = 0;
    s->phase_steps = 0;
    s->component = 0;
    s->along = 0;
    s->measured = 0;
    s->step = NORMAL_STEP * std::min(g.h[0], std::min(g.h[1], g.h[2]));
    for (double &c : s->gradient) c = 0.0;
    s->phase = DUAL_BISECTIONS > 0 ? EDGE_BISECTION : EDGE_NARROWING;
}

int dual_edge_next(DualEdgeSearch *s, double p[3]) {
    for (;;) {
        double x = 0.0;
        switch (static_cast<DualEdgePhase>(s->phase)) {
            case EDGE_BISECTION: x = 0.5 * (s->in + s->out); break;
            case EDGE_NARROWING: {
                // The secant's root where it stays in the bracket, else false
                // position; done where neither moves the bracket.
                x = secant_root(*s);
                if (!std::isfinite(x) || !inside_bracket(*s, x)) {
                    const double w_in = s->w_in, w_out = s->w_out;
                    x = std::isfinite(w_in) && std::isfinite(w_out) && w_in - w_out > 0.0
                            ? s->in + w_in / (w_in - w_out) * (s->out - s->in)
                            : NAN;
                }
                if (!std::isfinite(x) || !inside_bracket(*s, x)) {
                    bracket_done(s);
                    continue;
                }
                break;
            }
            case EDGE_DIFFERENCES: {
                // Up then down along each axis in turn.
                if (s->component == 6) {
                    s->phase = EDGE_DONE;
                    continue;
                }
                if (s->along && s->component % 3 == s->axis) {
                    s->component++;
                    continue;
                }
                for (int k = 0; k < 3; k++) p[k] = s->point[k];
                p[s->axis] = s->at;
                p[s->component % 3] += s->component < 3 ? s->step : -s->step;
                s->steps++;
                return 1;
            }
            case EDGE_DONE: return 0;
        }
        for (int k = 0; k < 3; k++) p[k] = s->point[k];
        p[s->axis] = x;
        s->point[s->axis] = x;
        s->steps++;
        return 1;
    }
}

void dual_edge_value(DualEdgeSearch *s, double v) {
    const double x = s->point[s->axis];
    switch (static_cast<DualEdgePhase>(s->phase)) {
        case EDGE_BISECTION:
        case EDGE_NARROWING: {
            s->before = s->last;
            s->f_before = s->f_last;
            s->last = x;
            s->f_last = v;
            s->evaluated = static_cast<uint8_t>(std::min(s->evaluated + 1, 2));
            move_bracket(s, x, v);
            if (s->phase == EDGE_BISECTION) {
                if (++s->phase_steps == DUAL_BISECTIONS) {
                    s->phase = EDGE_NARROWING;
                    s->phase_steps = 0;
                    s->w_in = s->f_in;
                    s->w_out = s->f_out;
                }
                return;
            }
            // Illinois: an end kept twice in a row has its weight halved,
            // so that the other end moves too.
            if (v > 0.0) {
                s->w_in = v;
                if (s->kept == 1) s->w_out *= 0.5;
                s->kept = 1;
            } else {
                s->w_out = v;
                if (s->kept == -1) s->w_in *= 0.5;
                s->kept = -1;
            }
            if (settled(*s) || ++s->phase_steps == DUAL_NARROWINGS) bracket_done(s);
            return;
        }
        case EDGE_DIFFERENCES: {
            s->measured = s->measured && std::isfinite(v);
            const int a = s->component % 3;
            if (s->component < 3)
                s->gradient[a] = v;
            else
                s->gradient[a] = (s->gradient[a] - v) / (2.0 * s->step);
            s->component++;
            return;
        }
        case EDGE_DONE: return;
    }
}

void dual_edge_result(const DualEdgeSearch &s, DualCrossing *out) {
    out->at = s.at;
    double length = 0.0;
    for (double c : s.gradient) length += c * c;
    length = std::sqrt(length);
    const int measured = s.measured && s.phase == EDGE_DONE && length > 0.0 && std::isfinite(length);
    for (int k = 0; k < 3; k++) out->normal[k] = measured ? static_cast<float>(-s.gradient[k] / length) : 0.0f;
    out->slope = measured ? static_cast<float>(length) : 0.0f;
}

void dual_place_crossing(const MeshGrid &g, EdgeKey key, float lower, float upper, const DualEvaluate &f,
                         DualCrossing *out) {
    DualEdgeSearch s;
    dual_edge_begin(g, key, lower, upper, &s);
    double p[3];
    while (dual_edge_next(&s, p)) dual_edge_value(&s, f(p, dual_edge_steps(s) - 1));
    dual_edge_result(s, out);
}
