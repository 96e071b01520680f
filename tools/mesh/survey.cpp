// The survey of a slab's samples, block by stored block.
#include "mesh/survey.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A float whose value says how f changes: finite, and normal or 0.
bool measurable(float v) {
    const float a = std::fabs(v);
    return a == 0.0f || (a >= std::numeric_limits<float>::min() && a <= std::numeric_limits<float>::max());
}

inline int local(int u, int v, int w) { return blocks_box_index(u, v, w); }

// The points of proven block c within the planes the slab owns: all inside
// or all outside, none on the boundary.
int64_t proven_inside_points(const SampleBlocks &s, const Slab &slab, const int64_t c[3]) {
    if (blocks_state(s, c[0], c[1], c[2]) != BLOCK_INSIDE) return 0;
    int64_t lo[3], hi[3], n = 1;
    slab_point_range(slab, lo, hi);
    hi[slab.axis] = slab_owned_end(slab);
    for (int a = 0; a < 3; a++)
        n *= std::max<int64_t>(0, std::min(hi[a], BLOCK_SIDE * c[a] + BLOCK_SIDE - 1) -
                                      std::max(lo[a], BLOCK_SIDE * c[a]) + 1);
    return n;
}

// Which points of block c's box (point (u, v, w) at u + 5 (v + 5 w)) are
// evaluated: those of this block and of the blocks after it.
void evaluated_points(const SampleBlocks &s, const int64_t c[3], uint8_t known[125]) {
    uint64_t mask[8];
    for (int d = 0; d < 8; d++) {
        const int64_t n[3] = {c[0] + (d & 1), c[1] + ((d >> 1) & 1), c[2] + (d >> 2)};
        mask[d] = 0;
        if (n[0] >= s.blocks[0] || n[1] >= s.blocks[1] || n[2] >= s.blocks[2]) continue;
        const int32_t slot = blocks_slot(s, n[0], n[1], n[2]);
        if (slot >= 0) mask[d] = s.evaluated[static_cast<size_t>(slot)];
    }
    for (int w = 0; w <= BLOCK_SIDE; w++)
        for (int v = 0; v <= BLOCK_SIDE; v++) {
            const int d = 2 * (v == BLOCK_SIDE) + 4 * (w == BLOCK_SIDE);
            const int shift = BLOCK_SIDE * (v % BLOCK_SIDE + BLOCK_SIDE * (w % BLOCK_SIDE));
            const uint64_t row = mask[d] >> shift, next = mask[d + 1] >> shift;
            uint8_t *k = known + 5 * (v + 5 * w);
            for (int u = 0; u < BLOCK_SIDE; u++) k[u] = (row >> u) & 1;
            k[BLOCK_SIDE] = next & 1;
        }
}

// A gathered box's samples, their sides and which are evaluated, and the
// slab's points lo .. hi: what the survey of its block's points reads.
struct SurveyBox {
    float value[125];
    uint8_t in[125], known[125];
    int64_t lo[3], hi[3];
};
// The step from a box's point to the next along each axis.
constexpr int STRIDE[3] = {1, 5, 25};

// Whether the inside point p (at box place `at`, place[a] along axis a)
// has an outside neighbour along axis a on either side, and on both (a
// neighbour beyond the slab's points is not known).
void outside_neighbours(const SampleBlocks &s, const SurveyBox &box, const int64_t p[3], int at, const int place[3],
                        int a, int *either, int *both) {
    const int after = p[a] != box.hi[a] && !box.in[at + STRIDE[a]];
    int before = 0;
    if (p[a] > box.lo[a]) {
        if (place[a] > 0) {
            before = !box.in[at - STRIDE[a]];
        } else {
            int64_t q[3] = {p[0], p[1], p[2]};
            q[a]--;
            before = !(blocks_sample(s, q[0], q[1], q[2]) > 0.0f);
        }
    }
    *either |= after | before;
    *both |= after & before;
}

}  // namespace

void survey_add(SampleSurvey *total, const SampleSurvey &part) {
    total->slope = std::max(total->slope, part.slope);
    total->inside += part.inside;
    total->boundary += part.boundary;
    total->thin += part.thin;
}

SampleSurvey survey_stored_block(const SampleBlocks &s, const Slab &own, int64_t i) {
    SampleSurvey out;
    const Slab &slab = own;
    const MeshGrid &g = slab.g;
    int64_t c[3];
    blocks_coordinates(s, s.stored[static_cast<size_t>(i)], c);
    // A proven block stored for its neighbours' sake.
    if (s.evaluated[static_cast<size_t>(i)] == 0) {
        out.inside = proven_inside_points(s, slab, c);
        return out;
    }
    SurveyBox box;
    blocks_gather(s, c[0], c[1], c[2], box.value);
    evaluated_points(s, c, box.known);
    for (int at = 0; at < 125; at++) box.in[at] = box.value[at] > 0.0f;
    // The block's points within the slab, per axis, and those it counts.
    const int64_t *lo = box.lo, *hi = box.hi;
    slab_point_range(slab, box.lo, box.hi);
    int from[3], to[3];  // from .. to - 1 of u, v, w
    for (int a = 0; a < 3; a++) {
        from[a] = static_cast<int>(std::max<int64_t>(0, lo[a] - BLOCK_SIDE * c[a]));
        to[a] = static_cast<int>(std::min<int64_t>(BLOCK_SIDE, hi[a] - BLOCK_SIDE * c[a] + 1));
    }
    const int x = slab.axis;
    const int64_t owned = slab_owned_end(slab);
    double slope = 0.0;
    for (int w = from[2]; w < to[2]; w++)
        for (int v = from[1]; v < to[1]; v++)
            for (int u = from[0]; u < to[0]; u++) {
                const int64_t p[3] = {BLOCK_SIDE * c[0] + u, BLOCK_SIDE * c[1] + v, BLOCK_SIDE * c[2] + w};
                const int at = local(u, v, w), place[3] = {u, v, w};
                const int inside = box.in[at], counted = p[x] <= owned;
                out.inside += inside && counted;
                if (!box.known[at]) continue;
                const float value = box.value[at];
                const bool usable = measurable(value);
                int boundary = 0, thin = 0;
                for (int a = 0; a < 3; a++) {
                    const int next = at + STRIDE[a];
                    if (usable && p[a] != hi[a] && box.known[next] && measurable(box.value[next]))
                        slope = std::max(slope, static_cast<double>(std::fabs(box.value[next] - value)) / g.h[a]);
                    if (inside && counted) outside_neighbours(s, box, p, at, place, a, &boundary, &thin);
                }
                out.boundary += boundary;
                out.thin += thin;
            }
    out.slope = slope;
    return out;
}

int64_t inside_unstored(const SampleBlocks &s, const Slab &own) {
    const Slab &slab = own;
    const MeshGrid &g = slab.g;
    int64_t lo[3], hi[3];
    slab_point_range(slab, lo, hi);
    hi[slab.axis] = slab_owned_end(slab);
    // The points blocks first .. end - 1 own within lo .. hi, per axis.
    auto points = [&](const int64_t first[3], const int64_t end[3]) {
        int64_t n = 1;
        for (int a = 0; a < 3; a++) {
            const int64_t from = std::max(BLOCK_SIDE * first[a], lo[a]);
            const int64_t to = std::min(std::min(BLOCK_SIDE * end[a] - 1, static_cast<int64_t>(g.n[a])), hi[a]);
            n *= std::max<int64_t>(0, to - from + 1);
        }
        return n;
    };
    int64_t inside = 0;
    for (int64_t bc = 0; bc < s.bricks[2]; bc++)
        for (int64_t bb = 0; bb < s.bricks[1]; bb++)
            for (int64_t ba = 0; ba < s.bricks[0]; ba++) {
                const int32_t e = s.brick[static_cast<size_t>(ba + s.bricks[0] * (bb + s.bricks[1] * bc))];
                const int64_t first[3] = {ba * BRICK_SIDE, bb * BRICK_SIDE, bc * BRICK_SIDE};
                if (e < 0) {
                    if (-1 - e != BLOCK_INSIDE) continue;
                    const int64_t end[3] = {first[0] + BRICK_SIDE, first[1] + BRICK_SIDE, first[2] + BRICK_SIDE};
                    inside += points(first, end);
                    continue;
                }
                const BrickTable &t = s.tables[static_cast<size_t>(e)];
                for (int k = 0; k < BRICK_BLOCKS; k++) {
                    if (t.state[k] != BLOCK_INSIDE || t.slot[k] >= 0) continue;
                    const int64_t b[3] = {first[0] + k % BRICK_SIDE, first[1] + (k / BRICK_SIDE) % BRICK_SIDE,
                                          first[2] + k / (BRICK_SIDE * BRICK_SIDE)};
                    const int64_t end[3] = {b[0] + 1, b[1] + 1, b[2] + 1};
                    inside += points(b, end);
                }
            }
    return inside;
}
