// The dual mesher's vertices, a layer of 2^levels cell layers at a time:
// the cells the surface passes through (one vertex per piece of surface),
// and the octree of merged cells that replace blocks of them, each top
// block of 2^levels cells on a side made on its own. Every decision here
// is a function of the samples, crossings and points on the surface of
// the cells concerned (never of the tile that makes it), so that every
// tile that needs a vertex makes it with the same bits. Cells are found by
// position: a layer keeps, per stored block, where each of its 64 cells'
// records lies (the cells beyond the box, on its faces, by cell number).
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "mesh/dual/dual_cell.h"
#include "mesh/dual/dual_grid.h"
#include "mesh/dual/dual_planes.h"
#include "mesh/dual/qef.h"

struct DualVertex {
    VertexId id;
    double p[3];
    int64_t c[3];  // its cell, or its block's first cell
    int level;     // the block is 2^level cells on a side; 0: one cell
    int facings;   // of facing
    float facing[DUAL_FACINGS][3];
    int sides;  // a merged block whose sides to smaller neighbours pass through points (dual_polygon.h)
};

// A cell the surface passes through.
struct DualCell {
    int64_t c[3];
    uint8_t inside;  // corners inside (bit per corner, dual_cell.h)
    uint8_t joined;  // ambiguous faces that join their inside corners
    uint8_t simple;  // one piece and no ambiguous face: it may merge
    uint8_t calm;    // one piece whose normals all lie near their mean: a block beside it may merge
    CubePieces pieces;
    double surface[3];         // the point on the surface of its first piece (cells in the box)
    const DualVertex *vertex;  // its first piece's vertex; the others follow
    const DualVertex *merged;  // the vertex of the largest merged block it lies in, or none
};

// A top block's vertices: its merged blocks' and its other cells' pieces'.
struct DualTop {
    int64_t c[3];  // its first cell
    std::vector<DualVertex> vertices;
    DualStats stats;
};

// A cell that is not calm, which no block beside it may merge across.
struct DualUnrest {
    int64_t top;  // its top block's number in the layer (DualLayer::top_number)
    int64_t c[3];
};

// One layer: the cells z from first_z to end_z - 1 (of the widened grid),
// dual_layer_size of them but at the grid's ends; its top blocks are the
// cubes of that many cells on a side in which its cells merge.
struct DualLayer {
    int64_t index = 0, first_z = 0, end_z = 0;
    int64_t slot_lo = 0, slot_hi = 0;          // its stored blocks, whose cells lie in the box
    std::vector<std::vector<DualCell>> cells;  // by fixed run of its stored blocks
    std::vector<int16_t> cell_at;              // 64 per stored block: the cell's place in its run's cells, or -1
    std::vector<DualCell> ghosts;              // beyond the box, by cell number
    std::vector<DualVertex> ghost_vertices;    // their pieces'
    std::vector<DualUnrest> unrest;            // by top block
    std::vector<DualTop> tops;                 // its top blocks that hold surface, in order
    DualStats stats;
};

// Stored blocks per run of a layer's cells.
constexpr int64_t DUAL_BLOCKS_PER_RUN = 64;

// A layer's cell layers, and a top block's side: 16, or the largest
// merged block where that is larger, so that no block spans two layers.
inline int64_t dual_layer_size(int levels) { return std::max<int64_t>(16, int64_t{1} << levels); }
// The number of cell c's top block within its layer.
int64_t dual_top_number(const DualGrid &d, int levels, const int64_t c[3]);

// The layer's cells: sets its bounds and runs (to be made by
// dual_layer_cells), the layer index of dual_layer_size cell layers.
void dual_layer_open(const DualGrid &d, int levels, int64_t index, DualLayer *layer);
int64_t dual_layer_runs(const DualLayer &layer);
// The cells of run r of the layer's stored blocks; with r =
// dual_layer_runs, the cells beyond the box.
void dual_layer_cells(const DualGrid &d, DualLayer *layer, int64_t r);
// Once every run is made: the layer's top blocks and cells that are not
// calm.
void dual_layer_join(const DualGrid &d, int levels, DualLayer *layer);

// The layers a mesher holds at once, by index.
struct DualWindow {
    std::vector<DualLayer *> at;  // ring, by index modulo its size
    int levels;
    const DualLayer *layer(int64_t index) const;
};

// The cell record of cell c, or none.
const DualCell *dual_cell_find(const DualWindow &w, const DualGrid &d, const int64_t c[3]);
int64_t dual_layer_of(const DualWindow &w, int64_t z);

// Merges the blocks of top block t of layer (the layers beside it held)
// and places its vertices.
void dual_top_vertices(const DualGrid &d, const DualSettings &settings, const DualWindow &w, DualLayer *layer,
                       size_t t);

// The point on the surface of smooth piece `piece` of cell c (in the box),
// whose planes are given and read: as the workers found it.
void dual_surface_point(const DualGrid &d, const int64_t c[3], int piece, const DualPlane *planes, size_t count,
                        const DualPlanes &said, double x[3]);
// The vertices of the pieces of a cell no block merges, appended to out
// (which has room for them).
void dual_cell_vertices(const DualGrid &d, const DualCell &cell, std::vector<DualVertex> *out, DualStats *stats);

// The identities of the mesher's points (dual.h).
VertexId dual_vertex_id(const DualGrid &d, const int64_t c[3], int level, int piece);
VertexId dual_face_point_id(const DualGrid &d, const DualVertex &x, int face);
VertexId dual_pinch_id(const DualGrid &d, const int64_t c[3], int axis, int corner);
VertexId dual_centre_id(const DualGrid &d, const int64_t c[3], int axis);
// The z of the cell an identity names.
int64_t dual_id_z(const DualGrid &d, VertexId id);
