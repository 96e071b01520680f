// Grid samples kept by blocks, so that a mesher can evaluate f only near
// the surface: a block whose box is proven outside or inside keeps no
// samples, its points' signs come from the proof.
//
// The layout. The grid points are grouped in blocks of 4 x 4 x 4: block
// (a, b, c) owns the points (4a + u, 4b + v, 4c + w), u, v, w from 0 to
// 3, that exist (the last block of an axis owns what remains of it: an
// axis of n cells has n / 4 + 1 blocks, and a last block with no cell owns
// the axis's last points only). A block's cells are those whose lower
// corner it owns; its box is the closed box of the points 4a .. min(4a + 4,
// n) along each axis: its own points and the lower faces of the blocks
// after it, so neighbouring boxes share their faces. The box of a block
// with no cells along an axis is flat there.
//
// Each block has a state: BLOCK_OUTSIDE when a proof covers its whole box
// and says every point gives f <= 0 (no point fails or gives NaN),
// BLOCK_INSIDE when it says every point gives f > 0, BLOCK_SAMPLED when f is
// evaluated at every point of its box, BLOCK_UNKNOWN outside the part of
// the grid a run works on. A point of the slab (its points first .. end
// across its axis) is evaluated when it lies in the box of a SAMPLED
// block: every point of a SAMPLED block, and of the blocks after it those
// on the faces it shares. A block that owns evaluated points is
// stored: its 64 samples (mesh_sample of f) lie at values[64 * slot + u +
// 4 v + 16 w]; a point of a stored block that is not evaluated (or lies
// beyond the grid) holds +inf or -inf by the block's proof, as
// blocks_sample gives it for the points of blocks not stored. So a sample
// read anywhere is positive exactly where f is, and a grid edge whose ends
// differ in sign lies in the box of a SAMPLED block (a proven box holds one
// sign), so both its ends are evaluated.
//
// The states are held by bricks of 8 x 8 x 8 blocks: a brick whose blocks
// share one proven state keeps that state alone, any other a table of its
// blocks' states and slots.
#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "mesh/grid.h"
#include "mesh/slab.h"

enum BlockState : uint8_t { BLOCK_UNKNOWN = 0, BLOCK_OUTSIDE = 1, BLOCK_INSIDE = 2, BLOCK_SAMPLED = 3 };

constexpr int BLOCK_SIDE = 4;  // points along a block's side
constexpr int BLOCK_POINTS = BLOCK_SIDE * BLOCK_SIDE * BLOCK_SIDE;
constexpr int BRICK_SIDE = 8;  // blocks along a brick's side
constexpr int BRICK_BLOCKS = BRICK_SIDE * BRICK_SIDE * BRICK_SIDE;

struct BrickTable {
    uint8_t state[BRICK_BLOCKS];  // BlockState, block u + 8 v + 64 w of the brick
    int32_t slot[BRICK_BLOCKS];   // of a stored block, else -1
};

struct SampleBlocks {
    Slab slab;                   // the part of the grid worked on (its points first .. end across its axis)
    int64_t blocks[3];           // blocks per axis
    int64_t bricks[3];           // bricks per axis
    int64_t first_block;         // across the slab's axis, the blocks classified:
    int64_t last_block;          //   those whose boxes meet the slab's points
    std::vector<int32_t> brick;  // per brick: a table's index, or -1 - its blocks' one state
    std::vector<BrickTable> tables;
    // Blocks by index a + blocks[0] (b + blocks[1] c), in increasing order:
    // the SAMPLED ones, and the stored ones (whose slot is their place here).
    std::vector<int64_t> sampled, stored;
    std::vector<uint64_t> evaluated;  // per stored block, blocks_evaluated_mask
    // The SAMPLED blocks of block row (b, c) are sampled[row_first[b +
    // blocks[1] c]] .. sampled[row_first[b + blocks[1] c + 1] - 1].
    std::vector<int64_t> row_first;
    float *values = nullptr;  // 64 per stored block, memory its caller provides
};

inline int64_t blocks_index(const SampleBlocks &s, int64_t a, int64_t b, int64_t c) {
    return a + s.blocks[0] * (b + s.blocks[1] * c);
}

inline void blocks_coordinates(const SampleBlocks &s, int64_t index, int64_t c[3]) {
    c[0] = index % s.blocks[0];
    const int64_t rest = index / s.blocks[0];
    c[1] = rest % s.blocks[1];
    c[2] = rest / s.blocks[1];
}

inline int64_t blocks_brick_of(const SampleBlocks &s, int64_t a, int64_t b, int64_t c) {
    return a / BRICK_SIDE + s.bricks[0] * (b / BRICK_SIDE + s.bricks[1] * (c / BRICK_SIDE));
}

inline int blocks_in_brick(int64_t a, int64_t b, int64_t c) {
    return static_cast<int>(a % BRICK_SIDE + BRICK_SIDE * (b % BRICK_SIDE + BRICK_SIDE * (c % BRICK_SIDE)));
}

// The state of block (a, b, c).
inline BlockState blocks_state(const SampleBlocks &s, int64_t a, int64_t b, int64_t c) {
    const int32_t e = s.brick[static_cast<size_t>(blocks_brick_of(s, a, b, c))];
    if (e < 0) return static_cast<BlockState>(-1 - e);
    return static_cast<BlockState>(s.tables[static_cast<size_t>(e)].state[blocks_in_brick(a, b, c)]);
}

// The slot of block (a, b, c), or -1 when it is not stored.
inline int32_t blocks_slot(const SampleBlocks &s, int64_t a, int64_t b, int64_t c) {
    const int32_t e = s.brick[static_cast<size_t>(blocks_brick_of(s, a, b, c))];
    if (e < 0) return -1;
    return s.tables[static_cast<size_t>(e)].slot[blocks_in_brick(a, b, c)];
}

// A sample as the meshers keep it: the float nearest f, except that a
// positive f too small for a float keeps the smallest positive float, so
// that the sample is inside (> 0) exactly where f is, in double precision
// (1e-300 is inside). Where float(f) > 0 exactly when f > 0 the sample is
// float(f) itself.
inline float mesh_sample(double f) {
    const float v = static_cast<float>(f);
    return f > 0.0 && !(v > 0.0f) ? std::numeric_limits<float>::denorm_min() : v;
}

// What a point of a proven block reads as: positive exactly inside.
inline float blocks_stand_in(BlockState state) {
    return state == BLOCK_INSIDE ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

// The sample at grid point (i, j, k): the sample of f where it is
// evaluated, else the stand-in of its block's proof.
inline float blocks_sample(const SampleBlocks &s, int64_t i, int64_t j, int64_t k) {
    const int64_t a = i / BLOCK_SIDE, b = j / BLOCK_SIDE, c = k / BLOCK_SIDE;
    const int32_t slot = blocks_slot(s, a, b, c);
    if (slot >= 0)
        return s.values[static_cast<int64_t>(slot) * BLOCK_POINTS + i % BLOCK_SIDE +
                        BLOCK_SIDE * (j % BLOCK_SIDE + BLOCK_SIDE * (k % BLOCK_SIDE))];
    return blocks_stand_in(blocks_state(s, a, b, c));
}

// Whether f is evaluated at grid point (i, j, k): it lies in the box of a
// SAMPLED block.
int blocks_evaluated(const SampleBlocks &s, int64_t i, int64_t j, int64_t k);

// The box of the points lo .. hi (grid coordinates per axis), spanned by
// their positions as the grid computes them.
void blocks_box(const MeshGrid &g, const int64_t lo[3], const int64_t hi[3], double box_lo[3], double box_hi[3]);

// Runs work(item, worker) for every item from 0 to count - 1, on as many
// workers as its provider has, each worker numbered from 0; returns when
// all are done. The order and the sharing out must not matter to work.
using ParallelFor = std::function<void(int64_t count, const std::function<void(int64_t item, int worker)> &work)>;
// The serial one: every item on worker 0.
void parallel_serial(int64_t count, const std::function<void(int64_t item, int worker)> &work);

// What a proof says of a box: BLOCK_OUTSIDE, BLOCK_INSIDE, or BLOCK_UNKNOWN
// when it proves neither (a box where a point may fail is never outside).
using BoxProver = std::function<BlockState(const double lo[3], const double hi[3], int worker)>;

// Sets up the blocks of the slab's part of the grid, every one UNKNOWN.
void blocks_make(const Slab &slab, SampleBlocks *s);
// Classifies the blocks whose boxes meet the slab's points: every one
// SAMPLED, or with prove, by an octree from the whole grid down to single
// blocks (a node whose box is proven gives its state to all its blocks, one
// proven neither is split in eight). Then lists the SAMPLED and the stored
// blocks (of those owning the slab's points) and gives the stored ones
// their slots. The result depends on the grid, the slab and the proofs
// only. Returns the boxes proven.
int64_t blocks_classify(SampleBlocks *s, const BoxProver *prove, const ParallelFor &parallel);

// Of block index's owned points: a mask of 64 bits, point u + 4 v + 16 w,
// of those evaluated (and within the grid).
uint64_t blocks_evaluated_mask(const SampleBlocks &s, int64_t index);

// The samples of the box of block (a, b, c), point (u, v, w) from 0 to 4
// at out[blocks_box_index(u, v, w)] (points beyond the grid hold -inf).
void blocks_gather(const SampleBlocks &s, int64_t a, int64_t b, int64_t c, float out[125]);
inline int blocks_box_index(int u, int v, int w) { return u + (BLOCK_SIDE + 1) * (v + (BLOCK_SIDE + 1) * w); }

// The boxes of a block row's SAMPLED blocks, gathered, for a walk along
// the row's cells or edges: the row's k-th SAMPLED block is block
// (a(s, first + k), b, c) and its box is box(first + k).
struct BlockRowBoxes {
    int64_t b, c;              // the block row
    int64_t first, end;        // into s.sampled
    std::vector<float> boxes;  // 125 per block, as blocks_gather fills them
    BlockRowBoxes(const SampleBlocks &s, int64_t row);
    int64_t a(const SampleBlocks &s, int64_t at) const { return s.sampled[static_cast<size_t>(at)] % s.blocks[0]; }
    const float *box(int64_t at) const { return &boxes[static_cast<size_t>(125 * (at - first))]; }
};

// What the blocks' states and lists hold, in bytes (their samples aside:
// 4 bytes a point, BLOCK_POINTS a stored block).
int64_t blocks_bytes(const SampleBlocks &s);

// The blocks of the slab that have cells, each counted by the slab holding
// its first cell layer across the axis (so that the slabs' counts add up):
// those proven outside or inside, and all of them.
void blocks_count(const SampleBlocks &s, int64_t *proven, int64_t *all);
