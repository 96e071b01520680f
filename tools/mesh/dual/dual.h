// Dual contouring: the sampled grid of f, with the point where the surface
// crosses each crossed axis edge and the surface's normal there, becomes
// a closed, consistently oriented, manifold, indexed triangle mesh of
// f = 0, solid where f > 0, whose vertices sit on the solid's sharp edges
// and corners.
//
// Every cell the surface passes through gets a vertex per piece of
// surface in it (dual_cell.h), placed where the quadric error of the
// crossings' tangent planes is least within the cell (qef.h); every
// crossed axis edge gets the polygon of the vertices of the four cells
// around it. Cells are merged on an octree, up to 2^levels on a side,
// where the merged cell's planes stay within the tolerance of its vertex
// and the surface inside it is one disk meeting each face of it at most
// once (the merge changes no topology). The box is closed by treating the
// points beyond it as outside: the cells beyond each face, edge and corner
// of the box are flattened onto it, so the caps are exact and flat.
//
// Guarantees, each argued where it is made: every vertex lies in its
// (merged) cell; every edge of the mesh has two triangles, every vertex
// one fan of them; every triangle, seen along the grid edge whose polygon
// it belongs to, turns the way the surface's orientation says (no
// flipped or zero-area triangle).
//
// The mesher reads the samples (kept by blocks, blocks.h) and crossings
// through dual_grid.h only. Every cell with the surface in it lies in a
// block that is sampled, so the mesh is the same whichever blocks a proof
// let go unsampled.
#pragma once
#include <cstdint>
#include <vector>

#include "mesh/blocks.h"
#include "mesh/grid.h"
#include "mesh/mesh.h"
#include "mesh/slab.h"

// A crossed edge's point on the surface and the outward unit normal there;
// a zero normal where it could not be measured (that crossing gives no
// plane).
struct DualCrossing {
    double point[3];
    double normal[3];
};

// What one tile of the mesh is made from.
struct DualInput {
    Slab tile;                      // the cells whose surface this tile makes
    const SampleBlocks *samples;    // of the planes held (dual_held_planes), its slab
    const EdgeKey *keys;            // the crossed axis edges of the held samples, increasing
    const DualCrossing *crossings;  // one per key
    int64_t count;                  // of keys
};

struct DualSettings {
    double tolerance;  // merged cells: largest root mean square distance of their planes from the vertex, in cells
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
    int64_t pinched_faces = 0;    // faces where two pieces of each side meet twice (given a vertex each)
    int64_t fans = 0;             // polygons cut as a fan around their edge's crossing
    int64_t folded = 0;           // triangles that could not be made to turn the right way (never expected)
};
void dual_stats_add(DualStats *total, const DualStats &part);

// The mesher's work on threads comes in fixed runs of this many cells,
// blocks or crossed edges, each made into a part of its own, the parts
// joined in order: the same mesh on any number of threads.
constexpr int64_t DUAL_PER_RUN = 512;

// The sample planes (across the slab's axis) that tile's surface needs:
// every merged cell that may meet its cells or their neighbours.
void dual_held_planes(const Slab &tile, int levels, int32_t *first, int32_t *end);

// Every crossed axis edge (directions 0, 1, 2) with both ends among the
// held samples, in increasing order.
void dual_find_crossings(const SampleBlocks &held, const ParallelFor &parallel, std::vector<EdgeKey> *keys);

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

// Builds the tile's part of the mesh (mesh.h): surface vertices are
// identified by their cell (or merged cell) and piece, the extra vertices
// of a polygon by what they lie on, triangles by their grid edge.
// The cells and blocks are made on parallel's workers (the same mesh on
// any number).
void build_dual_tile_mesh(const DualInput &in, const DualSettings &settings, const ParallelFor &parallel,
                          TileMesh *tile, DualStats *stats);
