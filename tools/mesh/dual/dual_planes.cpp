// A piece's planes and what they say.
#include "mesh/dual/dual_planes.h"

#include <algorithm>
#include <cmath>

namespace {

// Two normals within this of each other (cosine) face one way.
constexpr double SAME_FACING = 0.995;
// A merged block's normals all lie within this (cosine: 65 degrees) of
// their mean.
constexpr double MERGE_FACING = 0.42;
// Planes whose matrix has two eigenvalues or three above this part of the
// largest meet at a crease or a corner.
constexpr double FEATURE_CUTOFF = 0.01;
// Normals all within this (cosine) of their mean fix one direction only:
// the other eigenvalues sum to at most tan^2 of the angle times the
// largest, below FEATURE_CUTOFF (no decomposition needed).
constexpr double SMOOTH_FACING = 0.996;

int measured(const double n[3]) { return n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0; }

}  // namespace

void dual_add_facing(float facing[DUAL_FACINGS][3], int *facings, const double n[3]) {
    if (!measured(n)) return;
    for (int f = 0; f < *facings; f++)
        if (facing[f][0] * n[0] + facing[f][1] * n[1] + facing[f][2] * n[2] > SAME_FACING) return;
    if (*facings == DUAL_FACINGS) return;
    for (int a = 0; a < 3; a++) facing[*facings][a] = static_cast<float>(n[a]);
    ++*facings;
}

void dual_planes_read(const DualPlane *planes, size_t count, DualPlanes *out) {
    Quadric *q = &out->q;
    out->facings = 0;
    quadric_begin(q);
    for (size_t k = 0; k < count; k++) quadric_add_point(q, planes[k].point);
    quadric_end_points(q);
    double mean[3] = {0.0, 0.0, 0.0};
    for (size_t k = 0; k < count; k++) {
        const double *n = planes[k].normal;
        quadric_add_plane(q, planes[k].point, n);
        dual_add_facing(out->facing, &out->facings, n);
        for (int a = 0; a < 3; a++) mean[a] += n[a];
    }
    // Normals near their mean fix one direction; normals facing apart (a
    // knife edge, whose sides' planes are parallel) are a feature whatever
    // their planes' rank.
    const double length = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
    double least = 1.0;
    for (size_t k = 0; k < count; k++) {
        const double *n = planes[k].normal;
        if (!measured(n)) continue;
        least = std::min(least, length > 0.0 ? (n[0] * mean[0] + n[1] * mean[1] + n[2] * mean[2]) / length : -1.0);
    }
    out->feature = least < SMOOTH_FACING && (least <= 0.0 || quadric_rank(*q, FEATURE_CUTOFF) >= 2);
}

double dual_plane_distance(const DualPlane *planes, size_t count, const double x[3]) {
    double worst = 0.0;
    for (size_t k = 0; k < count; k++) {
        const double *n = planes[k].normal, *p = planes[k].point;
        worst = std::max(worst, std::fabs(n[0] * (x[0] - p[0]) + n[1] * (x[1] - p[1]) + n[2] * (x[2] - p[2])));
    }
    return worst;
}

int dual_facing_alike(const DualPlane *planes, size_t count) {
    double mean[3] = {0.0, 0.0, 0.0};
    for (size_t k = 0; k < count; k++)
        for (int a = 0; a < 3; a++) mean[a] += planes[k].normal[a];
    const double length = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
    for (size_t k = 0; k < count; k++) {
        const double *n = planes[k].normal;
        if (!measured(n)) continue;
        if (!(n[0] * mean[0] + n[1] * mean[1] + n[2] * mean[2] >= MERGE_FACING * length)) return 0;
    }
    return 1;
}

void dual_edge_plane(const DualGrid &d, const int64_t c[3], int axis, DualPlane *out) {
    dual_edge_crossing(d, c, axis, out->point, out->normal);
    out->slope = 0.0;
    const int64_t at = dual_crossing_index(d, c, axis);
    if (at >= 0) out->slope = d.in->crossings[at].slope;
}

int dual_piece_planes(const DualGrid &d, const int64_t c[3], const CubePieces &pieces, int piece,
                      DualPlane out[CUBE_EDGES]) {
    uint64_t number[CUBE_EDGES];
    int count = 0;
    for (int e = 0; e < CUBE_EDGES; e++) {
        if (pieces.piece[e] < 0 || (piece >= 0 && pieces.piece[e] != piece)) continue;
        int lo, hi;
        cube_edge_corners(e, &lo, &hi);
        const int64_t p[3] = {c[0] + (lo & 1), c[1] + (lo >> 1 & 1), c[2] + (lo >> 2 & 1)};
        number[count] = dual_edge_number(d, p, e / 4);
        dual_edge_plane(d, p, e / 4, &out[count]);
        count++;
    }
    for (int k = 1; k < count; k++)  // at most twelve: insertion
        for (int j = k; j > 0 && number[j] < number[j - 1]; j--) {
            std::swap(number[j], number[j - 1]);
            std::swap(out[j], out[j - 1]);
        }
    return count;
}
