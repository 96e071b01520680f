// The space transformations: scaling, translation, rotation, twist and
// taper about the axes, and stretching about a centre. Each moves the first
// three elements of its array argument in place, in the live frame, so the
// rest of the run sees the moved point; it returns 1.0. They map the point,
// not the solid: moving a solid by d moves the point by -d.
#include <cmath>
#include <cstdint>

#include "primitives/handlers.h"

namespace {

enum Axis : int32_t { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2 };

constexpr double DONE = 1.0;

// The array argument args[k] to be moved, or none when it has fewer than
// three elements: its missing coordinates would otherwise be read and
// written in whatever lies behind it in the frame. The caller then leaves
// it unchanged and returns BAD_ARGUMENT_VALUE.
double *point_arg(const double *args, int32_t k) {
    ArrayArg p = array_arg(args, k);
    return p.count >= 3 ? p.elements : nullptr;
}

// Rotates the point about `axis` by the opposite of angle, which turns the
// solid by angle; both new coordinates come from the two old ones.
void rotate(double *p, Axis axis, double angle) {
    double cos_a = std::cos(angle), sin_a = std::sin(angle);
    switch (axis) {
        case AXIS_X: {
            double u = p[1], v = p[2];
            p[1] = u * cos_a + v * sin_a;
            p[2] = v * cos_a - u * sin_a;
            return;
        }
        case AXIS_Y: {
            double u = p[0], v = p[2];
            p[0] = u * cos_a - v * sin_a;
            p[2] = u * sin_a + v * cos_a;
            return;
        }
        case AXIS_Z: {
            double u = p[0], v = p[1];
            p[0] = u * cos_a + v * sin_a;
            p[1] = v * cos_a - u * sin_a;
            return;
        }
    }
}

// (p, angle)
double rotation(const double *args, Axis axis) {
    double *p = point_arg(args, 1);
    if (!p) return BAD_ARGUMENT_VALUE;
    rotate(p, axis, args[0]);
    return DONE;
}

// (p, w1, w2, angle1, angle2): a rotation about `axis` whose angle runs
// linearly from angle1 at w1 to angle2 at w2 along the same axis, and on at
// the same rate beyond them. w1 = w2 divides unchanged.
double twist(const double *args, Axis axis) {
    double *p = point_arg(args, 4);
    if (!p) return BAD_ARGUMENT_VALUE;
    double w1 = args[3], w2 = args[2], angle1 = args[1], angle2 = args[0];
    double t = (p[axis] - w1) / (w2 - w1);
    rotate(p, axis, (1 - t) * angle1 + t * angle2);
    return DONE;
}

// (p, w1, w2, s1, s2): divides the coordinates across `axis` by a scale
// that is s1 below w1, s2 above w2 and linear between. A scale near zero or
// not a number (w1 = w2 at w) is taken as 1, so the point stays finite.
double taper(const double *args, Axis axis) {
    double *p = point_arg(args, 4);
    if (!p) return BAD_ARGUMENT_VALUE;
    double w1 = args[3], w2 = args[2], s1 = args[1], s2 = args[0];
    double w = p[axis];
    double s;
    if (w < w1) {
        s = s1;
    } else if (w > w2) {
        s = s2;
    } else {
        double t = (w - w1) / (w2 - w1);
        s = (1 - t) * s1 + t * s2;
    }
    if (std::fabs(s) < EPS || std::isnan(s)) s = 1.0;
    p[(axis + 1) % 3] = p[(axis + 1) % 3] / s;
    p[(axis + 2) % 3] = p[(axis + 2) % 3] / s;
    return DONE;
}

}  // namespace

// kvscale3d(p, sx, sy, sz): enlarges the solid by sx, sy, sz; a zero factor
// divides unchanged.
double handle_kvscale3d(const double *args, const StringList *) {
    double *p = point_arg(args, 3);
    if (!p) return BAD_ARGUMENT_VALUE;
    p[0] = p[0] / args[2];
    p[1] = p[1] / args[1];
    p[2] = p[2] / args[0];
    return DONE;
}

// kvshift3d(p, dx, dy, dz): moves the solid by (dx, dy, dz).
double handle_kvshift3d(const double *args, const StringList *) {
    double *p = point_arg(args, 3);
    if (!p) return BAD_ARGUMENT_VALUE;
    p[0] = p[0] - args[2];
    p[1] = p[1] - args[1];
    p[2] = p[2] - args[0];
    return DONE;
}

double handle_kvrotate3dx(const double *args, const StringList *) { return rotation(args, AXIS_X); }
double handle_kvrotate3dy(const double *args, const StringList *) { return rotation(args, AXIS_Y); }
double handle_kvrotate3dz(const double *args, const StringList *) { return rotation(args, AXIS_Z); }

double handle_kvtwistx(const double *args, const StringList *) { return twist(args, AXIS_X); }
double handle_kvtwisty(const double *args, const StringList *) { return twist(args, AXIS_Y); }
double handle_kvtwistz(const double *args, const StringList *) { return twist(args, AXIS_Z); }

double handle_kvtaperx(const double *args, const StringList *) { return taper(args, AXIS_X); }
double handle_kvtapery(const double *args, const StringList *) { return taper(args, AXIS_Y); }
double handle_kvtaperz(const double *args, const StringList *) { return taper(args, AXIS_Z); }

// kvstretch3d(p, c, sx, sy, sz): enlarges the solid about the centre c, each
// coordinate on its own. The centre, like p, needs three elements.
double handle_kvstretch3d(const double *args, const StringList *) {
    double *p = point_arg(args, 4);
    const double *c = point_arg(args, 3);
    if (!p || !c) return BAD_ARGUMENT_VALUE;
    for (int32_t i = 0; i < 3; i++) p[i] = c[i] + (p[i] - c[i]) / args[2 - i];
    return DONE;
}
