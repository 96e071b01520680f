// A one-off measurement, not part of the build: korvatel's marching
// tetrahedra with box caps against OpenVDB's volume-to-mesh on the same
// sampled grids, for watertightness, orientation, triangle shape and time.
// Build and run from the repository root (needs libopenvdb-dev):
//   g++ -O2 -std=c++17 -Itools bench/compare/mesh_compare.cpp tools/mesh/*.cpp tools/mesh/tetra/*.cpp \
//       -lopenvdb -ltbb -o /tmp/mesh_compare && /tmp/mesh_compare
#include <openvdb/openvdb.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "mesh/grid.h"
#include "mesh/slab.h"
#include "mesh/tetra/tetra.h"
#include "mesh/weld.h"

namespace {

// Compares two ways of meshing the same sampled field. For each case main samples the function
// once, in the slab's order, and hands the same floats to korvatel's steps (find_crossings,
// build_tile_mesh, weld_tiles) and to OpenVDB's volumeToMesh. Both results end up as flat lists of
// positions and vertex indices, which measure examines and report prints as one row. The fields
// are positive inside, so values are negated for OpenVDB and its faces turned round. The times
// leave out sampling and measuring.
struct Case {
    const char *name;
    double lo[3], hi[3];
    int resolution;
    double (*f)(double, double, double);
};

double sphere(double x, double y, double z) { return 1.0 - x * x - y * y - z * z; }
// This is 0.3^2 - (r - 0.7)^2 - z^2 multiplied out, with r the distance from the z axis: a tube of
// radius 0.3 around a circle of radius 0.7.
double torus(double x, double y, double z) {
    return 0.09 - x * x - y * y - z * z - 0.49 + 1.4 * std::sqrt(x * x + y * y);
}
// The field does not depend on z, so the surface runs out through both ends of the box and only
// caps there can close the mesh.
double cylinder(double x, double y, double) { return 0.25 - x * x - y * y; }
// Two spheres touching tangentially: a configuration that is ambiguous on
// the grid.
double pair(double x, double y, double z) {
    // At the origin both terms are 0.25 - 0.25 = 0, the one point the spheres share. With positive
    // inside, the larger value is the union.
    double a = 0.25 - (x - 0.5) * (x - 0.5) - y * y - z * z, b = 0.25 - (x + 0.5) * (x + 0.5) - y * y - z * z;
    return std::max(a, b);
}

// A high-frequency field, a few cells per feature: ambiguous cell
// configurations everywhere.
double noise(double x, double y, double z) {
    return std::sin(9.1 * x + 2 * std::sin(5.3 * y)) * std::cos(8.7 * y + 1.3 * z) + std::sin(9.9 * z + 1.7 * x) * 0.7;
}

// A closed mesh with consistent orientation and one fan per vertex has zero in all three fault
// counts. min_angle starts at 180, which is also what an empty mesh reports.
struct Quality {
    long triangles = 0, bad_edges = 0, same_direction = 0, bad_vertices = 0;
    double volume = 0, below_10_degrees = 0, min_angle = 180;
};

Quality measure(const std::vector<double> &p, const std::vector<int> &t) {
    Quality q;
    q.triangles = static_cast<long>(t.size() / 3);
    std::map<std::pair<int, int>, int> directed;
    long small = 0;
    for (size_t i = 0; i < t.size(); i += 3) {
        const double *a = &p[3 * t[i]], *b = &p[3 * t[i + 1]], *c = &p[3 * t[i + 2]];
        // Counts each edge by direction. Neighbours with the same orientation run along their
        // shared edge in opposite directions, so each direction should occur once.
        for (int k = 0; k < 3; k++) directed[{t[i + k], t[i + (k + 1) % 3]}]++;
        // The signed volume of the tetrahedron from the origin to the triangle. Over a closed mesh
        // the sum is the enclosed volume, positive when faces point outward; the unit sphere
        // should come near 4.18879.
        q.volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                     a[2] * (b[0] * c[1] - b[1] * c[0])) /
                    6.0;
        const double *v[3] = {a, b, c};
        double smallest = 180;
        for (int k = 0; k < 3; k++) {
            double e1[3], e2[3], d = 0, l1 = 0, l2 = 0;
            for (int j = 0; j < 3; j++) {
                e1[j] = v[(k + 1) % 3][j] - v[k][j];
                e2[j] = v[(k + 2) % 3][j] - v[k][j];
                d += e1[j] * e2[j];
                l1 += e1[j] * e1[j];
                l2 += e2[j] * e2[j];
            }
            // Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp. An
            // edge of length zero counts as angle 0, so collapsed triangles show up in the angle
            // figures.
            double angle = l1 > 0 && l2 > 0
                               ? std::acos(std::max(-1.0, std::min(1.0, d / std::sqrt(l1 * l2)))) * 57.29577951
                               : 0;
            smallest = std::min(smallest, angle);
        }
        q.min_angle = std::min(q.min_angle, smallest);
        small += smallest < 10.0;
    }
    // The lower bound of 1 keeps an empty mesh from dividing by zero.
    q.below_10_degrees = 100.0 * small / std::max<long>(1, q.triangles);
    // A vertex is manifold when its triangles form one fan: the edges
    // opposite it chain into a single cycle.
    std::map<int, std::map<int, int>> link;  // vertex -> next around it
    std::map<int, int> fans;
    // Triangle (5, 7, 9) stores link[5][7] = 9, link[7][9] = 5 and link[9][5] = 7: around each
    // corner, the step from one neighbour to the next.
    for (size_t i = 0; i < t.size(); i += 3)
        for (int k = 0; k < 3; k++) link[t[i + k]][t[i + (k + 1) % 3]] = t[i + (k + 2) % 3];
    for (const auto &[v, next] : link) {
        std::map<int, int> seen;
        int cycles = 0;
        for (const auto &[start, unused] : next) {
            if (seen.count(start)) continue;
            cycles++;
            // Follows the neighbours until one repeats. Two cones that meet only at their tips
            // leave a second, unseen loop there, so cycles becomes 2 and the vertex is counted as
            // bad.
            for (int u = start; !seen.count(u);) {
                seen[u] = 1;
                auto it = next.find(u);
                // No triangle leads on from this neighbour, as at the rim of a hole, so the walk
                // ends.
                if (it == next.end()) break;
                u = it->second;
            }
        }
        if (cycles != 1) q.bad_vertices++;
    }
    for (const auto &[e, n] : directed) {
        auto r = directed.find({e.second, e.first});
        int back = r == directed.end() ? 0 : r->second;
        // Judges an undirected edge once, from its lower end first or from whichever direction
        // exists. A sound edge gives 1 + 1 = 2, a hole's rim 1 + 0 and four triangles on one edge
        // 2 + 2. Two triangles running the same way also give 2, which is why the next test is
        // needed.
        if ((e.first < e.second || back == 0) && n + back != 2) q.bad_edges++;
        if (n > 1) q.same_direction++;
    }
    return q;
}

void report(const char *method, const Case &c, const Quality &q, double ms) {
    std::printf(
        "%-9s %-9s r=%-4d %8ld tris %5ld bad edges %5ld same-dir %5ld bad verts  vol %.5f  min angle %5.2f  <10deg %5.1f%%  %7.1f ms\n",
        c.name, method, c.resolution, q.triangles, q.bad_edges, q.same_direction, q.bad_vertices, q.volume, q.min_angle,
        q.below_10_degrees, ms);
}

}  // namespace

int main() {
    openvdb::initialize();
    const Case cases[] = {
        {"sphere", {-1.2, -1.2, -1.2}, {1.2, 1.2, 1.2}, 128, sphere},
        {"torus", {-1.1, -1.1, -0.4}, {1.1, 1.1, 0.4}, 96, torus},
        {"cylinder", {-0.6, -0.6, -1}, {0.6, 0.6, 1}, 64, cylinder},
        {"pair", {-1.1, -0.6, -0.6}, {1.1, 0.6, 0.6}, 45, pair},
        {"noise", {-1, -1, -1}, {1, 1, 1}, 40, noise},
        {"noise", {-1, -1, -1}, {1, 1, 1}, 24, noise},
    };
    for (const Case &c : cases) {
        MeshGrid g = grid_make(c.lo, c.hi, c.resolution);
        // The whole grid as the single slab, in the slab's order of samples.
        const Slab slab = slab_make(g, 1, 1);
        std::vector<float> values(static_cast<size_t>(grid_points(g)));
        for (int64_t i = 0; i < grid_points(g); i++) {
            double p[3];
            grid_position(g, slab_grid_index(slab, i), p);
            values[static_cast<size_t>(i)] = static_cast<float>(c.f(p[0], p[1], p[2]));
        }
        // Marching tetrahedra, vertices by linear interpolation only, to
        // compare like with like.
        auto t0 = std::chrono::steady_clock::now();
        std::vector<EdgeKey> keys;
        find_crossings(slab, values.data(), &keys);
        std::vector<double> crossing(3 * keys.size());
        for (size_t e = 0; e < keys.size(); e++) {
            int64_t a, b;
            edge_ends(g, keys[e], &a, &b);
            double pa[3], pb[3];
            grid_position(g, a, pa);
            grid_position(g, b, pb);
            // edge_ends gives indices into the whole grid, while values is in slab order, so both
            // need converting.
            const float va = values[slab_local_of_index(slab, a)], vb = values[slab_local_of_index(slab, b)];
            // The zero of the straight line between the two samples: va = 0.3 and vb = -0.1 give t
            // = 0.3 / 0.4 = 0.75.
            double t = va / (va - vb);
            // A sample of exactly 0 would put the crossings of all edges meeting there on one spot
            // and make triangles of no area; the clamp keeps each vertex at least 1% of the edge
            // from its ends.
            t = std::min(0.99, std::max(0.01, t));
            for (int k = 0; k < 3; k++) crossing[3 * e + k] = pa[k] + t * (pb[k] - pa[k]);
        }
        TileMesh tile;
        build_tile_mesh(slab, values.data(), keys, crossing.data(), &tile);
        Mesh mesh;
        WeldFault fault;
        weld_tiles({&tile}, &mesh, nullptr, &fault);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        report("tetra", c, measure(mesh.positions, mesh.triangles), ms);

        // OpenVDB: a dense grid of -f (negative inside), whose background
        // is outside, so the mesh closes at the box.
        t0 = std::chrono::steady_clock::now();
        openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(1.0f);
        auto acc = grid->getAccessor();
        // n counts cells, so each axis has n + 1 samples and the bounds are inclusive.
        for (int k = 0; k <= g.n[2]; k++)
            for (int j = 0; j <= g.n[1]; j++)
                for (int i = 0; i <= g.n[0]; i++) {
                    const int64_t at[3] = {i, j, k};
                    acc.setValue(openvdb::Coord(i, j, k), -values[static_cast<size_t>(slab_local(slab, at))]);
                }
        grid->setGridClass(openvdb::GRID_LEVEL_SET);
        std::vector<openvdb::Vec3s> points;
        std::vector<openvdb::Vec3I> tris;
        std::vector<openvdb::Vec4I> quads;
        // The last two arguments are the isovalue and the adaptivity; adaptivity 0 merges no
        // faces, so the triangle count is that of the full grid.
        openvdb::tools::volumeToMesh(*grid, points, tris, quads, 0.0, 0.0);
        // The grid keeps its default transform of unit voxels, so points come back in index
        // coordinates and are scaled into the box by lo and h.
        std::vector<double> p;
        std::vector<int> t;
        for (const auto &v : points)
            for (int k = 0; k < 3; k++) p.push_back(g.lo[k] + v[k] * g.h[k]);
        // Swapping the last two corners reverses the winding, so the volume gets the same sign as
        // on the tetrahedra side.
        for (const auto &f : tris) t.insert(t.end(), {(int)f[0], (int)f[2], (int)f[1]});
        // A quad 0 1 2 3 becomes 0 2 1 and 0 3 2: both reversed, and the diagonal is run once each
        // way, as measure expects.
        for (const auto &f : quads)
            t.insert(t.end(), {(int)f[0], (int)f[2], (int)f[1], (int)f[0], (int)f[3], (int)f[2]});
        // Includes filling the OpenVDB grid and converting its output, not just volumeToMesh.
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        report("openvdb", c, measure(p, t), ms);
    }
}
