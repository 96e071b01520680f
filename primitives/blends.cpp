// Blends, blobby objects and noise: the blending union and intersection of
// two function values, the sums of radial fields around lists of centres
// (blobs, metaballs, soft objects, a mapped blob field) and a noise made of
// sines of the coordinates. None of them writes into an array.
#include <cmath>
#include <cstdint>

#include "primitives/handlers.h"

namespace {

constexpr int32_t MAX_CENTRE_PARAMETERS = 2;

// (f1, f2, a0, a1, a2): the bump of height a0 that a blend adds to the
// union or intersection of f1 and f2; a1 and a2 set its extent along them.
double blend_bump(const double *args) {
    double f1 = args[4], f2 = args[3], a0 = args[2], a1 = args[1], a2 = args[0];
    return a0 / (1 + (f1 / a1) * (f1 / a1) + (f2 / a2) * (f2 / a2));
}

// The point and the centre lists of a blobby sum: X, Y, Z and the
// per-centre parameter lists, one value per centre each.
struct Centres {
    const double *x;
    const double *coordinate[3];                     // X, Y, Z
    const double *parameter[MAX_CENTRE_PARAMETERS];  // in source order
    int32_t n;                                       // number of centres: X's count
};

// Resolves the lists at args[first], args[first - 1], ... (X, Y, Z, then
// parameter_count parameter lists) and the point at args[point]. Returns 0
// when X is empty, when another list is shorter than X, whose missing
// centres would be read from whatever lies behind it in the frame, and when
// the point has fewer than three coordinates, for the same reason.
int centre_lists(const double *args, int32_t point, int32_t first, int32_t parameter_count, Centres *centres) {
    ArrayArg lists[3 + MAX_CENTRE_PARAMETERS];
    int32_t list_count = 3 + parameter_count;
    for (int32_t j = 0; j < list_count; j++) lists[j] = array_arg(args, first - j);
    ArrayArg x = array_arg(args, point);
    centres->n = lists[0].count;
    if (centres->n <= 0 || x.count < 3) return 0;
    for (int32_t j = 1; j < list_count; j++)
        if (lists[j].count < centres->n) return 0;
    centres->x = x.elements;
    for (int32_t j = 0; j < 3; j++) centres->coordinate[j] = lists[j].elements;
    for (int32_t j = 0; j < parameter_count; j++) centres->parameter[j] = lists[3 + j].elements;
    return 1;
}

// The squared distance from the point to centre i (0-based).
double distance_squared(const Centres &centres, int32_t i) {
    double dx = centres.x[0] - centres.coordinate[0][i];
    double dy = centres.x[1] - centres.coordinate[1][i];
    double dz = centres.x[2] - centres.coordinate[2][i];
    return dx * dx + dy * dy + dz * dz;
}

// The metaball field of strength b and radius d at distance r: an inner
// parabola to a third of d, an outer one reaching 0 at d. A radius that is
// not positive contributes nothing.
double metaball_term(double r, double b, double d) {
    if (!(d > 0)) return 0.0;
    double c = r / d;
    if (r <= d * 0.3333333333333333) return b * (1 - 3 * (c * c));
    if (r < d) return 1.5 * b * ((1 - c) * (1 - c));
    return 0.0;
}

// The soft-object field of radius d at squared distance r2: 1 at the
// centre, 0 from d on.
double soft_term(double r2, double d) {
    if (!(std::sqrt(r2) <= d)) return 0.0;
    double q = r2 / (d * d);
    return 1 - (22.0 / 9.0) * q + (17.0 / 9.0) * (q * q) - (4.0 / 9.0) * (q * q * q);
}

}  // namespace

// kvblenduni(f1, f2, a0, a1, a2): the union of f1 and f2 with a bump.
double handle_kvblenduni(const double *args, const StringList *) {
    double f1 = args[4], f2 = args[3];
    return r_union_alpha0(f1, f2) + blend_bump(args);
}

// kvblendint(f1, f2, a0, a1, a2): the intersection of f1 and f2 with a bump.
double handle_kvblendint(const double *args, const StringList *) {
    double f1 = args[4], f2 = args[3];
    return r_intersection_alpha0(f1, f2) + blend_bump(args);
}

// kvblobby(x, X, Y, Z, a, b, T): sum of b exp(-a r^2) over the centres, minus
// the threshold T.
double handle_kvblobby(const double *args, const StringList *) {
    Centres centres;
    if (!centre_lists(args, 6, 5, 2, &centres)) return BAD_ARGUMENT_VALUE;
    const double *a = centres.parameter[0], *b = centres.parameter[1];
    double sum = 0.0;
    for (int32_t i = 0; i < centres.n; i++) sum = sum + b[i] * std::exp(-a[i] * distance_squared(centres, i));
    return sum - args[0];
}

// kvmetaball(x, X, Y, Z, b, d, T): sum of metaball fields minus T.
double handle_kvmetaball(const double *args, const StringList *) {
    Centres centres;
    if (!centre_lists(args, 6, 5, 2, &centres)) return BAD_ARGUMENT_VALUE;
    const double *b = centres.parameter[0], *d = centres.parameter[1];
    double sum = 0.0;
    for (int32_t i = 0; i < centres.n; i++)
        sum = sum + metaball_term(std::sqrt(distance_squared(centres, i)), b[i], d[i]);
    return sum - args[0];
}

// kvsoft(x, X, Y, Z, d, T): sum of soft-object fields minus T.
double handle_kvsoft(const double *args, const StringList *) {
    Centres centres;
    if (!centre_lists(args, 5, 4, 1, &centres)) return BAD_ARGUMENT_VALUE;
    const double *d = centres.parameter[0];
    double sum = 0.0;
    for (int32_t i = 0; i < centres.n; i++) sum = sum + soft_term(distance_squared(centres, i), d[i]);
    return sum - args[0];
}

// kvfmapblob(x, f, X, Y, Z, w, s): f with a field w / (1 + r^2 / s^2)
// subtracted for each centre, one after the other; a centre whose s is
// not above EPS is skipped.
double handle_kvfmapblob(const double *args, const StringList *) {
    Centres centres;
    if (!centre_lists(args, 6, 4, 2, &centres)) return BAD_ARGUMENT_VALUE;
    const double *w = centres.parameter[0], *s = centres.parameter[1];
    double result = args[5];
    for (int32_t i = 0; i < centres.n; i++)
        if (s[i] > EPS) result = result - w[i] / (1 + distance_squared(centres, i) / (s[i] * s[i]));
    return result;
}

// kvnoiseg(x, a, f, q): a closed-form noise of amplitude a (the result
// scales as a^3) and spatial frequency f, in which the sine of each
// coordinate shifts the phase of another by q.
double handle_kvnoiseg(const double *args, const StringList *) {
    ArrayArg point = array_arg(args, 3);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    const double *x = point.elements;
    double a = args[2], f = args[1], q = args[0];
    double sx = std::sin(f * x[0]), sy = std::sin(f * x[1]), sz = std::sin(f * x[2]);
    double k = a * 0.8547008547008548;  // a / 1.17
    double g = 0.7407407407407407;      // 1 / 1.35
    double t1 = k * std::sin(q * sy + g * f * x[2]) + a * sz;
    double t2 = k * std::sin(q * sx + g * f * x[1]) + a * sy;
    double t3 = k * std::sin(q * sz + g * f * x[0]) + a * sx;
    return t1 * t2 * t3;
}
