// The crossed axis edges and the surface cells of a tile's held samples,
// found block by block and numbered by position: each stored block (by
// its slot, blocks.h) holds a mask of the edges whose lower end it owns
// that the surface crosses and of the cells whose lower corner it owns
// that the surface passes through, and the number of its first of each,
// so that an edge or a cell is found by its block, its bit and a count of
// the bits before it, never by a search. Edges are numbered block after
// block, then by axis, then by point; pieces of surface (a cell may hold
// up to four) block after block, then by cell, then by piece.
#pragma once
#include <bit>
#include <cstdint>
#include <vector>

#include "mesh/blocks.h"
#include "mesh/grid.h"

struct DualBlockIndex {
    int64_t edge_first;   // the number of its first crossed edge
    int64_t piece_first;  // of its first piece of surface
    uint64_t edges[3];    // bit u + 4 v + 16 w: the edge from its point (u, v, w) along axis a is crossed
    uint64_t cells;       // bit u + 4 v + 16 w: its cell there lies in the box and holds surface
    uint64_t extra[2];    // per such cell, its pieces beyond the first in two bit planes (low, high)
};

struct DualEdges {
    std::vector<EdgeKey> keys;           // the crossed edges by number
    std::vector<DualBlockIndex> blocks;  // per stored block
    int64_t pieces = 0;                  // of surface in the cells
};

// The crossed axis edges with both ends among the held samples and the
// cells with both their sample planes held (on threads, in fixed runs).
void dual_find_edges(const SampleBlocks &held, const ParallelFor &parallel, DualEdges *out);

inline int dual_bit(const int64_t p[3]) {
    return static_cast<int>(p[0] % BLOCK_SIDE + BLOCK_SIDE * (p[1] % BLOCK_SIDE + BLOCK_SIDE * (p[2] % BLOCK_SIDE)));
}
inline uint64_t dual_below(int bit) { return (uint64_t{1} << bit) - 1; }

// The number of the crossed edge from grid point p along axis, or -1.
inline int64_t dual_edge_at(const SampleBlocks &s, const DualEdges &e, const int64_t p[3], int axis) {
    const int32_t slot = blocks_slot(s, p[0] / BLOCK_SIDE, p[1] / BLOCK_SIDE, p[2] / BLOCK_SIDE);
    if (slot < 0) return -1;
    const DualBlockIndex &b = e.blocks[static_cast<size_t>(slot)];
    const int bit = dual_bit(p);
    if (!(b.edges[axis] >> bit & 1)) return -1;
    int64_t at = b.edge_first + std::popcount(b.edges[axis] & dual_below(bit));
    for (int a = 0; a < axis; a++) at += std::popcount(b.edges[a]);
    return at;
}

// The number of the first piece of the cell whose lower corner is grid
// point c, or -1 where it holds no surface (or lies beyond the box).
inline int64_t dual_piece_at(const SampleBlocks &s, const DualEdges &e, const int64_t c[3]) {
    for (int a = 0; a < 3; a++)
        if (c[a] < 0 || c[a] >= s.slab.g.n[a]) return -1;
    const int32_t slot = blocks_slot(s, c[0] / BLOCK_SIDE, c[1] / BLOCK_SIDE, c[2] / BLOCK_SIDE);
    if (slot < 0) return -1;
    const DualBlockIndex &b = e.blocks[static_cast<size_t>(slot)];
    const int bit = dual_bit(c);
    if (!(b.cells >> bit & 1)) return -1;
    const uint64_t below = dual_below(bit);
    return b.piece_first + std::popcount(b.cells & below) + std::popcount(b.extra[0] & below) +
           2 * std::popcount(b.extra[1] & below);
}

// The pieces of the cell at bit of a block: 1 to 4.
inline int dual_block_pieces_of(const DualBlockIndex &b, int bit) {
    return 1 + static_cast<int>(b.extra[0] >> bit & 1) + 2 * static_cast<int>(b.extra[1] >> bit & 1);
}

// The corners inside (bit per corner, dual_cell.h) of the cell whose
// lower corner is c, from its corners' samples (those beyond the box read
// as outside), and the ambiguous faces that join their inside corners:
// where the bilinear saddle of the face's samples is inside (the inside
// corners' product above the outside corners'); never on the box's
// faces, so that two inside points diagonal on a cap stay apart. The
// choice is the face's own: both cells that share it make the same one.
void dual_cell_signs(const float corner[8], const int64_t c[3], const int32_t n[3], uint8_t *inside, uint8_t *joined);
