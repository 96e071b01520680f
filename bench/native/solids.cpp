// Native twins of M1 (the unit sphere, as the primitive and as arithmetic),
// M2 (64 spheres, written out, as loops, and as loops computing each one
// inline), M4 (the twisted block minus a sphere) and M6 (a block minus a
// sphere through a twist, a taper and a turn).
#include <cmath>

#include "bench/native/literal.h"
#include "bench/native/natives.h"

namespace {

struct Sphere {
    double centre[3];
    double radius;
};

double sphere(const double *p, const Sphere &s) {
    double dx = p[0] - s.centre[0], dy = p[1] - s.centre[1], dz = p[2] - s.centre[2];
    return s.radius * s.radius - dx * dx - dy * dy - dz * dz;
}

Sphere unit;
double one;
Sphere grid[64];
double grid_start, grid_step, grid_radius;

// M4's data: the twist, the block's corner and edges, the sphere.
double twist_w1, twist_w2, twist_a1, twist_a2;
double corner[3], edge[3];
Sphere hole;

double block(const double *p, const double *corner, const double *edge) {
    double fx = (p[0] - corner[0]) * (corner[0] + edge[0] - p[0]);
    double fy = (p[1] - corner[1]) * (corner[1] + edge[1] - p[1]);
    double fz = (p[2] - corner[2]) * (corner[2] + edge[2] - p[2]);
    return r_intersection(r_intersection(fx, fy), fz);
}

// M6's data: the twist, the taper, the turn, the block and the sphere.
double chain_twist[4], chain_taper[4], chain_turn, chain_corner[3], chain_edge[3];
Sphere chain_hole;
constexpr double EPS = 1e-6;  // the taper's smallest scale, as the language's

}  // namespace

void native_setup_solids() {
    unit = {{kv_literal("0"), kv_literal("0"), kv_literal("0")}, kv_literal("1")};
    one = kv_literal("1");
    grid_start = kv_literal("-0.75");
    grid_step = kv_literal("0.5");
    grid_radius = kv_literal("0.3");
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++)
                grid[(i * 4 + j) * 4 + k] = {{grid_start + grid_step * i, grid_start + grid_step * j,
                                              grid_start + grid_step * k},
                                             grid_radius};
    twist_w1 = kv_literal("0");
    twist_w2 = kv_literal("1");
    twist_a1 = kv_literal("0");
    twist_a2 = kv_literal("0.5");
    for (int i = 0; i < 3; i++) {
        corner[i] = kv_literal("-1");
        edge[i] = kv_literal("2");
    }
    hole = {{kv_literal("0"), kv_literal("0"), kv_literal("0")}, kv_literal("1.2")};
    const char *const twist[4] = {"-1", "1", "0", "1.2"}, *const taper[4] = {"-1", "1", "0.6", "1.2"};
    kv_literals(twist, 4, chain_twist);
    kv_literals(taper, 4, chain_taper);
    chain_turn = kv_literal("0.4");
    for (int i = 0; i < 3; i++) {
        chain_corner[i] = kv_literal("-0.8");
        chain_edge[i] = kv_literal("1.6");
    }
    chain_hole = {{kv_literal("0"), kv_literal("0"), kv_literal("0")}, kv_literal("1")};
}

__attribute__((noinline)) double native_sphere(const double *point) { return sphere(point, unit); }

__attribute__((noinline)) double native_sphere_arith(const double *point) {
    return one - (point[0] * point[0] + point[1] * point[1] + point[2] * point[2]);
}

__attribute__((noinline)) double native_spheres64(const double *point) {
    double u = sphere(point, grid[0]);
    for (int n = 1; n < 64; n++) u = r_union(u, sphere(point, grid[n]));
    return u;
}

__attribute__((noinline)) double native_spheres64_loop(const double *point) {
    double u = 0.0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) {
                Sphere s = {{grid_start + grid_step * i, grid_start + grid_step * j, grid_start + grid_step * k},
                            grid_radius};
                double v = sphere(point, s);
                u = i + j + k == 0 ? v : r_union(u, v);
            }
    return u;
}

// As the model writes it: the loops count in reals and each sphere's value
// is computed from its distances, the centre's coordinates worked out in
// the loop.
__attribute__((noinline)) double native_spheres64_nested(const double *point) {
    double u = 0.0;
    for (double i = 0; i < 4; i += 1)
        for (double j = 0; j < 4; j += 1)
            for (double k = 0; k < 4; k += 1) {
                const double dx = point[0] - (grid_start + grid_step * i);
                const double dy = point[1] - (grid_start + grid_step * j);
                const double dz = point[2] - (grid_start + grid_step * k);
                const double s = grid_radius * grid_radius - dx * dx - dy * dy - dz * dz;
                u = i + j + k == 0 ? s : r_union(u, s);
            }
    return u;
}

__attribute__((noinline)) double native_twisted(const double *point) {
    double p[3] = {point[0], point[1], point[2]};
    double t = (p[2] - twist_w1) / (twist_w2 - twist_w1);
    double angle = (1 - t) * twist_a1 + t * twist_a2;
    double c = std::cos(angle), s = std::sin(angle);
    double u = p[0], v = p[1];
    p[0] = u * c + v * s;
    p[1] = v * c - u * s;
    double ball = sphere(p, hole);
    return r_difference(block(p, corner, edge), ball);
}

__attribute__((noinline)) double native_transformed(const double *point) {
    double p[3] = {point[0], point[1], point[2]};
    // The twist about z.
    double t = (p[2] - chain_twist[0]) / (chain_twist[1] - chain_twist[0]);
    double angle = (1 - t) * chain_twist[2] + t * chain_twist[3];
    double c = std::cos(angle), s = std::sin(angle);
    double u = p[0], v = p[1];
    p[0] = u * c + v * s;
    p[1] = v * c - u * s;
    // The taper along z.
    const double w = p[2];
    double scale;
    if (w < chain_taper[0]) {
        scale = chain_taper[2];
    } else if (w > chain_taper[1]) {
        scale = chain_taper[3];
    } else {
        const double f = (w - chain_taper[0]) / (chain_taper[1] - chain_taper[0]);
        scale = (1 - f) * chain_taper[2] + f * chain_taper[3];
    }
    if (std::fabs(scale) < EPS || std::isnan(scale)) scale = 1.0;
    p[0] = p[0] / scale;
    p[1] = p[1] / scale;
    // The turn about x.
    c = std::cos(chain_turn);
    s = std::sin(chain_turn);
    u = p[1];
    v = p[2];
    p[1] = u * c + v * s;
    p[2] = v * c - u * s;
    double ball = sphere(p, chain_hole);
    return r_difference(block(p, chain_corner, chain_edge), ball);
}
