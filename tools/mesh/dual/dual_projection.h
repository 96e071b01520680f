// Each smooth piece of surface in a cell (one whose crossings' planes do
// not meet at a crease or a corner, dual_planes.h) gets a point on the
// surface itself, where the mesher puts the vertex of an unmerged smooth
// piece and finds that of a smooth merged block: from the mean of the
// piece's crossings, along the mean of their normals, a Newton step on f,
// staying in the cell. It is found, like a crossing
// (dual_crossing.h), a step at a time on a plain record per piece, so
// that the workers evaluate many side by side; the mesher finds the same
// start again from the crossings and keeps only how far along its
// direction the point lies.
#pragma once
#include <cstdint>
#include <vector>

#include "mesh/dual/dual_crossing.h"
#include "mesh/dual/dual_planes.h"

// Evaluations one projection takes at most.
constexpr int DUAL_PROJECTION_STEPS = 1;
// The evaluations numbered by one crossed edge: its crossing's, then the
// projections of the pieces of the four cells around it whose first edge
// it is (by the cell's place around it), so that every evaluation of the
// vertices has a number of its own for a failed point.
constexpr int DUAL_EDGE_STEPS = DUAL_CROSSING_STEPS + 4 * DUAL_PROJECTION_STEPS;

struct DualPieceStart {
    double point[3];      // the mean of the piece's crossings
    double direction[3];  // the mean of their normals, of unit length
    double slope;         // the mean of their slopes
    double lo[3], hi[3];  // the cell's box
};

// The start of a piece from its planes and what they say (in the cell's
// box lo .. hi): 1 where the piece is smooth and its point is worth
// seeking, 0 where its planes meet at a crease or a corner, all pass
// through their crossings' mean already (a flat face), or say nothing.
int dual_piece_start(const DualPlane *planes, size_t count, const DualPlanes &said, const double lo[3],
                     const double hi[3], DualPieceStart *out);

// A piece of surface to project, as the workers see it.
struct DualPiece {
    int64_t c[3];  // its cell's lower corner
    int piece;     // its number in the cell
    EdgeKey edge;  // the first of its crossed edges by key, where a failure projecting it is counted
    int around;    // which of the four cells around that edge its cell is, 0 to 3
    int project;   // its start is worth projecting
    DualPieceStart from;
};
// Piece `piece` of the cell whose lower corner is c, which holds surface.
void dual_piece(const DualGrid &d, const int64_t c[3], int piece, DualPiece *out);
// The pieces of the surface cells of stored block slot, in their numbers'
// order (dual_edges.h).
void dual_block_pieces(const DualGrid &d, int64_t slot, std::vector<DualPiece> *out);

struct DualProjection {
    DualPieceStart from;
    double t;   // how far along the direction the point lies, once done
    int steps;  // evaluations given out
    int done;
};

void dual_projection_begin(const DualPieceStart &from, DualProjection *p);
// As dual_edge_next: 1 with the point to evaluate, 0 when done.
int dual_projection_next(DualProjection *p, double x[3]);
void dual_projection_value(DualProjection *p, double value);

// The whole projection of a start, evaluating through f; how far along
// the direction the point lies.
double dual_project(const DualPieceStart &from, const DualEvaluate &f);

// The point t along the start's direction, held in the cell.
void dual_projected_point(const DualPieceStart &from, double t, double x[3]);
