// One tile of the dual mesh, layer after layer: the cells of a layer
// (dual_octree.h), its merged blocks and vertices once the layers beside
// it have their cells, the sides of its merged blocks once those have
// their vertices, the polygons of its crossed edges (dual_polygon.h) once
// its blocks and the ones below have their sides, and its vertices sorted
// and its triangles numbered once the polygons of the layer above, which
// use its vertices too, are made. Each step of the walk makes one stage of
// each of a few layers at once, all of them as tasks of one run on the
// threads (each task a fixed part: a run of blocks, a top block, a run of
// grid rows, a slice of cells), and hands the oldest layer on.
//
// A tile owns the edges whose polygons lie in its cells' layers: an edge
// across the slab's axis by the layer it crosses, an edge within a sample
// plane by the plane (the last plane belongs to the last tile), as the
// tetrahedral mesher owns its crossings.
#include <algorithm>
#include <functional>

#include "mesh/dual/dual.h"
#include "mesh/dual/dual_edges.h"
#include "mesh/dual/dual_grid.h"
#include "mesh/dual/dual_octree.h"
#include "mesh/dual/dual_polygon.h"

namespace {

// When each stage of a layer is made: so many steps after its cells.
enum Stage { CELLS, TOPS, SIDES, POLYGONS, SORT, RESOLVE, STAGES };
constexpr int LAG[STAGES] = {0, 2, 4, 5, 7, 8};
// The layers held at once: a layer is last read by the resolving of the
// one above.
constexpr int HELD = LAG[RESOLVE] + 2;

// Block rows (of one z slice of cells) per run of polygons.
constexpr int64_t ROWS_PER_RUN = 8;

// The polygons of one slice of cells z and one block row b: the grid rows
// z, 4 b .. 4 b + 3 (and -1 before them where b is 0), of the edges whose
// lower ends lie in the blocks of block row b and block layer max(z, 0) /
// 4, the stored ones first .. end - 1 of them.
struct RowItem {
    int64_t z, b;
    int64_t first, end;
};

struct LayerWork {
    DualLayer layer;
    std::vector<RowItem> items;
    std::vector<DualPolygons> runs;  // of items
    std::vector<DualStats> run_stats;
    std::vector<std::vector<DualPoint>> slices;  // its vertices, sorted, per cell z
    std::vector<int64_t> slice_base;             // the number of each slice's first vertex
    std::vector<std::vector<TileTriangle>> resolved;
};

struct Walk {
    DualGrid d;
    const DualSettings *settings;
    DualWindow window;
    std::vector<LayerWork> work;  // ring, as the window's
    int64_t first_layer, last_layer;
    int64_t vertices = 0;  // numbered so far
    DualStats stats;
    LayerWork *at(int64_t index) const {
        if (index < first_layer || index > last_layer) return nullptr;
        const LayerWork &w = work[static_cast<size_t>(((index % HELD) + HELD) % HELD)];
        return w.layer.index == index ? const_cast<LayerWork *>(&w) : nullptr;
    }
};

// Whether a row of blocks holds an inside point on the box's faces that
// an edge from beyond it crosses to (a cap's side), where its blocks are
// proven inside and hold no samples.
int row_reaches_box(const SampleBlocks &s, int64_t b, int64_t c, int face_row) {
    const int64_t last = s.blocks[0] - 1;
    if (blocks_state(s, 0, b, c) == BLOCK_INSIDE || blocks_state(s, last, b, c) == BLOCK_INSIDE) return 1;
    if (!face_row) return 0;
    for (int64_t a = 0; a <= last; a++)
        if (blocks_state(s, a, b, c) == BLOCK_INSIDE) return 1;
    return 0;
}

// The rows of the layer's polygons, by slice of cells and block row.
void list_items(const DualGrid &d, const DualLayer &layer, std::vector<RowItem> *items) {
    const SampleBlocks &s = *d.in->samples;
    const int64_t plane = s.blocks[0] * s.blocks[1];
    for (int64_t z = layer.first_z; z < layer.end_z; z++) {
        const int64_t c = std::max<int64_t>(z, 0) / BLOCK_SIDE;
        auto from = std::lower_bound(s.stored.begin(), s.stored.end(), c * plane);
        for (int64_t b = 0; b < s.blocks[1]; b++) {
            const auto to = std::lower_bound(from, s.stored.end(), (c * s.blocks[1] + b + 1) * s.blocks[0]);
            const int face_row = b == 0 || b == s.blocks[1] - 1 || z == -1 || z == d.n[2];
            if (from != to || row_reaches_box(s, b, c, face_row))
                items->push_back(RowItem{z, b, from - s.stored.begin(), to - s.stored.begin()});
            from = to;
        }
    }
}

void polygon_at(const Walk &walk, const int64_t c[3], int axis, DualPolygons *out, DualStats *stats) {
    if (dual_owns_edge(walk.d.in->tile, c, axis)) dual_polygon(walk.d, walk.window, c, axis, out, stats);
}

// The polygons of the points of block a of a grid row: the crossed edges
// from them (mask, where the block is stored) and to points beyond the
// box's upper faces.
void block_polygons(const Walk &walk, int64_t a, const DualBlockIndex *index, int64_t y, int64_t z, DualPolygons *out,
                    DualStats *stats) {
    const DualGrid &d = walk.d;
    for (int u = 0; u < BLOCK_SIDE; u++) {
        const int64_t p[3] = {BLOCK_SIDE * a + u, y, z};
        if (p[0] > d.n[0]) break;
        const int bit = dual_bit(p);
        for (int axis = 0; axis < 3; axis++) {
            if (index && index->edges[axis] >> bit & 1)
                polygon_at(walk, p, axis, out, stats);
            else if (p[axis] == d.n[axis] && dual_inside(d, p))
                polygon_at(walk, p, axis, out, stats);
        }
    }
}

// The polygons of one grid row: its edges in increasing number, those to
// points beyond the box among them.
void row_polygons(const Walk &walk, const RowItem &item, int64_t y, DualPolygons *out, DualStats *stats) {
    const DualGrid &d = walk.d;
    const SampleBlocks &s = *d.in->samples;
    const int64_t z = item.z, c = std::max<int64_t>(z, 0) / BLOCK_SIDE, last = s.blocks[0] - 1;
    if (y < 0 || z < 0) {
        // The edges from beyond the box's lower y or z face.
        if ((y < 0) == (z < 0)) return;
        const int axis = y < 0 ? 1 : 2;
        for (int64_t a = 0; a <= last; a++) {
            if (blocks_state(s, a, item.b, c) == BLOCK_OUTSIDE) continue;
            for (int u = 0; u < BLOCK_SIDE && BLOCK_SIDE * a + u <= d.n[0]; u++) {
                int64_t p[3] = {BLOCK_SIDE * a + u, std::max<int64_t>(y, 0), std::max<int64_t>(z, 0)};
                if (!dual_inside(d, p)) continue;
                p[axis] = -1;
                polygon_at(walk, p, axis, out, stats);
            }
        }
        return;
    }
    // The edge from beyond the lower x face, then the row's points.
    const int64_t start[3] = {0, y, z}, beyond[3] = {-1, y, z};
    if (dual_inside(d, start)) polygon_at(walk, beyond, 0, out, stats);
    if (y == d.n[1] || z == d.n[2]) {
        // On an upper face every inside point has an edge beyond.
        for (int64_t a = 0; a <= last; a++) {
            if (blocks_state(s, a, item.b, c) == BLOCK_OUTSIDE) continue;
            const int32_t slot = blocks_slot(s, a, item.b, c);
            block_polygons(walk, a, slot >= 0 ? &d.in->edges->blocks[static_cast<size_t>(slot)] : nullptr, y, z, out,
                           stats);
        }
        return;
    }
    int64_t done = -1;
    for (int64_t slot = item.first; slot < item.end; slot++) {
        done = s.stored[static_cast<size_t>(slot)] % s.blocks[0];
        block_polygons(walk, done, &d.in->edges->blocks[static_cast<size_t>(slot)], y, z, out, stats);
    }
    // The last block, where it holds no samples, for the edge beyond the
    // upper x face.
    if (done < last) block_polygons(walk, last, nullptr, y, z, out, stats);
}

void polygons_run(const Walk &walk, LayerWork *w, int64_t r) {
    DualPolygons &out = w->runs[static_cast<size_t>(r)];
    DualStats &stats = w->run_stats[static_cast<size_t>(r)];
    const int64_t end = std::min(static_cast<int64_t>(w->items.size()), (r + 1) * ROWS_PER_RUN);
    for (int64_t i = r * ROWS_PER_RUN; i < end; i++) {
        const RowItem &item = w->items[static_cast<size_t>(i)];
        for (int64_t y = item.b == 0 ? -1 : BLOCK_SIDE * item.b; y < BLOCK_SIDE * (item.b + 1); y++)
            if (y <= walk.d.n[1]) row_polygons(walk, item, y, &out, &stats);
    }
    std::sort(out.points.begin(), out.points.end(), [](const DualPoint &x, const DualPoint &y) { return x.id < y.id; });
    out.points.erase(std::unique(out.points.begin(), out.points.end(),
                                 [](const DualPoint &x, const DualPoint &y) { return x.id == y.id; }),
                     out.points.end());
}

// The first identity of the cells z onwards.
VertexId slice_start(const DualGrid &d, int64_t z) {
    const int64_t c[3] = {-1, -1, z};
    return dual_cell_number(d, c) * DUAL_SLOTS;
}

// The vertices of slice z of the layer: those of its polygons' points and
// of the layer above's whose identity lies in the slice.
void sort_slice(const Walk &walk, LayerWork *w, int64_t z) {
    const VertexId from = slice_start(walk.d, z), to = slice_start(walk.d, z + 1);
    std::vector<DualPoint> &out = w->slices[static_cast<size_t>(z - w->layer.first_z)];
    for (const LayerWork *source : {w, walk.at(w->layer.index + 1)}) {
        if (!source) continue;
        for (const DualPolygons &run : source->runs) {
            auto lo = std::lower_bound(run.points.begin(), run.points.end(), from,
                                       [](const DualPoint &p, VertexId id) { return p.id < id; });
            auto hi = std::lower_bound(lo, run.points.end(), to,
                                       [](const DualPoint &p, VertexId id) { return p.id < id; });
            out.insert(out.end(), lo, hi);
        }
    }
    std::sort(out.begin(), out.end(), [](const DualPoint &x, const DualPoint &y) { return x.id < y.id; });
    out.erase(std::unique(out.begin(), out.end(), [](const DualPoint &x, const DualPoint &y) { return x.id == y.id; }),
              out.end());
}

// The number of the vertex with identity id, or -1.
int64_t number_of(const Walk *walk, VertexId id) {
    const int64_t z = dual_id_z(walk->d, id);
    const LayerWork *w = walk->at(dual_layer_of(walk->window, z));
    if (!w || z < w->layer.first_z || z >= w->layer.end_z) return -1;
    const size_t slice = static_cast<size_t>(z - w->layer.first_z);
    const std::vector<DualPoint> &points = w->slices[slice];
    auto at = std::lower_bound(points.begin(), points.end(), id,
                               [](const DualPoint &p, VertexId v) { return p.id < v; });
    if (at == points.end() || at->id != id) return -1;
    return w->slice_base[slice] + (at - points.begin());
}

void resolve_run(Walk *walk, LayerWork *w, int64_t r, DualStats *stats) {
    const DualPolygons &run = w->runs[static_cast<size_t>(r)];
    std::vector<TileTriangle> &out = w->resolved[static_cast<size_t>(r)];
    out.resize(run.triangles.size());
    for (size_t t = 0; t < run.triangles.size(); t++) {
        out[t].order = run.triangles[t].order;
        for (int k = 0; k < 3; k++) {
            const int64_t v = number_of(walk, run.triangles[t].v[k]);
            stats->folded += v < 0;
            out[t].v[k] = static_cast<int32_t>(v);
        }
    }
}

// A task of one step: a stage of a layer and its part.
struct Task {
    Stage stage;
    LayerWork *work;
    int64_t part;
};

void run_task(Walk *walk, const Task &t) {
    DualLayer &layer = t.work->layer;
    switch (t.stage) {
        case CELLS: dual_layer_cells(walk->d, &layer, t.part); return;
        case TOPS:
            dual_top_vertices(walk->d, *walk->settings, walk->window, &layer, static_cast<size_t>(t.part));
            return;
        case SIDES: dual_mark_sides(walk->d, walk->window, &layer, static_cast<size_t>(t.part)); return;
        case POLYGONS: polygons_run(*walk, t.work, t.part); return;
        case SORT: sort_slice(*walk, t.work, layer.first_z + t.part); return;
        case RESOLVE: resolve_run(walk, t.work, t.part, &t.work->run_stats[static_cast<size_t>(t.part)]); return;
        case STAGES: return;
    }
}

// How many tasks a stage of a layer takes, its inputs being made.
int64_t parts_of(const Walk &walk, LayerWork *w, Stage stage) {
    switch (stage) {
        case CELLS: return dual_layer_runs(w->layer) + 1;
        case TOPS:
        case SIDES: return static_cast<int64_t>(w->layer.tops.size());
        case POLYGONS:
            list_items(walk.d, w->layer, &w->items);
            w->runs.assign(static_cast<size_t>((static_cast<int64_t>(w->items.size()) + ROWS_PER_RUN - 1) /
                                               ROWS_PER_RUN),
                           DualPolygons());
            w->run_stats.assign(w->runs.size(), DualStats());
            return static_cast<int64_t>(w->runs.size());
        case SORT:
            w->slices.assign(static_cast<size_t>(w->layer.end_z - w->layer.first_z), {});
            return static_cast<int64_t>(w->slices.size());
        case RESOLVE: w->resolved.assign(w->runs.size(), {}); return static_cast<int64_t>(w->runs.size());
        case STAGES: return 0;
    }
    return 0;
}

// What a stage leaves to do once all its tasks are done, in order.
int finish(Walk *walk, LayerWork *w, Stage stage, const DualSink &sink) {
    DualLayer &layer = w->layer;
    switch (stage) {
        case CELLS: dual_layer_join(walk->d, walk->window.levels, &layer); return 1;
        case TOPS:
            dual_stats_add(&walk->stats, layer.stats);
            for (const DualTop &top : layer.tops) dual_stats_add(&walk->stats, top.stats);
            return 1;
        case SIDES:
        case POLYGONS: return 1;
        case SORT:
            w->slice_base.resize(w->slices.size());
            for (size_t s = 0; s < w->slices.size(); s++) {
                w->slice_base[s] = walk->vertices;
                walk->vertices += static_cast<int64_t>(w->slices[s].size());
            }
            return 1;
        case RESOLVE: {
            DualLayerMesh out;
            for (const std::vector<DualPoint> &slice : w->slices)
                for (const DualPoint &p : slice) {
                    out.ids.push_back(p.id);
                    out.positions.insert(out.positions.end(), p.p, p.p + 3);
                }
            for (size_t r = 0; r < w->resolved.size(); r++) {
                out.triangles.insert(out.triangles.end(), w->resolved[r].begin(), w->resolved[r].end());
                dual_stats_add(&walk->stats, w->run_stats[r]);
            }
            std::vector<std::vector<TileTriangle>>().swap(w->resolved);
            return sink(out);
        }
        case STAGES: return 1;
    }
    return 1;
}

// Frees what no later stage of the walk reads: a layer's cells once the
// layer above has its polygons, its polygons' points once it has sorted
// its vertices (the layer below sorted them a step before).
void release(Walk *walk, int64_t step) {
    if (LayerWork *w = walk->at(step - LAG[POLYGONS] - 1)) {
        std::vector<std::vector<DualCell>>().swap(w->layer.cells);
        std::vector<int16_t>().swap(w->layer.cell_at);
        std::vector<DualTop>().swap(w->layer.tops);
        std::vector<DualCell>().swap(w->layer.ghosts);
        std::vector<DualVertex>().swap(w->layer.ghost_vertices);
        w->layer.slot_hi = w->layer.slot_lo;
    }
    if (LayerWork *w = walk->at(step - LAG[SORT]))
        for (DualPolygons &run : w->runs) std::vector<DualPoint>().swap(run.points);
}

}  // namespace

void dual_stats_add(DualStats *total, const DualStats &part) {
    total->cell_vertices += part.cell_vertices;
    total->split_cells += part.split_cells;
    total->merged_vertices += part.merged_vertices;
    total->merged_cells += part.merged_cells;
    total->on_surface += part.on_surface;
    total->pinched_faces += part.pinched_faces;
    total->fans += part.fans;
    total->folded += part.folded;
}

int build_dual_mesh(const DualInput &in, const DualSettings &settings, const ParallelFor &parallel,
                    const DualSink &sink, DualStats *stats) {
    Walk walk;
    dual_grid_open(&walk.d, in);
    walk.settings = &settings;
    walk.window.levels = std::min(settings.levels, DUAL_MAX_LEVELS);
    walk.window.at.assign(HELD, nullptr);
    walk.work.resize(HELD);
    for (LayerWork &w : walk.work) w.layer.index = INT64_MIN;
    // The layers of the cells held: beyond the box's faces where the held
    // planes reach them.
    const Slab &h = in.samples->slab;
    int64_t z_lo = -1, z_hi = walk.d.n[2];
    if (h.axis == 2) {
        z_lo = h.first == 0 ? -1 : h.first;
        z_hi = h.end == walk.d.n[2] ? walk.d.n[2] : h.end - 1;
    }
    walk.first_layer = dual_layer_of(walk.window, z_lo);
    walk.last_layer = dual_layer_of(walk.window, z_hi);
    int ok = 1;
    for (int64_t step = walk.first_layer; ok && step <= walk.last_layer + LAG[RESOLVE]; step++) {
        if (step <= walk.last_layer) {
            LayerWork &w = walk.work[static_cast<size_t>(((step % HELD) + HELD) % HELD)];
            w = LayerWork();
            dual_layer_open(walk.d, walk.window.levels, step, &w.layer);
            walk.window.at[static_cast<size_t>(((step % HELD) + HELD) % HELD)] = &w.layer;
        }
        std::vector<Task> tasks;
        for (int stage = 0; stage < STAGES; stage++) {
            LayerWork *w = walk.at(step - LAG[stage]);
            if (!w) continue;
            const int64_t parts = parts_of(walk, w, static_cast<Stage>(stage));
            for (int64_t p = 0; p < parts; p++) tasks.push_back(Task{static_cast<Stage>(stage), w, p});
        }
        parallel(static_cast<int64_t>(tasks.size()),
                 [&](int64_t i, int) { run_task(&walk, tasks[static_cast<size_t>(i)]); });
        for (int stage = 0; stage < STAGES && ok; stage++)
            if (LayerWork *w = walk.at(step - LAG[stage])) ok = finish(&walk, w, static_cast<Stage>(stage), sink);
        release(&walk, step);
    }
    if (stats) dual_stats_add(stats, walk.stats);
    return ok;
}

void build_dual_tile_mesh(const DualInput &in, const DualSettings &settings, const ParallelFor &parallel,
                          TileMesh *tile, DualStats *stats) {
    *tile = TileMesh();
    build_dual_mesh(
        in, settings, parallel,
        [tile](const DualLayerMesh &layer) {
            tile->ids.insert(tile->ids.end(), layer.ids.begin(), layer.ids.end());
            tile->positions.insert(tile->positions.end(), layer.positions.begin(), layer.positions.end());
            tile->triangles.insert(tile->triangles.end(), layer.triangles.begin(), layer.triangles.end());
            return 1;
        },
        stats);
}
