// The blocks of samples: their states by an octree of proofs, and the
// lists and slots of the blocks that hold samples.
#include "mesh/blocks.h"

#include <algorithm>

namespace {

// A brick's levels: a node of level L is 2^L blocks along each side, a
// brick is a node of this level.
constexpr int BRICK_LEVEL = 3;
static_assert(1 << BRICK_LEVEL == BRICK_SIDE, "a brick is a node of the octree");

int64_t axis_points(const MeshGrid &g, int a) { return g.n[a]; }

// The position of grid coordinate c along axis a, as grid_position gives it.
double coordinate(const MeshGrid &g, int a, int64_t c) {
    return c == g.n[a] ? g.hi[a] : g.lo[a] + static_cast<double>(c) * g.h[a];
}

struct Node {
    int64_t q[3];  // its place among the nodes of its level
};

// The blocks of node q at level: [first, end) per axis, within the grid.
void node_blocks(const SampleBlocks &s, const Node &node, int level, int64_t first[3], int64_t end[3]) {
    for (int a = 0; a < 3; a++) {
        first[a] = node.q[a] << level;
        end[a] = std::min((node.q[a] + 1) << level, s.blocks[a]);
    }
}

// Whether the node holds a block the slab needs classified.
int node_wanted(const SampleBlocks &s, const Node &node, int level) {
    int64_t first[3], end[3];
    node_blocks(s, node, level, first, end);
    for (int a = 0; a < 3; a++)
        if (first[a] >= end[a]) return 0;
    const int x = s.slab.axis;
    return end[x] > s.first_block && first[x] <= s.last_block;
}

// The box of a node: its blocks' boxes together.
void node_box(const SampleBlocks &s, const Node &node, int level, double lo[3], double hi[3]) {
    int64_t first[3], end[3];
    node_blocks(s, node, level, first, end);
    int64_t from[3], to[3];
    for (int a = 0; a < 3; a++) {
        from[a] = BLOCK_SIDE * first[a];
        to[a] = std::min<int64_t>(BLOCK_SIDE * end[a], axis_points(s.slab.g, a));
    }
    blocks_box(s.slab.g, from, to, lo, hi);
}

// The brick's table, made (with the brick's one state in every block) if
// it has none.
BrickTable &table_of(SampleBlocks *s, int64_t brick) {
    int32_t &e = s->brick[static_cast<size_t>(brick)];
    if (e < 0) {
        BrickTable t;
        std::fill(t.state, t.state + BRICK_BLOCKS, static_cast<uint8_t>(-1 - e));
        std::fill(t.slot, t.slot + BRICK_BLOCKS, -1);
        e = static_cast<int32_t>(s->tables.size());
        s->tables.push_back(t);
    }
    return s->tables[static_cast<size_t>(e)];
}

// Gives a node below the bricks' level its state in its brick's table.
void mark_in_table(BrickTable *t, const SampleBlocks &s, const Node &node, int level, BlockState state) {
    int64_t first[3], end[3];
    node_blocks(s, node, level, first, end);
    for (int64_t c = first[2]; c < end[2]; c++)
        for (int64_t b = first[1]; b < end[1]; b++)
            for (int64_t a = first[0]; a < end[0]; a++) t->state[blocks_in_brick(a, b, c)] = state;
}

// Within one brick: the node's proof, then its children's, down to single
// blocks. Returns the boxes proven.
int64_t descend(const SampleBlocks &s, BrickTable *t, const Node &node, int level, const BoxProver &prove, int worker) {
    double lo[3], hi[3];
    node_box(s, node, level, lo, hi);
    const BlockState state = prove(lo, hi, worker);
    if (state != BLOCK_UNKNOWN) {
        mark_in_table(t, s, node, level, state);
        return 1;
    }
    if (level == 0) {
        mark_in_table(t, s, node, 0, BLOCK_SAMPLED);
        return 0;
    }
    int64_t proven = 0;
    for (int d = 0; d < 8; d++) {
        const Node child{{2 * node.q[0] + (d & 1), 2 * node.q[1] + ((d >> 1) & 1), 2 * node.q[2] + (d >> 2)}};
        if (node_wanted(s, child, level - 1)) proven += descend(s, t, child, level - 1, prove, worker);
    }
    return proven;
}

// Every block the slab needs classified, SAMPLED.
void sample_everything(SampleBlocks *s) {
    const int x = s->slab.axis;
    int64_t from[3] = {0, 0, 0}, to[3] = {s->blocks[0], s->blocks[1], s->blocks[2]};
    from[x] = s->first_block;
    to[x] = s->last_block + 1;
    for (int64_t c = from[2]; c < to[2]; c++)
        for (int64_t b = from[1]; b < to[1]; b++)
            for (int64_t a = from[0]; a < to[0]; a++)
                table_of(s, blocks_brick_of(*s, a, b, c)).state[blocks_in_brick(a, b, c)] = BLOCK_SAMPLED;
}

// The octree above the bricks, level by level, then each brick left
// unproven on its own.
int64_t prove_octree(SampleBlocks *s, const BoxProver &prove, const ParallelFor &parallel) {
    int top = BRICK_LEVEL;
    for (int a = 0; a < 3; a++)
        while ((int64_t{1} << top) < s->blocks[a]) top++;
    std::vector<Node> nodes = {Node{{0, 0, 0}}}, next;
    std::vector<uint8_t> found;
    int64_t proven = 0;
    for (int level = top; level >= BRICK_LEVEL; level--) {
        found.assign(nodes.size(), BLOCK_UNKNOWN);
        parallel(static_cast<int64_t>(nodes.size()), [&](int64_t i, int worker) {
            double lo[3], hi[3];
            node_box(*s, nodes[static_cast<size_t>(i)], level, lo, hi);
            found[static_cast<size_t>(i)] = prove(lo, hi, worker);
        });
        next.clear();
        for (size_t i = 0; i < nodes.size(); i++) {
            const Node &node = nodes[i];
            if (found[i] != BLOCK_UNKNOWN) {
                proven++;
                const int shift = level - BRICK_LEVEL;
                for (int64_t c = node.q[2] << shift; c < std::min((node.q[2] + 1) << shift, s->bricks[2]); c++)
                    for (int64_t b = node.q[1] << shift; b < std::min((node.q[1] + 1) << shift, s->bricks[1]); b++)
                        for (int64_t a = node.q[0] << shift; a < std::min((node.q[0] + 1) << shift, s->bricks[0]); a++)
                            s->brick[static_cast<size_t>(a + s->bricks[0] * (b + s->bricks[1] * c))] = -1 - found[i];
                continue;
            }
            if (level == BRICK_LEVEL) {
                next.push_back(node);
                continue;
            }
            for (int d = 0; d < 8; d++) {
                const Node child{{2 * node.q[0] + (d & 1), 2 * node.q[1] + ((d >> 1) & 1), 2 * node.q[2] + (d >> 2)}};
                if (node_wanted(*s, child, level - 1)) next.push_back(child);
            }
        }
        if (level > BRICK_LEVEL) nodes.swap(next);
    }
    // next: the bricks no proof covers, each with a table of its own.
    std::vector<int32_t> table(next.size());
    for (size_t i = 0; i < next.size(); i++) {
        const Node &n = next[i];
        table_of(s, n.q[0] + s->bricks[0] * (n.q[1] + s->bricks[1] * n.q[2]));
        table[i] = s->brick[static_cast<size_t>(n.q[0] + s->bricks[0] * (n.q[1] + s->bricks[1] * n.q[2]))];
    }
    std::vector<int64_t> within(next.size(), 0);
    parallel(static_cast<int64_t>(next.size()), [&](int64_t i, int worker) {
        const Node &brick = next[static_cast<size_t>(i)];
        BrickTable *t = &s->tables[static_cast<size_t>(table[static_cast<size_t>(i)])];
        for (int d = 0; d < 8; d++) {
            const Node child{{2 * brick.q[0] + (d & 1), 2 * brick.q[1] + ((d >> 1) & 1), 2 * brick.q[2] + (d >> 2)}};
            if (node_wanted(*s, child, BRICK_LEVEL - 1))
                within[static_cast<size_t>(i)] += descend(*s, t, child, BRICK_LEVEL - 1, prove, worker);
        }
    });
    for (int64_t n : within) proven += n;
    return proven;
}

// The blocks of a state in the tables, by index in increasing order.
void blocks_of_tables(const SampleBlocks &s, int (*wanted)(const BrickTable &, int), std::vector<int64_t> *out) {
    out->clear();
    for (int64_t bc = 0; bc < s.bricks[2]; bc++)
        for (int64_t bb = 0; bb < s.bricks[1]; bb++)
            for (int64_t ba = 0; ba < s.bricks[0]; ba++) {
                const int32_t e = s.brick[static_cast<size_t>(ba + s.bricks[0] * (bb + s.bricks[1] * bc))];
                if (e < 0) continue;
                const BrickTable &t = s.tables[static_cast<size_t>(e)];
                for (int k = 0; k < BRICK_BLOCKS; k++) {
                    if (!wanted(t, k)) continue;
                    const int64_t a = ba * BRICK_SIDE + k % BRICK_SIDE,
                                  b = bb * BRICK_SIDE + (k / BRICK_SIDE) % BRICK_SIDE,
                                  c = bc * BRICK_SIDE + k / (BRICK_SIDE * BRICK_SIDE);
                    if (a < s.blocks[0] && b < s.blocks[1] && c < s.blocks[2]) out->push_back(blocks_index(s, a, b, c));
                }
            }
    std::sort(out->begin(), out->end());
}

constexpr int32_t SLOT_WANTED = -2;

}  // namespace

void blocks_box(const MeshGrid &g, const int64_t lo[3], const int64_t hi[3], double box_lo[3], double box_hi[3]) {
    for (int a = 0; a < 3; a++) {
        box_lo[a] = coordinate(g, a, lo[a]);
        box_hi[a] = coordinate(g, a, hi[a]);
    }
}

void parallel_serial(int64_t count, const std::function<void(int64_t item, int worker)> &work) {
    for (int64_t i = 0; i < count; i++) work(i, 0);
}

void blocks_make(const Slab &slab, SampleBlocks *s) {
    s->slab = slab;
    for (int a = 0; a < 3; a++) {
        s->blocks[a] = slab.g.n[a] / BLOCK_SIDE + 1;
        s->bricks[a] = (s->blocks[a] + BRICK_SIDE - 1) / BRICK_SIDE;
    }
    // The block whose box reaches the slab's first plane from below.
    s->first_block = slab.first > 0 ? (slab.first - 1) / BLOCK_SIDE : 0;
    s->last_block = slab.end / BLOCK_SIDE;
    s->brick.assign(static_cast<size_t>(s->bricks[0] * s->bricks[1] * s->bricks[2]), -1 - BLOCK_UNKNOWN);
    s->tables.clear();
    s->sampled.clear();
    s->stored.clear();
    s->evaluated.clear();
    s->row_first.clear();
    s->values = nullptr;
}

int64_t blocks_classify(SampleBlocks *s, const BoxProver *prove, const ParallelFor &parallel) {
    int64_t proven = 0;
    if (prove)
        proven = prove_octree(s, *prove, parallel);
    else
        sample_everything(s);
    blocks_of_tables(
        *s, [](const BrickTable &t, int k) { return int{t.state[k] == BLOCK_SAMPLED}; }, &s->sampled);
    // Stored: the owners of the slab's points that are SAMPLED or share a
    // face, an edge or a corner of their box with one before them.
    const int x = s->slab.axis;
    const int64_t owners_first = s->slab.first / BLOCK_SIDE, owners_last = s->slab.end / BLOCK_SIDE;
    for (int64_t index : s->sampled) {
        int64_t c[3];
        blocks_coordinates(*s, index, c);
        for (int d = 0; d < 8; d++) {
            const int64_t n[3] = {c[0] + (d & 1), c[1] + ((d >> 1) & 1), c[2] + (d >> 2)};
            if (n[0] >= s->blocks[0] || n[1] >= s->blocks[1] || n[2] >= s->blocks[2]) continue;
            if (n[x] < owners_first || n[x] > owners_last) continue;
            table_of(s, blocks_brick_of(*s, n[0], n[1], n[2])).slot[blocks_in_brick(n[0], n[1], n[2])] = SLOT_WANTED;
        }
    }
    blocks_of_tables(
        *s, [](const BrickTable &t, int k) { return int{t.slot[k] == SLOT_WANTED}; }, &s->stored);
    for (size_t i = 0; i < s->stored.size(); i++) {
        int64_t c[3];
        blocks_coordinates(*s, s->stored[i], c);
        table_of(s, blocks_brick_of(*s, c[0], c[1], c[2])).slot[blocks_in_brick(c[0], c[1], c[2])] =
            static_cast<int32_t>(i);
    }
    s->evaluated.assign(s->stored.size(), 0);
    parallel(static_cast<int64_t>(s->stored.size()), [&](int64_t i, int) {
        s->evaluated[static_cast<size_t>(i)] = blocks_evaluated_mask(*s, s->stored[static_cast<size_t>(i)]);
    });
    const int64_t rows = s->blocks[1] * s->blocks[2];
    s->row_first.assign(static_cast<size_t>(rows + 1), 0);
    for (int64_t index : s->sampled) s->row_first[static_cast<size_t>(index / s->blocks[0] + 1)]++;
    for (int64_t r = 0; r < rows; r++) s->row_first[static_cast<size_t>(r + 1)] += s->row_first[static_cast<size_t>(r)];
    return proven;
}

namespace {

// The points of a block on its lower faces across the axes of e (bit a of
// e set for axis a): those with u = 0 where bit 0 is set, and so on.
struct FaceMasks {
    uint64_t of[8];
    constexpr FaceMasks() : of() {
        for (int e = 1; e < 8; e++)
            for (int k = 0; k < BLOCK_POINTS; k++) {
                const int u = k % BLOCK_SIDE, v = (k / BLOCK_SIDE) % BLOCK_SIDE, w = k / (BLOCK_SIDE * BLOCK_SIDE);
                if (((e & 1) && u) || ((e & 2) && v) || ((e & 4) && w)) continue;
                of[e] |= uint64_t{1} << k;
            }
    }
};
constexpr FaceMasks FACES;

// The points of block c that lie within the grid.
uint64_t within_grid(const SampleBlocks &s, const int64_t c[3]) {
    const MeshGrid &g = s.slab.g;
    if (BLOCK_SIDE * c[0] + 3 <= g.n[0] && BLOCK_SIDE * c[1] + 3 <= g.n[1] && BLOCK_SIDE * c[2] + 3 <= g.n[2])
        return ~uint64_t{0};
    uint64_t inside = 0;
    for (int k = 0; k < BLOCK_POINTS; k++)
        if (BLOCK_SIDE * c[0] + k % BLOCK_SIDE <= g.n[0] &&
            BLOCK_SIDE * c[1] + (k / BLOCK_SIDE) % BLOCK_SIDE <= g.n[1] &&
            BLOCK_SIDE * c[2] + k / (BLOCK_SIDE * BLOCK_SIDE) <= g.n[2])
            inside |= uint64_t{1} << k;
    return inside;
}

}  // namespace

uint64_t blocks_evaluated_mask(const SampleBlocks &s, int64_t index) {
    int64_t c[3];
    blocks_coordinates(s, index, c);
    const uint64_t inside = within_grid(s, c);
    if (blocks_state(s, c[0], c[1], c[2]) == BLOCK_SAMPLED) return inside;
    uint64_t mask = 0;
    for (int e = 1; e < 8; e++) {
        const int64_t d[3] = {e & 1, (e >> 1) & 1, e >> 2};
        if (c[0] < d[0] || c[1] < d[1] || c[2] < d[2]) continue;
        if (blocks_state(s, c[0] - d[0], c[1] - d[1], c[2] - d[2]) == BLOCK_SAMPLED) mask |= FACES.of[e];
    }
    return mask & inside;
}

int blocks_evaluated(const SampleBlocks &s, int64_t i, int64_t j, int64_t k) {
    const int64_t index = blocks_index(s, i / BLOCK_SIDE, j / BLOCK_SIDE, k / BLOCK_SIDE);
    const int bit = static_cast<int>(i % BLOCK_SIDE + BLOCK_SIDE * (j % BLOCK_SIDE + BLOCK_SIDE * (k % BLOCK_SIDE)));
    return static_cast<int>((blocks_evaluated_mask(s, index) >> bit) & 1);
}

void blocks_gather(const SampleBlocks &s, int64_t a, int64_t b, int64_t c, float out[125]) {
    const float none = -std::numeric_limits<float>::infinity();
    const float *base[8];
    float stand_in[8];
    for (int d = 0; d < 8; d++) {
        const int64_t n[3] = {a + (d & 1), b + ((d >> 1) & 1), c + (d >> 2)};
        base[d] = nullptr;
        stand_in[d] = none;
        if (n[0] >= s.blocks[0] || n[1] >= s.blocks[1] || n[2] >= s.blocks[2]) continue;
        const int32_t slot = blocks_slot(s, n[0], n[1], n[2]);
        if (slot >= 0)
            base[d] = s.values + static_cast<int64_t>(slot) * BLOCK_POINTS;
        else
            stand_in[d] = blocks_stand_in(blocks_state(s, n[0], n[1], n[2]));
    }
    const MeshGrid &g = s.slab.g;
    // A block away from the grid's last points, whose whole box exists:
    // rows of four from one block and a fifth point from the next.
    if (BLOCK_SIDE * a + BLOCK_SIDE <= g.n[0] && BLOCK_SIDE * b + BLOCK_SIDE <= g.n[1] &&
        BLOCK_SIDE * c + BLOCK_SIDE <= g.n[2]) {
        for (int w = 0; w <= BLOCK_SIDE; w++)
            for (int v = 0; v <= BLOCK_SIDE; v++) {
                const int d = 2 * (v == BLOCK_SIDE) + 4 * (w == BLOCK_SIDE);
                const int row = BLOCK_SIDE * (v % BLOCK_SIDE + BLOCK_SIDE * (w % BLOCK_SIDE));
                float *o = out + 5 * (v + 5 * w);
                if (base[d])
                    for (int u = 0; u < BLOCK_SIDE; u++) o[u] = base[d][row + u];
                else
                    for (int u = 0; u < BLOCK_SIDE; u++) o[u] = stand_in[d];
                o[BLOCK_SIDE] = base[d + 1] ? base[d + 1][row] : stand_in[d + 1];
            }
        return;
    }
    for (int w = 0; w <= BLOCK_SIDE; w++)
        for (int v = 0; v <= BLOCK_SIDE; v++)
            for (int u = 0; u <= BLOCK_SIDE; u++) {
                float &o = out[u + 5 * (v + 5 * w)];
                if (BLOCK_SIDE * a + u > g.n[0] || BLOCK_SIDE * b + v > g.n[1] || BLOCK_SIDE * c + w > g.n[2]) {
                    o = none;
                    continue;
                }
                const int d = (u == BLOCK_SIDE) + 2 * (v == BLOCK_SIDE) + 4 * (w == BLOCK_SIDE);
                o = base[d] ? base[d][u % BLOCK_SIDE + BLOCK_SIDE * (v % BLOCK_SIDE + BLOCK_SIDE * (w % BLOCK_SIDE))]
                            : stand_in[d];
            }
}

BlockRowBoxes::BlockRowBoxes(const SampleBlocks &s, int64_t row) {
    b = row % s.blocks[1];
    c = row / s.blocks[1];
    first = s.row_first[static_cast<size_t>(row)];
    end = s.row_first[static_cast<size_t>(row + 1)];
    boxes.resize(static_cast<size_t>(125 * (end - first)));
    for (int64_t at = first; at < end; at++)
        blocks_gather(s, s.sampled[static_cast<size_t>(at)] % s.blocks[0], b, c,
                      &boxes[static_cast<size_t>(125 * (at - first))]);
}

void blocks_count(const SampleBlocks &s, int64_t *proven, int64_t *all) {
    const MeshGrid &g = s.slab.g;
    const int x = s.slab.axis;
    // Blocks with cells: 4a < n; across the axis, their first cell layer in
    // the slab's layers.
    int64_t from[3], to[3];
    for (int a = 0; a < 3; a++) {
        from[a] = 0;
        to[a] = (g.n[a] + BLOCK_SIDE - 1) / BLOCK_SIDE;
    }
    from[x] = (s.slab.first + BLOCK_SIDE - 1) / BLOCK_SIDE;
    to[x] = std::min<int64_t>(to[x], (s.slab.end + BLOCK_SIDE - 1) / BLOCK_SIDE);
    *proven = 0;
    *all = 0;
    for (int64_t bc = 0; bc < s.bricks[2]; bc++)
        for (int64_t bb = 0; bb < s.bricks[1]; bb++)
            for (int64_t ba = 0; ba < s.bricks[0]; ba++) {
                const int64_t first[3] = {ba * BRICK_SIDE, bb * BRICK_SIDE, bc * BRICK_SIDE};
                int64_t lo[3], hi[3], count = 1;
                for (int a = 0; a < 3; a++) {
                    lo[a] = std::max(first[a], from[a]);
                    hi[a] = std::min(first[a] + BRICK_SIDE, to[a]);
                    count *= std::max<int64_t>(0, hi[a] - lo[a]);
                }
                if (count == 0) continue;
                *all += count;
                const int32_t e = s.brick[static_cast<size_t>(ba + s.bricks[0] * (bb + s.bricks[1] * bc))];
                if (e < 0) {
                    const BlockState state = static_cast<BlockState>(-1 - e);
                    if (state == BLOCK_OUTSIDE || state == BLOCK_INSIDE) *proven += count;
                    continue;
                }
                const BrickTable &t = s.tables[static_cast<size_t>(e)];
                for (int64_t c = lo[2]; c < hi[2]; c++)
                    for (int64_t b = lo[1]; b < hi[1]; b++)
                        for (int64_t a = lo[0]; a < hi[0]; a++) {
                            const uint8_t state = t.state[blocks_in_brick(a, b, c)];
                            *proven += state == BLOCK_OUTSIDE || state == BLOCK_INSIDE;
                        }
            }
}

int64_t blocks_bytes(const SampleBlocks &s) {
    return static_cast<int64_t>(sizeof(int32_t) * s.brick.capacity() + sizeof(BrickTable) * s.tables.capacity() +
                                sizeof(int64_t) *
                                    (s.sampled.capacity() + s.stored.capacity() + s.row_first.capacity()) +
                                sizeof(uint64_t) * s.evaluated.capacity());
}
