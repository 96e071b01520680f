// The quadric error of a set of tangent planes: the sum of squared
// distances from a point to the planes through the crossing points with
// their surface normals. The dual mesher puts each vertex where this sum
// is least, within its cell, so that vertices land on the solid's edges
// and corners where the planes meet there.
//
// The sums are kept about the mass point (the mean of the crossing
// points), which keeps them small and the solve well conditioned, and are
// added in the order the caller gives (the dual mesher gives increasing
// edge keys, so that every tile that builds a quadric gets the same bits).
// No geometry outside this file knows the layout.
#pragma once
#include <cstdint>

struct Quadric {
    double mass[3];  // the mean of the points
    double a[6];     // sum of n n^T: xx, xy, xz, yy, yz, zz
    double r[3];     // sum of n (n . (p - mass))
    double c;        // sum of (n . (p - mass))^2
    int64_t points;  // crossing points
    int64_t planes;  // of which have a normal
};

// Accumulates in two passes over the same crossings: first their points,
// then their planes. A normal of zero length contributes no plane (a
// normal that could not be measured); normals are unit vectors otherwise.
void quadric_begin(Quadric *q);
void quadric_add_point(Quadric *q, const double p[3]);
void quadric_end_points(Quadric *q);
void quadric_add_plane(Quadric *q, const double p[3], const double n[3]);

// The sum of squared distances from x to the planes.
double quadric_error(const Quadric &q, const double x[3]);

// The point of least error nearest the mass point: directions in which
// the planes say little (eigenvalues of sum n n^T below cutoff times the
// largest) are left at the mass point, so that a flat patch keeps its
// vertex central and a crease keeps it on the crease line; at most
// max_rank directions (the strongest) are solved for. fixed_axis, 0 to 2,
// holds that coordinate at the mass point's (a vertex on a face of the
// grid); -1 for none.
void quadric_solve(const Quadric &q, double cutoff, int max_rank, int fixed_axis, double x[3]);

// How many directions the planes fix: eigenvalues of sum n n^T above
// cutoff times the largest (1 on a face, 2 along a crease, 3 at a corner).
int quadric_rank(const Quadric &q, double cutoff);

// The point of least error found in the box lo .. hi (widened by slack
// times its size on each side): of the solutions with fewer and fewer
// directions solved for, the first that falls there (the mass point, in
// the box, at the last): the vertex stays on the surface near its
// crossings rather than on a side of the box. The caller clamps x into
// the box. Returns the directions solved for.
int quadric_solve_in(const Quadric &q, double cutoff, int fixed_axis, const double lo[3], const double hi[3],
                     double slack, double x[3]);

// The point of least error within the box lo .. hi (widened by slack
// times its size on each side), at most max_rank directions solved for
// and fixed_axis (or -1) held at the mass point's coordinate as in
// quadric_solve: where the least error lies
// beyond the box (a crease or a corner passing just by a cell, or planes
// that barely differ), the coordinate furthest out is held on the box's
// side and the rest solved for again, until the point lies in the box, so
// that the vertex stays as near the planes' meeting as the box allows
// instead of dropping one of them. The caller clamps x into the box. Held
// on a side is 1 << axis for each coordinate held on one of the box's
// sides (fixed_axis's aside).
int quadric_solve_box(const Quadric &q, double cutoff, int max_rank, int fixed_axis, const double lo[3],
                      const double hi[3], double slack, double x[3]);
