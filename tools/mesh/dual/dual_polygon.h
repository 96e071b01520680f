// The polygon of one crossed grid edge and its triangles.
//
// The polygon joins the vertices of the four cells around the edge, in
// order around it, turning counter-clockwise seen from outside the solid;
// a merged block that holds two of the four cells gives one vertex, so
// the polygon is a quad or a triangle (or nothing, where one block holds
// all four, or two hold two each). Why the result is manifold: a vertex's
// polygons are those of the crossed edges of its piece of surface, which
// close into one cycle through the faces of its cell (or block); two
// consecutive ones share the mesh edge to the vertex across that face.
// That edge is shared by no other polygon unless the piece crosses the
// face twice: a cell's cycle can, through an ambiguous face, and if the
// cell across the face has one cycle through both of the face's segments
// too, the two vertices would be joined by one mesh edge of four
// triangles. Such a pinched face gets a point on each of its two
// segments, and the polygons of the segment's two edges pass through it
// instead. A merged block meets each of its neighbours in one connected
// stretch of its boundary cycle (its faces are crossed once, by paths that
// cross each finer neighbour's face once: merged blocks and the cells in
// them have no ambiguous face), so no neighbour comes twice around it.
//
// Why no triangle turns over: seen along the edge, each cell's vertex
// lies strictly inside its quadrant around the edge (vertices are kept
// off their cells' faces), a block that holds two cells strictly inside
// their half plane, so the polygon is star-shaped around the edge and a
// quad always has a diagonal that cuts it into two triangles that turn the
// right way (the one of the two valid diagonals whose midpoint lies
// closer to the vertices' planes: along a crease, not across it). Seen
// that way a triangle with a half-plane vertex could still turn over, so
// every mesh edge between vertices of blocks of different sizes passes
// through a point on the face they share (placed by the crossings on the
// smaller one's face), which lies on the ray between their sectors; the
// polygon is then cut into ears, and failing that into a fan around the
// edge's crossing, whose triangles each span at most a half turn. Cells
// beyond the box lie on the rays of its faces: there the polygons are
// simple, not strictly star-shaped, and are cut the same way.
#pragma once
#include <cstdint>
#include <vector>

#include "mesh/dual/dual_octree.h"

struct DualPoint {
    VertexId id;
    double p[3];
};

struct DualTriangle {
    uint64_t order;  // the polygon's edge number times DUAL_TRIANGLES_PER_EDGE, plus its place in the polygon
    VertexId v[3];
};

// What a run of polygons makes.
struct DualPolygons {
    std::vector<DualPoint> points;  // every vertex a triangle uses (repeats allowed)
    std::vector<DualTriangle> triangles;
};

// Marks the merged blocks of top block t of the layer whose sides to
// smaller neighbours must pass through points on their faces
// (DualVertex::sides): those with a triangle that would turn over or face
// away from the surface without. The layers beside it are held.
void dual_mark_sides(const DualGrid &d, const DualWindow &w, DualLayer *layer, size_t t);

// The triangles of the polygon of the crossed edge from point c along axis.
void dual_polygon(const DualGrid &d, const DualWindow &w, const int64_t c[3], int axis, DualPolygons *out,
                  DualStats *stats);
