// Measures a mesh korvatel mesh wrote (binary PLY) against the solid it
// was made of, for the comparison of the meshers in bench/README.md:
// triangles, their shape (the share with an angle under 10 degrees, and
// with an area under a millionth of a cell's face), the distance of the
// vertices and of the triangles' centres from the surface where it is
// known exactly, the volume against the exact one, and, for the part (a
// cube of side 1.6 minus a cylinder of radius 0.4 along z), the distance
// from points every 1/60 along its exact edges and the rims of its hole to
// the nearest triangle, and (sphere and part) from points spread over the
// exact surface to the nearest triangle, with the two-sided distance (the
// larger of that and the vertices' and centres'); and whether the mesh is
// closed, consistently oriented and manifold (the mesh room's own check),
// in how many pieces.
//   korvatel_mesh_measure MESH.ply SOLID CELL
// SOLID is sphere (unit), spheres64 (bench/models/m2_spheres64.txt),
// part (bench/models/m5_part.txt) or twisted (bench/models/m4_twisted.txt);
// CELL the grid's step. One line of key=value pairs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mesh/mesh_file.h"
#include "mesh/pieces.h"
#include "mesh/topology.h"

namespace {

constexpr double PI = 3.14159265358979323846;

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The exact distance from p to the surface of the solid, or NaN where it
// is not known.
double cube_part_distance(const double p[3]) {
    // The cube's faces, the top and bottom ones without the hole's disk.
    double best = HUGE_VAL;
    for (int axis = 0; axis < 3; axis++)
        for (double side : {-0.8, 0.8}) {
            double q[3];
            for (int a = 0; a < 3; a++) q[a] = std::clamp(p[a], -0.8, 0.8);
            q[axis] = side;
            if (axis == 2) {
                const double r = std::hypot(q[0], q[1]);
                if (r < 0.4) {
                    const double rp = std::hypot(p[0], p[1]);
                    q[0] = rp > 0 ? p[0] / rp * 0.4 : 0.4;
                    q[1] = rp > 0 ? p[1] / rp * 0.4 : 0.0;
                }
            }
            best = std::min(best, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
        }
    // The hole's wall within the cube.
    const double rp = std::hypot(p[0], p[1]);
    const double w[3] = {rp > 0 ? p[0] / rp * 0.4 : 0.4, rp > 0 ? p[1] / rp * 0.4 : 0.0, std::clamp(p[2], -0.8, 0.8)};
    return std::min(best, std::hypot(p[0] - w[0], p[1] - w[1], p[2] - w[2]));
}

double surface_distance(const std::string &solid, const double p[3]) {
    if (solid == "sphere") return std::fabs(std::sqrt(dot(p, p)) - 1.0);
    if (solid == "part") return cube_part_distance(p);
    return NAN;
}

double exact_volume(const std::string &solid) {
    const double ball = 4.0 / 3.0 * PI;
    if (solid == "sphere") return ball;
    if (solid == "part") return 1.6 * 1.6 * 1.6 - PI * 0.16 * 1.6;
    // 64 balls of radius 0.3, 144 overlapping pairs 0.5 apart, no three meeting.
    if (solid == "spheres64") return 64 * ball * 0.027 - 144 * PI * (4 * 0.3 + 0.5) * (0.6 - 0.5) * (0.6 - 0.5) / 12.0;
    // The twist turns each layer about z, which keeps the ball: the block
    // of edge 2 minus the ball of radius 1.2, six caps of height 0.2 apart.
    if (solid == "twisted") return 8.0 - (ball * 1.728 - 6 * PI * 0.04 * (3.6 - 0.2) / 3.0);
    return NAN;
}

double point_triangle(const double p[3], const double *a, const double *b, const double *c) {
    double ab[3], ac[3], ap[3];
    for (int k = 0; k < 3; k++) {
        ab[k] = b[k] - a[k];
        ac[k] = c[k] - a[k];
        ap[k] = p[k] - a[k];
    }
    const double d00 = dot(ab, ab), d01 = dot(ab, ac), d11 = dot(ac, ac), d20 = dot(ap, ab), d21 = dot(ap, ac);
    const double det = d00 * d11 - d01 * d01;
    if (det > 0) {
        const double v = (d11 * d20 - d01 * d21) / det, w = (d00 * d21 - d01 * d20) / det;
        if (v >= 0 && w >= 0 && v + w <= 1) {
            double q[3];
            for (int k = 0; k < 3; k++) q[k] = a[k] + v * ab[k] + w * ac[k] - p[k];
            return std::sqrt(dot(q, q));
        }
    }
    double best = HUGE_VAL;
    const double *ends[3][2] = {{a, b}, {b, c}, {c, a}};
    for (const auto &e : ends) {
        double u[3], r[3], q[3];
        for (int k = 0; k < 3; k++) {
            u[k] = e[1][k] - e[0][k];
            r[k] = p[k] - e[0][k];
        }
        const double t = dot(u, u) > 0 ? std::clamp(dot(r, u) / dot(u, u), 0.0, 1.0) : 0.0;
        for (int k = 0; k < 3; k++) q[k] = e[0][k] + t * u[k] - p[k];
        best = std::min(best, std::sqrt(dot(q, q)));
    }
    return best;
}

// Triangles in buckets of a uniform grid, for nearest-triangle queries
// near the surface.
struct Buckets {
    double lo[3], size;
    int n[3];
    std::vector<std::vector<int>> at;
};

Buckets bucket(const Mesh &m, double size) {
    Buckets b;
    b.size = size;
    for (int a = 0; a < 3; a++) b.lo[a] = -2.0;
    for (int a = 0; a < 3; a++) b.n[a] = static_cast<int>(4.0 / size) + 1;
    b.at.resize(static_cast<size_t>(b.n[0]) * b.n[1] * b.n[2]);
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        int from[3], to[3];
        for (int a = 0; a < 3; a++) {
            double x0 = HUGE_VAL, x1 = -HUGE_VAL;
            for (int k = 0; k < 3; k++) {
                x0 = std::min(x0, m.positions[3 * m.triangles[t + k] + a]);
                x1 = std::max(x1, m.positions[3 * m.triangles[t + k] + a]);
            }
            from[a] = std::clamp(static_cast<int>((x0 - b.lo[a]) / size), 0, b.n[a] - 1);
            to[a] = std::clamp(static_cast<int>((x1 - b.lo[a]) / size), 0, b.n[a] - 1);
        }
        for (int k = from[2]; k <= to[2]; k++)
            for (int j = from[1]; j <= to[1]; j++)
                for (int i = from[0]; i <= to[0]; i++)
                    b.at[i + b.n[0] * (j + static_cast<size_t>(b.n[1]) * k)].push_back(static_cast<int>(t / 3));
    }
    return b;
}

// The distance from p to the nearest triangle, searched within one bucket
// around p's (enough for the distances measured here, far below a bucket).
double nearest(const Mesh &m, const Buckets &b, const double p[3]) {
    int c[3];
    for (int a = 0; a < 3; a++) c[a] = static_cast<int>((p[a] - b.lo[a]) / b.size);
    double best = HUGE_VAL;
    for (int k = c[2] - 1; k <= c[2] + 1; k++)
        for (int j = c[1] - 1; j <= c[1] + 1; j++)
            for (int i = c[0] - 1; i <= c[0] + 1; i++) {
                if (i < 0 || j < 0 || k < 0 || i >= b.n[0] || j >= b.n[1] || k >= b.n[2]) continue;
                for (int t : b.at[i + b.n[0] * (j + static_cast<size_t>(b.n[1]) * k)])
                    best = std::min(best, point_triangle(p, &m.positions[3 * m.triangles[3 * t]],
                                                         &m.positions[3 * m.triangles[3 * t + 1]],
                                                         &m.positions[3 * m.triangles[3 * t + 2]]));
            }
    return best;
}

// Points on the exact surface, about step apart: the sphere's by a
// spiral, the part's on a lattice of its faces and its hole's wall.
std::vector<std::array<double, 3>> surface_points(const std::string &solid, double step) {
    std::vector<std::array<double, 3>> out;
    if (solid == "sphere") {
        const int n = static_cast<int>(4 * PI / (step * step));
        const double golden = PI * (3.0 - std::sqrt(5.0));
        for (int i = 0; i < n; i++) {
            const double z = 1.0 - (2.0 * i + 1.0) / n, r = std::sqrt(1.0 - z * z);
            out.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
        }
    } else if (solid == "part") {
        const int n = static_cast<int>(1.6 / step);
        for (int axis = 0; axis < 3; axis++)
            for (double side : {-0.8, 0.8})
                for (int i = 0; i <= n; i++)
                    for (int j = 0; j <= n; j++) {
                        std::array<double, 3> p;
                        p[axis] = side;
                        p[(axis + 1) % 3] = -0.8 + 1.6 * i / n;
                        p[(axis + 2) % 3] = -0.8 + 1.6 * j / n;
                        if (axis == 2 && std::hypot(p[0], p[1]) < 0.4) continue;
                        out.push_back(p);
                    }
        const int around = static_cast<int>(2 * PI * 0.4 / step);
        for (int s = 0; s < around; s++)
            for (int i = 0; i <= n; i++) {
                const double angle = 2 * PI * s / around;
                out.push_back({0.4 * std::cos(angle), 0.4 * std::sin(angle), -0.8 + 1.6 * i / n});
            }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: korvatel_mesh_measure MESH.ply SOLID CELL\n");
        return 2;
    }
    Mesh m;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string why;
    if (!mesh_read_ply(bytes, &m, &why)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
        return 2;
    }
    const std::string solid = argv[2];
    const double cell = std::atof(argv[3]);
    const size_t triangles = m.triangles.size() / 3;
    size_t narrow = 0, tiny = 0;
    double volume = 0.0, vertex_max = 0.0, vertex_sum = 0.0, centre_max = 0.0, centre_sum = 0.0;
    for (size_t t = 0; t < m.triangles.size(); t += 3) {
        const double *a = &m.positions[3 * m.triangles[t]], *b = &m.positions[3 * m.triangles[t + 1]],
                     *c = &m.positions[3 * m.triangles[t + 2]];
        const double *v[3] = {a, b, c};
        double least = 180.0;
        for (int k = 0; k < 3; k++) {
            double u[3], w[3];
            for (int i = 0; i < 3; i++) {
                u[i] = v[(k + 1) % 3][i] - v[k][i];
                w[i] = v[(k + 2) % 3][i] - v[k][i];
            }
            const double cx = u[1] * w[2] - u[2] * w[1], cy = u[2] * w[0] - u[0] * w[2], cz = u[0] * w[1] - u[1] * w[0];
            least = std::min(least, std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot(u, w)) * 180.0 / PI);
            if (k == 0) tiny += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz) < 1e-6 * cell * cell;
        }
        narrow += least < 10.0;
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6.0;
        const double centre[3] = {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
        const double dc = surface_distance(solid, centre);
        centre_max = std::max(centre_max, dc);
        centre_sum += dc;
    }
    for (size_t v = 0; v < m.positions.size(); v += 3) {
        const double dv = surface_distance(solid, &m.positions[v]);
        vertex_max = std::max(vertex_max, dv);
        vertex_sum += dv;
    }
    const double exact = exact_volume(solid);
    std::printf("triangles=%zu vertices=%zu below10deg=%.2f%% tiny=%zu volume=%.6f volume_error=%.4f%%", triangles,
                m.positions.size() / 3, 100.0 * narrow / std::max<size_t>(triangles, 1), tiny, volume,
                100.0 * (volume - exact) / exact);
    if (solid == "sphere" || solid == "part")
        std::printf(" vertex_max=%.3g vertex_mean=%.3g centre_max=%.3g centre_mean=%.3g", vertex_max,
                    vertex_sum / (m.positions.size() / 3), centre_max, centre_sum / std::max<size_t>(triangles, 1));
    if (solid == "sphere" || solid == "part") {
        // From the surface to the mesh, at points a tenth of a cell apart
        // (at most 400,000 of them): with the vertices' and centres'
        // distances from the surface, the two-sided distance.
        const Buckets b = bucket(m, 4 * cell);
        const double area = solid == "sphere" ? 4 * PI : 6 * 1.6 * 1.6 + 2 * PI * 0.4 * 1.6;
        const double step = std::max(0.1 * cell, std::sqrt(area / 400000.0));
        double surface_max = 0.0;
        for (const std::array<double, 3> &p : surface_points(solid, step))
            surface_max = std::max(surface_max, nearest(m, b, p.data()));
        const double two_sided = std::max(surface_max, std::max(vertex_max, centre_max));
        std::printf(" surface_max=%.3g two_sided=%.3g two_sided_cells=%.3g", surface_max, two_sided, two_sided / cell);
    }
    if (solid == "part") {
        const Buckets b = bucket(m, 4 * cell);
        double edge_max = 0.0, edge_sum = 0.0, rim_max = 0.0;
        int edge_points = 0;
        for (int axis = 0; axis < 3; axis++)
            for (int k = 0; k < 4; k++)
                for (int s = 0; s <= 96; s++) {
                    double p[3];
                    p[axis] = -0.8 + s / 60.0;
                    p[(axis + 1) % 3] = k & 1 ? 0.8 : -0.8;
                    p[(axis + 2) % 3] = k & 2 ? 0.8 : -0.8;
                    const double d = nearest(m, b, p);
                    edge_max = std::max(edge_max, d);
                    edge_sum += d;
                    edge_points++;
                }
        const int around = static_cast<int>(2 * PI * 0.4 * 60.0);
        for (double z : {-0.8, 0.8})
            for (int s = 0; s < around; s++) {
                const double angle = 2 * PI * s / around, p[3] = {0.4 * std::cos(angle), 0.4 * std::sin(angle), z};
                rim_max = std::max(rim_max, nearest(m, b, p));
            }
        std::printf(" edge_max=%.3g edge_mean=%.3g rim_max=%.3g", edge_max, edge_sum / edge_points, rim_max);
    }
    const MeshCheck check = mesh_check(m);
    std::printf(" manifold=%s pieces=%zu\n", check.fault == MESH_SOUND ? "yes" : "no", mesh_pieces(m).size());
    return 0;
}
