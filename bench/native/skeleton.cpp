// Native twin of the convolution skeleton: ten segments and two arcs,
// with the closed-form fields of the Cauchy kernel 1 / (1 + s^2 r^2)^2.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bench/native/literal.h"
#include "bench/native/natives.h"

namespace {

const char *const B_TEXT[30] = {"-0.7947", "-0.616",  "-0.0586", "0.981",   "0.8106",  "-0.3573", "-0.4725", "-0.0421",
                                "0.5202",  "-0.1258", "0.4774",  "0.1409",  "0.9844",  "0.6515",  "-0.3732", "-0.2939",
                                "0.8583",  "-0.8322", "-0.8584", "-0.7428", "-0.2199", "0.108",   "0.5835",  "-0.9078",
                                "-0.6373", "-0.4668", "0.6883",  "0.7624",  "0.0494",  "-0.2594"};
const char *const E_TEXT[30] = {"-0.3332", "0.1562", "-0.6986", "-0.5346", "-0.4074", "-0.1512", "-0.1469", "-0.4975",
                                "-0.2223", "0.1668", "-0.6145", "-0.2587", "0.3827",  "-0.7381", "-0.9026", "0.072",
                                "0.5511",  "-0.87",  "0.4859",  "-0.0674", "-0.7435", "-0.4432", "0.4491",  "-0.2001",
                                "-0.2422", "0.5455", "-0.9548", "0.7866",  "0.926",   "-0.5961"};
const char *const P_TEXT[6] = {"0.1234", "-0.2345", "0.3456", "-0.4321", "0.2109", "-0.1098"};
const char *const R_TEXT[2] = {"0.6", "0.45"};
const char *const SWEEP_TEXT[2] = {"120", "270"};
const char *const AXIS_TEXT[6] = {"0.1", "0.2", "1", "1", "-0.3", "0.2"};
const char *const ANGLE_TEXT[2] = {"15", "80"};
const char *const Q_TEXT[2] = {"2.5", "2.5"};

double begins[30], ends[30], strengths[10], segment_threshold;
double centres[6], radii[2], sweeps[2], axes[6], angles[2], arc_strengths[2], arc_threshold;

constexpr double EPS = 1e-6;
constexpr double DEGREE = 0.01745328888888889;  // 3.141592 / 180
constexpr double HALF_TURN = 3.141592;

double segment_field(const double *x, const double *b, const double *e, double s) {
    double ex = e[0] - b[0], ey = e[1] - b[1], ez = e[2] - b[2];
    double l = std::sqrt(ex * ex + ey * ey + ez * ez);
    if (!(l != 0)) {
        std::printf("ERROR:Tips of the segment take same coordinate!\n");
        std::exit(1);
    }
    double ux = ex / l, uy = ey / l, uz = ez / l;
    double wx = x[0] - b[0], wy = x[1] - b[1], wz = x[2] - b[2];
    double a = wx * ux + wy * uy + wz * uz;
    double d2 = wx * wx + wy * wy + wz * wz;
    double s2 = s * s;
    double p2 = 1 + s2 * (d2 - a * a);
    double p = std::sqrt(p2);
    double q2 = 1 + s2 * (d2 + l * l - 2 * a * l);
    return a / (2 * p2 * (p2 + s2 * a * a)) + (l - a) / (2 * p2 * q2) +
           (std::atan(s * (l - a) / p) + std::atan(s * a / p)) / (2 * s * p2 * p);
}

double arc_field(double x, double y, double z, double r, double s, double alpha) {
    double rho2 = x * x + y * y;
    double r2 = rho2 + z * z;
    double s2 = s * s;
    double k = 2 * s2 * r;
    double a = 1 + s2 * (r * r + r2);
    double w1 = 1 + s2 * r2;
    double d = -s2 * s2 * r * r * r * r + 2 * s2 * r * r * (s2 * (r2 - 2 * z * z) - 1) - w1 * w1;
    double w = std::sqrt(std::fabs(d));
    double t1 = 2 * a * (std::atan((k * y - (a + k * x) * std::tan(alpha / 2)) / w) + std::atan(-k * y / w)) / (d * w);
    double t2 = y * a / ((k * x - a) * x * d);
    double t3 = (k * rho2 * std::sin(alpha) - y * a) / ((k * (x * std::cos(alpha) + y * std::sin(alpha)) - a) * x * d);
    return t1 + t2 + t3;
}

// Adds the field of arc i to *sum, with the writes to its sweep and angle
// that the primitive makes into the caller's arrays.
void arc(const double *x, int i, double *sweep, double *angle, double *sum) {
    angle[i] = angle[i] + EPS;
    double phi = -angle[i] * DEGREE;
    double nx = axes[3 * i] + EPS, ny = axes[3 * i + 1] + EPS, nz = axes[3 * i + 2] + EPS;
    double length = std::sqrt(nz * nz + ny * ny + nx * nx);
    if (length < EPS) length = EPS;
    nx = nx / length;
    ny = ny / length;
    nz = nz / length;
    double c = std::cos(phi), sg = std::sin(phi), t = 1 - c;
    double m[3][3] = {{t * nx * nx + c, t * nx * ny - sg * nz, t * nx * nz + sg * ny},
                      {t * nx * ny + sg * nz, t * ny * ny + c, t * ny * nz - sg * nx},
                      {t * nx * nz - sg * ny, t * ny * nz + sg * nx, t * nz * nz + c}};
    if (sweep[i] > 360) sweep[i] = 360;
    double dx = x[0] - centres[3 * i], dy = x[1] - centres[3 * i + 1], dz = x[2] - centres[3 * i + 2];
    double lx = m[0][0] * dx + m[0][1] * dy + m[0][2] * dz;
    double ly = m[1][0] * dx + m[1][1] * dy + m[1][2] * dz;
    double lz = m[2][0] * dx + m[2][1] * dy + m[2][2] * dz;
    if (sweep[i] > 180) {
        double c0 = std::cos(-HALF_TURN), s0 = std::sin(-HALF_TURN);
        double hx = c0 * lx - s0 * ly, hy = s0 * lx + c0 * ly, hz = ((1 - c0) + c0) * lz;
        *sum += arc_field(hx, hy, hz, radii[i], arc_strengths[i], (sweep[i] - 180) * DEGREE);
        sweep[i] = 180;
    }
    *sum += arc_field(lx, ly, lz, radii[i], arc_strengths[i], sweep[i] * DEGREE);
}

}  // namespace

void native_setup_skeleton() {
    kv_literals(B_TEXT, 30, begins);
    kv_literals(E_TEXT, 30, ends);
    for (int i = 0; i < 10; i++) strengths[i] = kv_literal("2");
    segment_threshold = kv_literal("0.4");
    kv_literals(P_TEXT, 6, centres);
    kv_literals(R_TEXT, 2, radii);
    kv_literals(SWEEP_TEXT, 2, sweeps);
    kv_literals(AXIS_TEXT, 6, axes);
    kv_literals(ANGLE_TEXT, 2, angles);
    kv_literals(Q_TEXT, 2, arc_strengths);
    arc_threshold = kv_literal("0");
}

__attribute__((noinline)) double native_skeleton(const double *p) {
    // The model assigns its sweeps and angles afresh at every evaluation.
    double sweep[2] = {sweeps[0], sweeps[1]};
    double angle[2] = {angles[0], angles[1]};
    double arcs = 0.0;
    for (int i = 0; i < 2; i++) arc(p, i, sweep, angle, &arcs);
    double segments = 0.0;
    for (int i = 0; i < 10; i++) segments += segment_field(p, begins + 3 * i, ends + 3 * i, strengths[i]);
    return (segments - segment_threshold) + (arcs - arc_threshold);
}
