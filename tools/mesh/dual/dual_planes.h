// The crossings of a piece of surface as tangent planes, and what they
// say: their quadric (qef.h), the ways they face, whether they meet at a
// crease or a corner or lie along one smooth surface, and how far a point
// lies from them. The mesher, and the workers that project smooth pieces
// onto the surface (dual_projection.h), decide by the same functions on
// the same planes, so that they agree bit for bit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "mesh/dual/dual_cell.h"
#include "mesh/dual/dual_grid.h"
#include "mesh/dual/qef.h"

// The directions a vertex's surface faces: its crossings' normals, those
// within a few degrees of one already kept left out.
constexpr int DUAL_FACINGS = 4;

// Planes this part of a cell apart are one: a flat piece needs no
// projection, and --tolerance 0 merges flat faces.
constexpr double DUAL_ROUNDING = 1e-9;

// A crossing as a tangent plane.
struct DualPlane {
    double point[3], normal[3];
    double slope;  // f's gradient's length there, 0 where unmeasured
};

// What a set of planes says.
struct DualPlanes {
    Quadric q;
    int facings;
    float facing[DUAL_FACINGS][3];
    int feature;  // they meet at a crease or a corner (or face apart, across a knife edge)
};

// Keeps normal n among the facings unless one faces its way already.
void dual_add_facing(float facing[DUAL_FACINGS][3], int *facings, const double n[3]);
// The planes' quadric, facings and kind (in the order given: increasing
// edge number, as every tile orders them).
void dual_planes_read(const DualPlane *planes, size_t count, DualPlanes *out);
// The largest distance from x to the planes.
double dual_plane_distance(const DualPlane *planes, size_t count, const double x[3]);
// Whether the planes' normals all lie within 65 degrees of their mean: a
// cube's corner does, a knife edge does not.
int dual_facing_alike(const DualPlane *planes, size_t count);

// The crossing on the edge from point c along axis as a plane (as
// dual_edge_crossing gives it).
void dual_edge_plane(const DualGrid &d, const int64_t c[3], int axis, DualPlane *out);
// The planes of the crossed cube edges of cell c that piece `piece` holds
// (every piece's with -1), in increasing edge number; how many.
int dual_piece_planes(const DualGrid &d, const int64_t c[3], const CubePieces &pieces, int piece,
                      DualPlane out[CUBE_EDGES]);
