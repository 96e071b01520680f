// What the mesh room's tests share: a welded mesh as the topology check
// reads it; a slab of a field sampled through its blocks as korvatel mesh
// samples it; and the unit ball with its bounds over a box, for proofs.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mesh/blocks.h"
#include "mesh/grid.h"
#include "mesh/mesh.h"
#include "mesh/slab.h"
#include "support/mesh_check.h"

inline TriMesh tri_mesh(const Mesh &m) {
    TriMesh t;
    for (double v : m.positions) t.positions.push_back(static_cast<float>(v));
    t.triangles.assign(m.triangles.begin(), m.triangles.end());
    return t;
}

// The samples of a slab's blocks, in memory of their own.
struct SampledSlab {
    SampleBlocks blocks;
    std::vector<float> values;
    int64_t evaluated = 0;  // points where f was evaluated
};

// Samples scale * f on the slab's planes through its blocks: every block,
// or those prover (when given) does not prove, classified on parallel.
inline void sample_slab(double (*f)(const double p[3]), double scale, const Slab &slab, const BoxProver *prover,
                        const ParallelFor &parallel, SampledSlab *out) {
    SampleBlocks &s = out->blocks;
    blocks_make(slab, &s);
    blocks_classify(&s, prover, parallel);
    out->values.assign(BLOCK_POINTS * s.stored.size(), 0.0f);
    s.values = out->values.data();
    for (size_t at = 0; at < s.stored.size(); at++) {
        int64_t b[3];
        blocks_coordinates(s, s.stored[at], b);
        const uint64_t mask = blocks_evaluated_mask(s, s.stored[at]);
        for (int k = 0; k < BLOCK_POINTS; k++) {
            const int64_t p[3] = {4 * b[0] + k % 4, 4 * b[1] + (k / 4) % 4, 4 * b[2] + k / 16};
            float &v = s.values[BLOCK_POINTS * at + static_cast<size_t>(k)];
            v = blocks_stand_in(blocks_state(s, b[0], b[1], b[2]));
            if (!((mask >> k) & 1) || p[slab.axis] < slab.first || p[slab.axis] > slab.end) continue;
            double q[3];
            grid_position(slab.g, grid_index(slab.g, p[0], p[1], p[2]), q);
            v = mesh_sample(scale * f(q));
            out->evaluated++;
        }
    }
}

// The range of |p|^2 over a box, on its first axes only.
inline void squares(const double lo[3], const double hi[3], int axes, double *least, double *most) {
    *least = 0.0;
    *most = 0.0;
    for (int a = 0; a < axes; a++) {
        const double near = lo[a] > 0 ? lo[a] : hi[a] < 0 ? -hi[a] : 0.0;
        const double far = std::max(std::fabs(lo[a]), std::fabs(hi[a]));
        *least += near * near;
        *most += far * far;
    }
}

// Bounds of the fields over a box, widened far beyond their rounding.
constexpr double SLACK = 1e-9;

inline double unit_ball(const double p[3]) { return 1.0 - p[0] * p[0] - p[1] * p[1] - p[2] * p[2]; }
inline void unit_ball_range(const double lo[3], const double hi[3], double *f_lo, double *f_hi) {
    double least, most;
    squares(lo, hi, 3, &least, &most);
    *f_lo = 1.0 - most - SLACK;
    *f_hi = 1.0 - least + SLACK;
}
