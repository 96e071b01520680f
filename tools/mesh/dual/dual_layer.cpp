// A layer's cells: those of its stored blocks by the blocks' masks of
// surface cells (dual_edges.h), those beyond the box beside the inside
// points on its faces, found by position; and the identities of the
// mesher's points.
#include <algorithm>

#include "mesh/dual/dual_octree.h"

namespace {

// Whether the samples of both sample planes of the cell are held.
int cell_held(const DualGrid &d, const int64_t c[3]) {
    // Cell z spans planes z and z + 1, and plane h.end itself is held, so planes 4 to 8 give cells
    // 4 to 7. A cell beyond the box has only one plane on it, 0 or n, and needs just that one.
    const Slab &h = dual_held(d);
    const int64_t z = c[h.axis];
    if (z == -1) return h.first == 0;
    if (z == d.n[h.axis]) return h.end == d.n[h.axis];
    return z >= h.first && z < h.end;
}

// The record of cell c from its corners' samples; 0 where it holds no
// surface.
int make_cell(const DualGrid &d, const int64_t c[3], DualCell *cell) {
    *cell = DualCell{};
    for (int a = 0; a < 3; a++) cell->c[a] = c[a];
    float corner[8];
    dual_corners(d, c, corner);
    int32_t n[3];
    for (int a = 0; a < 3; a++) n[a] = static_cast<int32_t>(d.n[a]);
    dual_cell_signs(corner, c, n, &cell->inside, &cell->joined);
    // All eight corners on one side: no surface passes through, and the caller drops the record.
    if (cell->inside == 0 || cell->inside == 255) return 0;
    cube_pieces(cell->inside, cell->joined, &cell->pieces);
    cell->simple = cell->pieces.count == 1 && cube_ambiguous_faces(cell->inside) == 0;
    DualPlane planes[CUBE_EDGES];
    const int count = dual_piece_planes(d, c, cell->pieces, -1, planes);
    cell->calm = cell->pieces.count == 1 && dual_facing_alike(planes, static_cast<size_t>(count));
    // With several pieces, or beyond the box, surface keeps its initial value.
    if (cell->pieces.count == 1 && !dual_cell_is_ghost(d, c)) {
        DualPlanes said;
        dual_planes_read(planes, static_cast<size_t>(count), &said);
        dual_surface_point(d, c, 0, planes, static_cast<size_t>(count), said, cell->surface);
    }
    return 1;
}

// The cells beyond the box in the layer, each once, by cell number: those
// beside an inside point on a face of the box.
std::vector<DualCell> ghost_cells(const DualGrid &d, const DualLayer &layer) {
    std::vector<uint64_t> numbers;
    for (int axis = 0; axis < 3; axis++)
        for (int side = 0; side < 2; side++) {
            const int b = (axis + 1) % 3, e = (axis + 2) % 3;
            // The face's points whose cells beyond lie in the layer.
            int64_t lo[3] = {0, 0, 0}, hi[3] = {d.n[0], d.n[1], d.n[2]};
            lo[axis] = hi[axis] = side ? d.n[axis] : 0;
            const int64_t beyond = side ? d.n[axis] : -1;
            // The cells beyond a z face all share one z, so the whole face is in the layer or out
            // of it.
            if (axis == 2 && (beyond < layer.first_z || beyond >= layer.end_z)) continue;
            if (axis != 2) {
                // Point z touches cells z - 1 and z, so the points run to end_z inclusive: cells 8
                // to 15 need points 8 to 16.
                lo[2] = std::max<int64_t>(layer.first_z, 0);
                hi[2] = std::min(layer.end_z, d.n[2]);
            }
            int64_t p[3];
            for (p[2] = lo[2]; p[2] <= hi[2]; p[2]++)
                for (p[1] = lo[1]; p[1] <= hi[1]; p[1]++)
                    for (p[0] = lo[0]; p[0] <= hi[0]; p[0]++) {
                        if (!dual_inside(d, p)) continue;
                        // The two bits of k step back along the face's two axes, giving the four
                        // cells around the point beyond the face. A point at 0 on such an axis
                        // also reaches cell -1 there, beyond an edge of the box.
                        for (int k = 0; k < 4; k++) {
                            int64_t c[3] = {p[0], p[1], p[2]};
                            c[axis] = side ? d.n[axis] : -1;
                            c[b] -= k & 1;
                            c[e] -= k >> 1;
                            // Points at the ends of the z range also touch cells of the
                            // neighbouring layers, which list those themselves.
                            if (c[2] < layer.first_z || c[2] >= layer.end_z || !cell_held(d, c)) continue;
                            numbers.push_back(dual_cell_number(d, c));
                        }
                    }
        }
    // Neighbouring points, and faces that meet, reach the same cell. The order by number must
    // stay, as dual_cell_find searches the ghosts by it.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<DualCell> out;
    // Each axis has n + 2 cells, from -1 to n, with x fastest. With n = 4 on x and y, number 50
    // gives x = 50 % 6 - 1 = 1, y = 8 % 6 - 1 = 1 and z = 1 - 1 = 0.
    const uint64_t nx = static_cast<uint64_t>(d.n[0] + 2), ny = static_cast<uint64_t>(d.n[1] + 2);
    for (uint64_t number : numbers) {
        const int64_t c[3] = {static_cast<int64_t>(number % nx) - 1, static_cast<int64_t>(number / nx % ny) - 1,
                              static_cast<int64_t>(number / nx / ny) - 1};
        DualCell cell;
        if (make_cell(d, c, &cell)) out.push_back(cell);
    }
    return out;
}

// The vertices of the cells beyond the box: on its faces, never merged.
void ghost_vertices(const DualGrid &d, DualLayer *layer) {
    // Room for one vertex per piece is reserved first: the cells keep pointers into
    // ghost_vertices, which would dangle if it grew by reallocating.
    for (const DualCell &cell : layer->ghosts) layer->stats.cell_vertices += cell.pieces.count;
    layer->ghost_vertices.reserve(static_cast<size_t>(layer->stats.cell_vertices));
    for (DualCell &cell : layer->ghosts) {
        cell.vertex = layer->ghost_vertices.data() + layer->ghost_vertices.size();
        dual_cell_vertices(d, cell, &layer->ghost_vertices, &layer->stats);
    }
}

// Floor division.
int64_t floor_div(int64_t v, int64_t by) { return v >= 0 ? v / by : -((-v + by - 1) / by); }

}  // namespace

// Must run before the layer's cells are made: it sizes cells and cell_at, so that the parts of
// dual_layer_cells can fill their own places at once without resizing anything shared.
void dual_layer_open(const DualGrid &d, int levels, int64_t index, DualLayer *layer) {
    const int64_t size = dual_layer_size(levels);
    const SampleBlocks &s = *d.in->samples;
    *layer = DualLayer{};
    layer->index = index;
    // With 20 cells in z and layers of 8, layer -1 holds only cell -1, layer 0 cells 0 to 7, and
    // layer 2 cells 16 to 20, the last beyond the upper face.
    layer->first_z = std::max<int64_t>(index * size, -1);
    layer->end_z = std::min<int64_t>((index + 1) * size, d.n[2] + 1);
    // The stored blocks whose cells lie in the layer: blocks are stored in
    // increasing index, whose slowest part is the block's z.
    const int64_t plane = s.blocks[0] * s.blocks[1];
    const int64_t from = std::max<int64_t>(layer->first_z, 0) / BLOCK_SIDE * plane;
    const int64_t to = (std::max<int64_t>(layer->end_z - 1, 0) / BLOCK_SIDE + 1) * plane;
    layer->slot_lo = std::lower_bound(s.stored.begin(), s.stored.end(), from) - s.stored.begin();
    layer->slot_hi = std::lower_bound(s.stored.begin(), s.stored.end(), to) - s.stored.begin();
    // The clamps to 0 above would give a layer wholly below the box the first slice of blocks; it
    // has only ghosts.
    if (layer->end_z <= 0) layer->slot_hi = layer->slot_lo;
    layer->cells.resize(static_cast<size_t>(dual_layer_runs(*layer)));
    // -1 marks a cell without a record.
    layer->cell_at.assign(static_cast<size_t>(BLOCK_POINTS * (layer->slot_hi - layer->slot_lo)), -1);
}

int64_t dual_layer_runs(const DualLayer &layer) {
    return (layer.slot_hi - layer.slot_lo + DUAL_BLOCKS_PER_RUN - 1) / DUAL_BLOCKS_PER_RUN;
}

// Part r fills only its own run and its blocks' entries of cell_at; the part numbered one past the
// runs makes the ghosts, their vertices and their count.
void dual_layer_cells(const DualGrid &d, DualLayer *layer, int64_t r) {
    if (r == dual_layer_runs(*layer)) {
        layer->ghosts = ghost_cells(d, *layer);
        ghost_vertices(d, layer);
        return;
    }
    const SampleBlocks &s = *d.in->samples;
    std::vector<DualCell> &out = layer->cells[static_cast<size_t>(r)];
    const int64_t first = layer->slot_lo + r * DUAL_BLOCKS_PER_RUN;
    const int64_t end = std::min(layer->slot_hi, first + DUAL_BLOCKS_PER_RUN);
    for (int64_t slot = first; slot < end; slot++) {
        const DualBlockIndex &index = d.in->edges->blocks[static_cast<size_t>(slot)];
        int64_t b[3];
        blocks_coordinates(s, s.stored[static_cast<size_t>(slot)], b);
        // Each pass clears the lowest set bit, so cells come in increasing bit order. Bit 27 is x
        // = 3, y = 2, z = 1 within its block, as 3 + 4 * 2 + 16 * 1 = 27.
        for (uint64_t bits = index.cells; bits; bits &= bits - 1) {
            const int bit = std::countr_zero(bits);
            const int64_t c[3] = {BLOCK_SIDE * b[0] + bit % BLOCK_SIDE,
                                  BLOCK_SIDE * b[1] + bit / BLOCK_SIDE % BLOCK_SIDE,
                                  BLOCK_SIDE * b[2] + bit / (BLOCK_SIDE * BLOCK_SIDE)};
            // Slots were chosen by whole slices of blocks, which may reach past the layer.
            if (c[2] < layer->first_z || c[2] >= layer->end_z) continue;
            DualCell cell;
            if (!make_cell(d, c, &cell)) continue;
            // The place is taken before the push, so it is the cell's index within its run. It
            // must fit int16_t, which limits a run to 512 blocks of 64 cells.
            layer->cell_at[static_cast<size_t>(BLOCK_POINTS * (slot - layer->slot_lo) + bit)] = static_cast<int16_t>(
                out.size());
            out.push_back(cell);
        }
    }
}

// Runs once all parts of dual_layer_cells are done, as it reads every run. It lists each top block
// holding a surface cell once; ghosts add none, since they are never merged.
void dual_layer_join(const DualGrid &d, int levels, DualLayer *layer) {
    const int64_t size = dual_layer_size(levels);
    std::vector<int64_t> tops;
    for (const std::vector<DualCell> &run : layer->cells)
        for (const DualCell &cell : run) {
            const int64_t top = dual_top_number(d, levels, cell.c);
            // This only drops repeats in a row; the sort and unique below remove the rest.
            if (tops.empty() || tops.back() != top) tops.push_back(top);
            if (!cell.calm) layer->unrest.push_back(DualUnrest{top, {cell.c[0], cell.c[1], cell.c[2]}});
        }
    std::sort(tops.begin(), tops.end());
    tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
    // Stable, so cells of one top block keep their run order whatever the threads did.
    std::stable_sort(layer->unrest.begin(), layer->unrest.end(),
                     [](const DualUnrest &a, const DualUnrest &b) { return a.top < b.top; });
    // Must match dual_top_number, whose numbers are undone here. With 20 cells in x and size 8,
    // across is 3, and number 4 gives the block at x = 8, y = 8.
    const int64_t across = (d.n[0] + size) / size;
    layer->tops.resize(tops.size());
    for (size_t t = 0; t < tops.size(); t++) {
        layer->tops[t].c[0] = tops[t] % across * size;
        layer->tops[t].c[1] = tops[t] / across * size;
        layer->tops[t].c[2] = layer->index * size;
    }
}

// Unique only within a layer, as z is left out. Needs x and y of at least 0: division truncates,
// so -1 would fall into block 0.
int64_t dual_top_number(const DualGrid &d, int levels, const int64_t c[3]) {
    const int64_t size = dual_layer_size(levels), across = (d.n[0] + size) / size;
    return c[0] / size + across * (c[1] / size);
}

// Rounds down, so with size 8 cell -1 lies in layer -1, not 0.
int64_t dual_layer_of(const DualWindow &w, int64_t z) { return floor_div(z, dual_layer_size(w.levels)); }

// The double remainder brings negative indices into the ring: in a ring of 10, layer -1 sits at 9.
// The index check rejects another layer that has taken the place.
const DualLayer *DualWindow::layer(int64_t index) const {
    const int64_t ring = static_cast<int64_t>(at.size());
    const DualLayer *l = at[static_cast<size_t>(((index % ring) + ring) % ring)];
    return l && l->index == index ? l : nullptr;
}

// Null where the layer is not held or the cell has no record. The pointer goes into the layer's
// own vectors and lasts only as long as they are unchanged.
const DualCell *dual_cell_find(const DualWindow &w, const DualGrid &d, const int64_t c[3]) {
    const DualLayer *layer = w.layer(dual_layer_of(w, c[2]));
    if (!layer) return nullptr;
    if (dual_cell_is_ghost(d, c)) {
        // Outside the widened grid numbers would alias: x = n + 1 has the number of x = -1 in the
        // next row.
        for (int a = 0; a < 3; a++)
            if (c[a] < -1 || c[a] > d.n[a]) return nullptr;
        const uint64_t number = dual_cell_number(d, c);
        auto at = std::lower_bound(layer->ghosts.begin(), layer->ghosts.end(), number,
                                   [&](const DualCell &x, uint64_t n) { return dual_cell_number(d, x.c) < n; });
        return at != layer->ghosts.end() && dual_cell_number(d, at->c) == number ? &*at : nullptr;
    }
    const SampleBlocks &s = *d.in->samples;
    const int32_t slot = blocks_slot(s, c[0] / BLOCK_SIDE, c[1] / BLOCK_SIDE, c[2] / BLOCK_SIDE);
    // Also catches the negative slot of a block that is not stored.
    if (slot < layer->slot_lo || slot >= layer->slot_hi) return nullptr;
    const int16_t place = layer->cell_at[static_cast<size_t>(BLOCK_POINTS * (slot - layer->slot_lo) + dual_bit(c))];
    if (place < 0) return nullptr;
    return &layer
                ->cells[static_cast<size_t>((slot - layer->slot_lo) / DUAL_BLOCKS_PER_RUN)][static_cast<size_t>(place)];
}

// Each cell owns DUAL_SLOTS identities: centres first, then vertices, face points and pinches.
// Vertices take four per level, so piece must be 0 to 3; level 1, piece 2 is the seventh.
// Identities grow with the cell number, so those of one z slice are contiguous when sorted.
VertexId dual_vertex_id(const DualGrid &d, const int64_t c[3], int level, int piece) {
    return dual_cell_number(d, c) * DUAL_SLOTS + DUAL_CENTRES + static_cast<uint64_t>(level) * 4 +
           static_cast<uint64_t>(piece);
}

// Recovers level * 4 + piece from the vertex's identity, so x.id must come from dual_vertex_id; a
// centre's would wrap below zero. Six faces per vertex: slot 6, face 5 lands at 41.
VertexId dual_face_point_id(const DualGrid &d, const DualVertex &x, int face) {
    const uint64_t vertex_slot = x.id % DUAL_SLOTS - DUAL_CENTRES;
    return dual_cell_number(d, x.c) * DUAL_SLOTS + DUAL_CENTRES + DUAL_VERTEX_SLOTS + vertex_slot * 6 +
           static_cast<uint64_t>(face);
}

// Corner must be 0 to 3, or it runs into the next axis's identities.
VertexId dual_pinch_id(const DualGrid &d, const int64_t c[3], int axis, int corner) {
    return dual_cell_number(d, c) * DUAL_SLOTS + DUAL_CENTRES + DUAL_VERTEX_SLOTS + DUAL_FACE_SLOTS +
           static_cast<uint64_t>(axis) * 4 + static_cast<uint64_t>(corner);
}

VertexId dual_centre_id(const DualGrid &d, const int64_t c[3], int axis) {
    return dual_cell_number(d, c) * DUAL_SLOTS + static_cast<uint64_t>(axis);
}

// Undoes the numbering for every kind of identity: dividing by DUAL_SLOTS leaves the cell number,
// and dividing that by the cells per slice leaves z + 1.
int64_t dual_id_z(const DualGrid &d, VertexId id) {
    const uint64_t plane = static_cast<uint64_t>(d.n[0] + 2) * static_cast<uint64_t>(d.n[1] + 2);
    return static_cast<int64_t>(id / DUAL_SLOTS / plane) - 1;
}
