// The dual mesher's vertices: one per piece of surface in each cell it
// passes through, and the octree of merged cells that replace blocks of
// them. Every decision here is a function of the samples and crossings
// inside the cell or block concerned (never of the tile that makes it),
// so that every tile that needs a vertex makes it with the same bits.
#pragma once
#include <cstdint>
#include <vector>

#include "mesh/dual/dual_cell.h"
#include "mesh/dual/dual_grid.h"
#include "mesh/dual/qef.h"

// The directions a vertex's surface faces: its crossings' normals, those
// within a few degrees of one already kept left out.
constexpr int DUAL_FACINGS = 4;

// Keeps normal n among the facings unless one faces its way already.
void dual_add_facing(float facing[DUAL_FACINGS][3], int *facings, const double n[3]);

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
    int32_t vertex;  // its first piece's vertex; the others follow
    int32_t merged;  // the vertex of the largest merged block it lies in, or -1
};

struct DualCells {
    std::vector<DualCell> cells;
    DualIndex cell_at;  // by dual_cell_number
    std::vector<DualVertex> vertices;
    uint64_t vertex_base;  // identities of cell vertices start here (dual edge numbers come first)
};

// The vertices of every cell that has both ends of a crossed edge among
// the held samples (and of the cells beyond the box beside inside points
// on it), then the merged blocks.
// The cells and blocks are made on parallel's workers; the result does
// not depend on how many it has.
void dual_cells_build(const DualGrid &d, const DualSettings &settings, const ParallelFor &parallel, DualCells *cells,
                      DualStats *stats);

// The cell record of cell c, or none.
const DualCell *dual_cell_find(const DualCells &cells, const DualGrid &d, const int64_t c[3]);

// Whether cube face f of cell c joins its inside corners, were it
// ambiguous: the bilinear saddle of the face's samples is inside (inside
// corners' product above the outside corners'); never on the box's faces,
// so that two inside points diagonal on a cap stay apart.
int dual_face_joins(const DualGrid &d, const int64_t c[3], int f);

// Identities above the vertices': where a polygon's extra points start.
uint64_t dual_vertex_end(const DualGrid &d);
VertexId dual_vertex_id(const DualGrid &d, const int64_t c[3], int level, int piece);

// Eigenvalues of a quadric below this part of its largest say nothing:
// far above the noise of normals by central differences, below the
// curvature a round crease (a hole's rim) shows across a cell, so that its
// vertex is placed on it by all three directions.
constexpr double DUAL_EIGEN_CUTOFF = 1e-5;
// A vertex's planes may meet this part of its cell beyond it (rounding; it
// is then held on the cell's side); further out they show a feature of
// another cell, and the vertex is placed with fewer of them.
constexpr double DUAL_SLACK = 1e-6;
