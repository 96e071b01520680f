// A piece's start from its crossings, and its projection onto the surface.
#include "mesh/dual/dual_projection.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "mesh/dual/dual_grid.h"

namespace {

// Normals within this of their mean (1 - cos) face one way: a piece of
// radius r bends less than a ten-thousandth of a cell across it.
constexpr double FLAT = 1e-10;

// The interval of t for which from.point + t from.direction lies in the
// cell's box (which holds the start).
void box_range(const DualPieceStart &from, double *lo, double *hi) {
    *lo = -HUGE_VAL;
    *hi = HUGE_VAL;
    for (int a = 0; a < 3; a++) {
        const double d = from.direction[a];
        if (d == 0.0) continue;
        double t0 = (from.lo[a] - from.point[a]) / d, t1 = (from.hi[a] - from.point[a]) / d;
        if (t0 > t1) std::swap(t0, t1);
        *lo = std::max(*lo, t0);
        *hi = std::min(*hi, t1);
    }
    *lo = std::min(*lo, 0.0);
    *hi = std::max(*hi, 0.0);
}

double in_box(const DualPieceStart &from, double t) {
    double lo, hi;
    box_range(from, &lo, &hi);
    return std::min(std::max(t, lo), hi);
}

}  // namespace

int dual_piece_start(const DualPlane *planes, size_t count, const DualPlanes &said, const double lo[3],
                     const double hi[3], DualPieceStart *out) {
    double n[3] = {0.0, 0.0, 0.0}, slope = 0.0;
    int slopes = 0;
    for (size_t k = 0; k < count; k++) {
        for (int a = 0; a < 3; a++) n[a] += planes[k].normal[a];
        if (planes[k].slope > 0.0) {
            slope += planes[k].slope;
            slopes++;
        }
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int a = 0; a < 3; a++) {
        out->point[a] = said.q.mass[a];
        out->direction[a] = length > 0.0 ? n[a] / length : 0.0;
        out->lo[a] = lo[a];
        out->hi[a] = hi[a];
    }
    out->slope = slopes ? slope / slopes : 0.0;
    // A flat piece (its normals alike) is left at its crossings' mean,
    // which lies on its plane as nearly as its crossings do: moved to
    // where f is 0 it would part from the crease and corner vertices
    // beside it, placed by the same crossings.
    double least = 1.0;
    for (size_t k = 0; k < count && length > 0.0; k++) {
        double along = 0.0;
        for (int a = 0; a < 3; a++) along += planes[k].normal[a] * out->direction[a];
        least = std::min(least, along);
    }
    const double h = std::min(hi[0] - lo[0], std::min(hi[1] - lo[1], hi[2] - lo[2]));
    return !said.feature && length > 0.0 && out->slope > 0.0 && std::isfinite(out->slope) && least < 1.0 - FLAT &&
           dual_plane_distance(planes, count, out->point) > DUAL_ROUNDING * h;
}

void dual_piece(const DualGrid &d, const int64_t c[3], int piece, DualPiece *out) {
    float corner[8];
    dual_corners(d, c, corner);
    uint8_t inside, joined;
    int32_t n[3];
    for (int a = 0; a < 3; a++) n[a] = static_cast<int32_t>(d.n[a]);
    dual_cell_signs(corner, c, n, &inside, &joined);
    CubePieces pieces;
    cube_pieces(inside, joined, &pieces);
    for (int a = 0; a < 3; a++) out->c[a] = c[a];
    out->piece = piece;
    out->edge = ~EdgeKey{0};
    out->around = 0;
    for (int e = 0; e < CUBE_EDGES; e++) {
        if (pieces.piece[e] != piece) continue;
        int lo, hi;
        cube_edge_corners(e, &lo, &hi);
        const EdgeKey key = static_cast<EdgeKey>(
                                grid_index(*d.g, c[0] + (lo & 1), c[1] + (lo >> 1 & 1), c[2] + (lo >> 2 & 1))) *
                                EDGE_DIRECTIONS +
                            static_cast<EdgeKey>(e / 4);
        if (key < out->edge) {
            out->edge = key;
            out->around = e % 4;
        }
    }
    DualPlane planes[CUBE_EDGES];
    const int count = dual_piece_planes(d, c, pieces, piece, planes);
    DualPlanes said;
    dual_planes_read(planes, static_cast<size_t>(count), &said);
    double lo[3], hi[3];
    dual_cell_box(d, c, 1, lo, hi);
    out->project = dual_piece_start(planes, static_cast<size_t>(count), said, lo, hi, &out->from);
}

void dual_block_pieces(const DualGrid &d, int64_t slot, std::vector<DualPiece> *out) {
    const SampleBlocks &s = *d.in->samples;
    const DualBlockIndex &index = d.in->edges->blocks[static_cast<size_t>(slot)];
    int64_t b[3];
    blocks_coordinates(s, s.stored[static_cast<size_t>(slot)], b);
    for (uint64_t bits = index.cells; bits; bits &= bits - 1) {
        const int bit = std::countr_zero(bits);
        const int64_t c[3] = {BLOCK_SIDE * b[0] + bit % BLOCK_SIDE, BLOCK_SIDE * b[1] + bit / BLOCK_SIDE % BLOCK_SIDE,
                              BLOCK_SIDE * b[2] + bit / (BLOCK_SIDE * BLOCK_SIDE)};
        for (int k = 0; k < dual_block_pieces_of(index, bit); k++) {
            DualPiece p;
            dual_piece(d, c, k, &p);
            out->push_back(p);
        }
    }
}

void dual_projection_begin(const DualPieceStart &from, DualProjection *p) {
    p->from = from;
    p->t = 0.0;
    p->steps = 0;
    p->done = !(from.slope > 0.0);
}

int dual_projection_next(DualProjection *p, double x[3]) {
    if (p->done) return 0;
    for (int a = 0; a < 3; a++) x[a] = p->from.point[a];
    p->steps++;
    return 1;
}

void dual_projection_value(DualProjection *p, double v) {
    // f falls by the slope per unit along the outward direction: one
    // Newton step. The start lies a part of a cell off the surface (the
    // crossings' chords' sag), so the step's own error is that part
    // squared times the curvature: far below what a second step would
    // be worth.
    p->t = std::isfinite(v) ? in_box(p->from, v / p->from.slope) : 0.0;
    p->done = 1;
}

double dual_project(const DualPieceStart &from, const DualEvaluate &f) {
    DualProjection p;
    dual_projection_begin(from, &p);
    double x[3];
    while (dual_projection_next(&p, x)) dual_projection_value(&p, f(x, p.steps - 1));
    return p.t;
}

void dual_projected_point(const DualPieceStart &from, double t, double x[3]) {
    for (int a = 0; a < 3; a++) x[a] = from.point[a] + t * from.direction[a];
    dual_clamp(from.lo, from.hi, x);
}
