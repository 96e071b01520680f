// Dual contouring: the sampled grid of f, with the point where the surface
// crosses each crossed axis edge and the surface's normal there, and a
// point on the surface for each smooth piece of surface in a cell, becomes a
// closed, consistently oriented, manifold, indexed triangle mesh of f = 0,
// solid where f > 0, whose vertices sit on the solid's sharp edges and
// corners and on the surface elsewhere.
//
// Every cell the surface passes through gets a vertex per piece of
// surface in it (dual_cell.h): where the quadric error of the crossings'
// tangent planes is least within the cell (qef.h) when the planes meet at
// a crease or a corner, else the piece's point on the surface
// (dual_projection.h). Every crossed axis edge gets the polygon of the
// vertices of the four cells around it. Cells are merged on an octree, up
// to 2^levels on a side, where every crossing's tangent plane passes
// within the tolerance of the merged vertex and the surface inside it is
// one disk meeting each face of it at most once (the merge changes no
// topology). The box is closed by treating the points beyond it as
// outside: the cells beyond each face, edge and corner of the box are
// flattened onto it, so the caps are exact and flat.
//
// The mesh is made layer after layer of 2^levels cell layers along z (the
// slowest axis of the identities), each layer's cells, blocks, polygons
// and triangles made on the threads in fixed runs and released once the
// layers beside it are done; it is handed on a layer at a time in the
// mesh's order, so that a caller can write it as it is made.
//
// Guarantees, each argued where it is made: every vertex lies in its
// (merged) cell; every edge of the mesh has two triangles, every vertex
// one fan of them; every triangle, seen along the grid edge whose polygon
// it belongs to, turns the way the surface's orientation says (no
// flipped or zero-area triangle).
//
// The mesher reads the samples (kept by blocks, blocks.h), crossings and
// points on the surface through dual_grid.h only. Every cell with the
// surface in it lies in a block that is sampled, so the mesh is the same
// whichever blocks a proof let go unsampled.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "mesh/blocks.h"
#include "mesh/grid.h"
#include "mesh/mesh.h"
#include "mesh/slab.h"

struct DualEdges;

// A crossed edge's crossing and the outward unit normal there; a zero
// normal where it could not be measured (that crossing gives no plane).
struct DualCrossing {
    double at;        // the crossing's coordinate along its edge's axis
    float normal[3];  //
    float slope;      // f's gradient's length there, 0 where unmeasured
};

// What one tile of the mesh is made from.
struct DualInput {
    Slab tile;                      // the cells whose surface this tile makes
    const SampleBlocks *samples;    // of the planes held (dual_held_planes), its slab
    const DualEdges *edges;         // the held samples' crossed axis edges and surface cells (dual_edges.h)
    const DualCrossing *crossings;  // one per crossed edge
    const double *projected;  // per piece of surface: how far along its start's direction its point lies, 0 for none
                              // (dual_projection.h)
};

struct DualSettings {
    double tolerance;  // merged cells: how far (in cells) a crossing's tangent plane may pass from the vertex
    int levels;        // cells merge up to 2^levels on a side; 0: no merging
};

constexpr int DUAL_MAX_LEVELS = 6;
constexpr double DUAL_DEFAULT_TOLERANCE = 0.05;
constexpr int DUAL_DEFAULT_LEVELS = 4;

// What the mesher did, for tests and benchmarks.
struct DualStats {
    int64_t cell_vertices = 0;    // vertices of unmerged cells
    int64_t split_cells = 0;      // cells with more than one piece of surface
    int64_t merged_vertices = 0;  // vertices of merged cells
    int64_t merged_cells = 0;     // cells they replace
    int64_t on_surface = 0;       // vertices placed on the surface (the rest at creases and corners)
    int64_t pinched_faces = 0;    // faces where two pieces of each side meet twice (given a vertex each)
    int64_t fans = 0;             // polygons cut as a fan around their edge's crossing
    int64_t folded = 0;           // triangles that could not be made to turn the right way (never expected)
};
void dual_stats_add(DualStats *total, const DualStats &part);

// The mesher's work on threads comes in fixed runs of this many cells,
// blocks or grid rows, each made into a part of its own, the parts joined
// in order: the same mesh on any number of threads.
constexpr int64_t DUAL_PER_RUN = 64;

// The sample planes (across the slab's axis) that tile's surface needs:
// every merged cell that may meet its cells or their neighbours.
void dual_held_planes(const Slab &tile, int levels, int32_t *first, int32_t *end);

// The identities of the mesher's vertices: every one is named by a cell
// of the grid widened by a layer beyond the box (cells -1 to n per axis,
// by dual_cell_number) and a slot, in that order, so that they increase
// with the cell's z and a layer's vertices follow the layer before's:
// slots 0 to 2 the crossing on the edge from the cell's lower corner
// along x, y or z (the centre of a fan); then the vertex of piece p of the
// block of 2^level cells whose first cell it is; then a point on face f
// of that block's side (where a polygon's side between blocks of
// different sizes passes); then a point on the segment that cuts corner k
// off the cell's upper face across axis a (a pinched face).
constexpr uint64_t DUAL_CENTRES = 3;
constexpr uint64_t DUAL_VERTEX_SLOTS = (DUAL_MAX_LEVELS + 1) * 4;
constexpr uint64_t DUAL_FACE_SLOTS = DUAL_VERTEX_SLOTS * 6;
constexpr uint64_t DUAL_PINCH_SLOTS = 3 * 4;
constexpr uint64_t DUAL_SLOTS = DUAL_CENTRES + DUAL_VERTEX_SLOTS + DUAL_FACE_SLOTS + DUAL_PINCH_SLOTS;

// A triangle's order: the edge number of its polygon's crossed edge (by
// its lower end, cells of the widened grid from -1 to n + 1 per axis, x
// fastest, times 3 plus the axis) times this, plus its place in the
// polygon.
constexpr uint64_t DUAL_TRIANGLES_PER_EDGE = 16;

// Where the mesher keeps the vertex with identity id: the box of its cell
// or merged cell, the face on which a point put into a polygon's side
// lies, or the edge whose crossing it is. 1 with lo, hi filled, or 0 for
// an identity that is none of these.
int dual_vertex_region(const MeshGrid &g, VertexId id, double lo[3], double hi[3]);

// The crossed edge (from point c, which may lie beyond the box, along
// axis) whose polygon the triangle of this order belongs to. 1, or 0 for
// an order that is no edge's.
int dual_triangle_edge(const MeshGrid &g, uint64_t order, int64_t c[3], int *axis);

// The box of the four cells around the edge from point c along axis,
// flattened where they lie beyond the grid's box: every vertex of the
// edge's polygon lies in a region (dual_vertex_region) that meets it.
void dual_edge_box(const MeshGrid &g, const int64_t c[3], int axis, double lo[3], double hi[3]);

// Whether tile makes the polygon of the edge from point c along axis: an
// edge across the slab's axis by the cell layer it crosses, an edge
// within a sample plane by the plane (the last plane belongs to the last
// tile), the edges to points beyond the box by the tiles at that face.
int dual_owns_edge(const Slab &tile, const int64_t c[3], int axis);

// One layer of the tile's part of the mesh as the mesher hands it on: the
// vertices whose identities lie in the layer (increasing), numbered on
// from the layers before, and the triangles of the layer's polygons
// (increasing order) with their vertices' numbers.
struct DualLayerMesh {
    std::vector<VertexId> ids;
    std::vector<double> positions;        // 3 per vertex
    std::vector<TileTriangle> triangles;  // vertex numbers of the whole part
};
// Takes a layer; 0 stops the mesher (the caller's writing failed).
using DualSink = std::function<int(const DualLayerMesh &layer)>;

// Builds the tile's part of the mesh, handing it on layer by layer:
// surface vertices are identified by their cell (or merged cell) and
// piece, the extra vertices of a polygon by what they lie on, triangles by
// their grid edge. 1, or 0 where the sink stopped it.
int build_dual_mesh(const DualInput &in, const DualSettings &settings, const ParallelFor &parallel,
                    const DualSink &sink, DualStats *stats);
// The same, gathered into the tile's part (mesh.h).
void build_dual_tile_mesh(const DualInput &in, const DualSettings &settings, const ParallelFor &parallel,
                          TileMesh *tile, DualStats *stats);
