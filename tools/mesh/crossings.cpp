// The crossed grid edges, block row by block row.
#include "mesh/crossings.h"

namespace {

// Counts the crossings of each grid row of the block row into row_count, or
// with row_first writes them into keys from there.
void crossings_of_block_row(const SampleBlocks &s, int64_t row, const int64_t *row_first, int64_t *row_count,
                            EdgeKey *keys) {
    // A block row with no SAMPLED block has no crossings, since a proven box holds one sign; its
    // grid rows keep the zero counts set by find_crossings.
    if (s.row_first[static_cast<size_t>(row)] == s.row_first[static_cast<size_t>(row + 1)]) return;
    const MeshGrid &g = s.slab.g;
    // Each gathered box has 5 points on a side, so the upper end of an edge leaving the block is
    // read from the same box, at index 4.
    const BlockRowBoxes r(s, row);
    int64_t lo[3], hi[3];
    slab_point_range(s.slab, lo, hi);
    for (int kk = 0; kk < BLOCK_SIDE; kk++) {
        const int64_t k = BLOCK_SIDE * r.c + kk;
        if (k > hi[2]) break;
        if (k < lo[2]) continue;
        for (int jj = 0; jj < BLOCK_SIDE; jj++) {
            const int64_t j = BLOCK_SIDE * r.b + jj;
            if (j > hi[1]) break;
            if (j < lo[1]) continue;
            const int64_t grid_row = j + (g.n[1] + 1) * k;
            int64_t at = row_first ? row_first[grid_row] : 0, count = 0;
            for (int64_t block = r.first; block < r.end; block++) {
                const float *box = r.box(block);
                const int64_t a = r.a(s, block);
                for (int u = 0; u < BLOCK_SIDE; u++) {
                    const int64_t i = BLOCK_SIDE * a + u;
                    if (i > hi[0]) break;
                    if (i < lo[0]) continue;
                    const int in = box[blocks_box_index(u, jj, kk)] > 0.0f;
                    for (int d = 0; d < EDGE_DIRECTIONS; d++) {
                        const int *e = EDGE_DIRECTION[d];
                        // Points beyond the grid read as -inf in the box, so without this test an
                        // inside point on the last plane would give an edge that does not exist.
                        if (i + e[0] > hi[0] || j + e[1] > hi[1] || k + e[2] > hi[2]) continue;
                        if ((box[blocks_box_index(u + e[0], jj + e[1], kk + e[2])] > 0.0f) == in) continue;
                        // Blocks, u and d all increase here, so a grid row's keys come out sorted.
                        if (row_first)
                            keys[at++] = static_cast<EdgeKey>(grid_index(g, i, j, k)) * EDGE_DIRECTIONS +
                                         static_cast<EdgeKey>(d);
                        count++;
                    }
                }
            }
            if (!row_first) row_count[grid_row] = count;
        }
    }
}

}  // namespace

void find_crossings(const SampleBlocks &s, const ParallelFor &parallel, Crossings *out) {
    const MeshGrid &g = s.slab.g;
    const int64_t rows = static_cast<int64_t>(g.n[1] + 1) * (g.n[2] + 1);
    const int64_t block_rows = s.blocks[1] * s.blocks[2];
    std::vector<int64_t> &first = out->row_first;
    first.assign(static_cast<size_t>(rows + 1), 0);
    // Row r's count goes to first[r + 1], so that the running sum turns counts into starts in
    // place: counts 2, 0, 3 are held as 0, 2, 0, 3 and become 0, 2, 2, 5.
    parallel(block_rows, [&](int64_t r, int) { crossings_of_block_row(s, r, nullptr, first.data() + 1, nullptr); });
    for (int64_t r = 0; r < rows; r++) first[static_cast<size_t>(r + 1)] += first[static_cast<size_t>(r)];
    out->keys.assign(static_cast<size_t>(first[static_cast<size_t>(rows)]), 0);
    if (out->keys.empty()) return;
    // This pass must find the same edges as the counting one, because each row writes into exactly
    // the range its count reserved.
    parallel(block_rows,
             [&](int64_t r, int) { crossings_of_block_row(s, r, first.data(), nullptr, out->keys.data()); });
}

void vertex_chunks(const Slab &s, const std::vector<EdgeKey> &keys, int64_t per_chunk, std::vector<int64_t> *order,
                   std::vector<int64_t> *starts) {
    // Group 2 (plane - first) holds the edges within a plane, the next one
    // those that leave it for the next plane.
    const int64_t groups = 2 * (s.end - s.first + 1);
    std::vector<int64_t> group(keys.size()), count(static_cast<size_t>(groups) + 1, 0);
    for (size_t e = 0; e < keys.size(); e++) {
        int64_t lower[3];
        grid_coordinates(s.g, static_cast<int64_t>(keys[e] / EDGE_DIRECTIONS), lower);
        // With first at 10, an edge within plane 12 goes to group 4, one from plane 12 to 13 to
        // group 5.
        group[e] = 2 * (lower[s.axis] - s.first) + EDGE_DIRECTION[keys[e] % EDGE_DIRECTIONS][s.axis];
        count[static_cast<size_t>(group[e]) + 1]++;
    }
    for (int64_t k = 0; k < groups; k++) count[k + 1] += count[k];
    order->assign(keys.size(), 0);
    // A copy advances as places are filled, since count still bounds the groups below. Going
    // through keys in order keeps that order within each group.
    std::vector<int64_t> next(count.begin(), count.end() - 1);
    for (size_t e = 0; e < keys.size(); e++) (*order)[next[group[e]]++] = static_cast<int64_t>(e);
    starts->clear();
    // No chunk spans two groups, and an empty group adds none. A group of 5 starting at 0, with
    // per_chunk 2, gives starts 0, 2 and 4. per_chunk must be positive for the loop to advance.
    for (int64_t k = 0; k < groups; k++)
        for (int64_t at = count[k]; at < count[k + 1]; at += per_chunk) starts->push_back(at);
    starts->push_back(static_cast<int64_t>(keys.size()));
}
