// Finding the crossed edges and the surface cells of each stored block
// from its box of samples: a count, the numbers' prefix sums, then the
// edges' keys.
#include "mesh/dual/dual_edges.h"

#include <algorithm>

#include "mesh/dual/dual_cell.h"

namespace {

// Stored blocks per run of the work on threads.
constexpr int64_t BLOCKS_PER_RUN = 256;

// What a block's box says: its crossed edges and its surface cells.
void index_block(const SampleBlocks &s, int64_t slot, DualBlockIndex *out) {
    const Slab &h = s.slab;
    const MeshGrid &g = h.g;
    int64_t b[3];
    blocks_coordinates(s, s.stored[static_cast<size_t>(slot)], b);
    float box[125];
    // The box is 5 samples a side, not 4: the block's own points and the next layer up each axis,
    // so that edges and cells starting at its last points find their far corners here.
    blocks_gather(s, b[0], b[1], b[2], box);
    *out = DualBlockIndex{};
    for (int w = 0; w < BLOCK_SIDE; w++)
        for (int v = 0; v < BLOCK_SIDE; v++)
            for (int u = 0; u < BLOCK_SIDE; u++) {
                const int64_t p[3] = {BLOCK_SIDE * b[0] + u, BLOCK_SIDE * b[1] + v, BLOCK_SIDE * b[2] + w};
                // A block may reach past the grid: with n = 5 the points run 0 to 5, so places 2
                // and 3 of the second block are skipped.
                if (p[0] > g.n[0] || p[1] > g.n[1] || p[2] > g.n[2]) continue;
                if (p[h.axis] < h.first || p[h.axis] > h.end) continue;
                const int bit = u + BLOCK_SIDE * (v + BLOCK_SIDE * w);
                const int at[3] = {u, v, w};
                // Strictly above zero, so a sample of exactly 0 or NaN is outside; dual_cell_signs
                // uses the same test, which keeps crossed edges and cell corners in agreement.
                const int in = box[blocks_box_index(u, v, w)] > 0.0f;
                for (int a = 0; a < 3; a++) {
                    if (p[a] + 1 > g.n[a] || (a == h.axis && p[a] + 1 > h.end)) continue;
                    int q[3] = {at[0], at[1], at[2]};
                    q[a]++;
                    if ((box[blocks_box_index(q[0], q[1], q[2])] > 0.0f) != in) out->edges[a] |= uint64_t{1} << bit;
                }
                // A point on the grid's last plane, or on the slab's last held one, may still own
                // edges lying in that plane, but no cell starts there.
                if (p[0] == g.n[0] || p[1] == g.n[1] || p[2] == g.n[2] || p[h.axis] + 1 > h.end) continue;
                float corner[8];
                for (int k = 0; k < 8; k++)
                    corner[k] = box[blocks_box_index(u + (k & 1), v + (k >> 1 & 1), w + (k >> 2 & 1))];
                uint8_t inside, joined;
                dual_cell_signs(corner, p, g.n, &inside, &joined);
                // Cells wholly outside or wholly inside hold no surface. Past this line there is
                // at least one piece, so extra below cannot be negative.
                if (inside == 0 || inside == 255) continue;
                CubePieces pieces;
                cube_pieces(inside, joined, &pieces);
                out->cells |= uint64_t{1} << bit;
                // 0 to 3, split over the two planes: 3 pieces give extra 2, the high bit alone.
                const int extra = pieces.count - 1;
                out->extra[0] |= static_cast<uint64_t>(extra & 1) << bit;
                out->extra[1] |= static_cast<uint64_t>(extra >> 1 & 1) << bit;
            }
}

int64_t edge_count(const DualBlockIndex &b) {
    return std::popcount(b.edges[0]) + std::popcount(b.edges[1]) + std::popcount(b.edges[2]);
}

// One for each surface cell plus its extras by weight: cells of 1, 2 and 4 pieces give 3 + 2 + 2 *
// 1 = 7.
int64_t piece_count(const DualBlockIndex &b) {
    return std::popcount(b.cells) + std::popcount(b.extra[0]) + 2 * std::popcount(b.extra[1]);
}

// Fills the block's own stretch of keys from edge_first on, by axis and then by rising bit.
// dual_edge_at counts bits in this same order, so the two must change together.
void write_keys(const SampleBlocks &s, int64_t slot, const DualBlockIndex &b, EdgeKey *keys) {
    int64_t c[3];
    blocks_coordinates(s, s.stored[static_cast<size_t>(slot)], c);
    int64_t at = b.edge_first;
    for (int a = 0; a < 3; a++)
        for (uint64_t bits = b.edges[a]; bits; bits &= bits - 1) {
            // The lowest set bit, undone into its point: bit 27 is u = 3, v = 2, w = 1.
            const int bit = std::countr_zero(bits);
            const int64_t p[3] = {BLOCK_SIDE * c[0] + bit % BLOCK_SIDE,
                                  BLOCK_SIDE * c[1] + bit / BLOCK_SIDE % BLOCK_SIDE,
                                  BLOCK_SIDE * c[2] + bit / (BLOCK_SIDE * BLOCK_SIDE)};
            keys[at++] = static_cast<EdgeKey>(grid_index(s.slab.g, p[0], p[1], p[2])) * EDGE_DIRECTIONS +
                         static_cast<EdgeKey>(a);
        }
}

}  // namespace

void dual_cell_signs(const float corner[8], const int64_t c[3], const int32_t n[3], uint8_t *inside, uint8_t *joined) {
    *inside = 0;
    *joined = 0;
    for (int k = 0; k < 8; k++)
        if (corner[k] > 0.0f) *inside |= static_cast<uint8_t>(1 << k);
    const int ambiguous = cube_ambiguous_faces(*inside);
    for (int f = 0; f < CUBE_FACES; f++) {
        if (!(ambiguous >> f & 1)) continue;
        const int a = f / 2;
        const int64_t plane = c[a] + f % 2;
        // Faces on the box's boundary or outside it keep their inside corners apart, whatever the
        // samples say.
        if (plane <= 0 || plane >= n[a]) continue;
        int corners[4], beyond = 0;
        cube_face_corners(f, corners);
        // The two outside values multiply to a positive number, so the products compare directly:
        // inside 2 and 3 against outside -1 and -4 is 6 > 4, joined. A tie stays apart. Doubles
        // hold the product of any two finite floats without overflow.
        double in = 1.0, out = 1.0;
        for (int k = 0; k < 4; k++) {
            for (int b = 0; b < 3; b++) {
                const int64_t p = c[b] + (corners[k] >> b & 1);
                beyond |= p < 0 || p > n[b];
            }
            const double v = corner[corners[k]];
            if (v > 0.0)
                in *= v;
            else
                out *= v;
        }
        if (!beyond && in > out) *joined |= static_cast<uint8_t>(1 << f);
    }
}

void dual_find_edges(const SampleBlocks &held, const ParallelFor &parallel, DualEdges *out) {
    const int64_t stored = static_cast<int64_t>(held.stored.size());
    out->blocks.assign(static_cast<size_t>(stored), DualBlockIndex{});
    // Rounded up, so 600 blocks make 3 runs, the last of 88.
    const int64_t runs = (stored + BLOCKS_PER_RUN - 1) / BLOCKS_PER_RUN;
    parallel(runs, [&](int64_t r, int) {
        for (int64_t k = r * BLOCKS_PER_RUN; k < std::min(stored, (r + 1) * BLOCKS_PER_RUN); k++)
            index_block(held, k, &out->blocks[static_cast<size_t>(k)]);
    });
    int64_t edges = 0, pieces = 0;
    // Runs serially between the two parallel passes: a block's first numbers depend on the counts
    // of all blocks before it, and write_keys needs edge_first set.
    for (DualBlockIndex &b : out->blocks) {
        b.edge_first = edges;
        b.piece_first = pieces;
        edges += edge_count(b);
        pieces += piece_count(b);
    }
    out->pieces = pieces;
    // Sized in full before the threads start, since they write through a plain pointer, each block
    // to its own range.
    out->keys.assign(static_cast<size_t>(edges), 0);
    parallel(runs, [&](int64_t r, int) {
        for (int64_t k = r * BLOCKS_PER_RUN; k < std::min(stored, (r + 1) * BLOCKS_PER_RUN); k++)
            write_keys(held, k, out->blocks[static_cast<size_t>(k)], out->keys.data());
    });
}
