// Bezier and spline volumes: a scalar field given by control values over an
// axis-aligned box (a rectangle for the patch), evaluated as a tensor
// product in the box's parameter space and intersected with a function that
// is positive only inside the parameter domain, so the solid ends at the box.
#include <cmath>
#include <cstdint>

#include "primitives/handlers.h"
#include "primitives/spline_rules.h"

namespace {

using spline_rules::BINOMIAL_ROWS, spline_rules::BINOMIALS, spline_rules::MAX_SPLINE_ORDER, spline_rules::spline_order,
    spline_rules::whole_count;

bool holds(const ArrayArg &array, int64_t needed) { return array.count >= needed; }

double bernstein(int32_t n, int32_t i, double t) {
    return BINOMIALS.c[n][i] * std::pow(t, i) * std::pow(1.0 - t, n - i);
}

// One axis of a spline volume: the order of its basis and the index of its
// last control point. Passed to the basis evaluation of that axis.
struct SplineAxis {
    int32_t order;
    int32_t last;
};

// Clamped uniform knots: order zeros, then 1, 2, ..., n - order, then order
// copies of n - order + 1, for n control points.
double knot(const SplineAxis *axis, int32_t j) {
    int32_t n = axis->last + 1;
    if (j < axis->order) return 0.0;
    if (j <= n - 1) return j - axis->order + 1;
    return n - axis->order + 1;
}

// The basis of order 1: the knot interval holding t, and the right end of
// the range belongs to the last interval.
double basis_order_one(const SplineAxis *axis, int32_t i, double t) {
    if (knot(axis, i) <= t && t < knot(axis, i + 1)) return 1.0;
    if (i == axis->last && t == knot(axis, axis->last + 1)) return 1.0;
    return 0.0;
}

// The basis function of control point i at t, by the Cox-de Boor
// recursion; each value of order r is made from two of order r - 1, and the
// triangle of them is worked through level by level in place instead of
// recursing, so the work stays quadratic in the order. A term whose knot
// difference is 0 counts as 0.
double bspline_basis(const SplineAxis *axis, int32_t i, double t) {
    double level[MAX_SPLINE_ORDER];
    int32_t order = axis->order;
    for (int32_t q = 0; q < order; q++) level[q] = basis_order_one(axis, i + q, t);
    for (int32_t r = 2; r <= order; r++) {
        for (int32_t q = 0; q + r <= order; q++) {
            int32_t j = i + q;
            double rise = knot(axis, j + r - 1) - knot(axis, j);
            double fall = knot(axis, j + r) - knot(axis, j + 1);
            double left = rise != 0.0 ? level[q] * (t - knot(axis, j)) / rise : 0.0;
            double right = fall != 0.0 ? level[q + 1] * (knot(axis, j + r) - t) / fall : 0.0;
            level[q] = left + right;
        }
    }
    return level[0];
}

// The grid of a spline volume from its counts (x, y, z) and orders (z, y,
// x) as the call gives them: 1 when usable. Counts below 1 leave the sum
// empty; the control values must cover nx * ny * nz points.
struct SplineGrid {
    int32_t nx, ny, nz;
    SplineAxis x, y, z;
};

int spline_grid(const double *args, int32_t first, SplineGrid *grid) {
    int32_t kz, ky, kx;
    if (!whole_count(args[first], &grid->nx) || !whole_count(args[first - 1], &grid->ny) ||
        !whole_count(args[first - 2], &grid->nz) || !spline_order(args[first - 3], &kz) ||
        !spline_order(args[first - 4], &ky) || !spline_order(args[first - 5], &kx)) {
        return 0;
    }
    grid->x = {kx, grid->nx - 1};
    grid->y = {ky, grid->ny - 1};
    grid->z = {kz, grid->nz - 1};
    return 1;
}

// An empty direction empties the whole sum; the other axes are then not
// visited at all, however many control points they claim.
bool grid_empty(const SplineGrid *grid) { return grid->nx == 0 || grid->ny == 0 || grid->nz == 0; }

// The array holds one value per point of the grid. The product is checked
// factor by factor, so that three counts near 2^31 cannot overflow it.
bool covers_grid(const ArrayArg &array, const SplineGrid *grid) {
    if (grid_empty(grid)) return true;
    int64_t points = grid->nx;
    if (points > array.count) return false;
    points *= grid->ny;
    if (points > array.count) return false;
    points *= grid->nz;
    return points <= array.count;
}

// Parameter of one axis on its knot range 0 .. n - order + 1.
double spline_parameter(int32_t n, const SplineAxis *axis, double x, double low, double high) {
    return (n - axis->order + 1) * (x - low) / (high - low);
}

// Positive inside the box, which ends 0.01 before each lower and each
// upper face along every axis.
double slab_domain(const double *x, const double *box) {
    double dx = (box[3] - 0.01 - x[0]) * (x[0] - box[0] + 0.01);
    double dy = (box[4] - 0.01 - x[1]) * (x[1] - box[1] + 0.01);
    double dz = (box[5] - 0.01 - x[2]) * (x[2] - box[2] + 0.01);
    return r_intersection_alpha0(dz, r_intersection_alpha0(dy, dx));
}

double bezier_domain(double t) { return t * (1.0 - t) * (1.0 - t * (1.0 - t)); }

}  // namespace

// kvbezierpatch(x, N, M, B, P)
double handle_kvbezierpatch(const double *args, const StringList *) {
    ArrayArg controls = array_arg(args, 0);
    ArrayArg box = array_arg(args, 1);
    ArrayArg point = array_arg(args, 4);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    int32_t n, m;
    // Counts beyond the binomial table have no Bernstein basis; the box is
    // a rectangle of 4 bounds and the control values fill N rows of M.
    if (!whole_count(args[3], &n) || !whole_count(args[2], &m) || n > BINOMIAL_ROWS || m > BINOMIAL_ROWS) {
        return BAD_ARGUMENT_VALUE;
    }
    if (!holds(box, 4) || !holds(controls, int64_t{n} * m)) return BAD_ARGUMENT_VALUE;
    const double *x = point.elements, *b = box.elements, *p = controls.elements;
    double u = (x[0] - b[0]) / (b[2] - b[0]);
    double v = (x[1] - b[1]) / (b[3] - b[1]);
    double sum = 0.0;
    for (int32_t i = 0; i < n; i++) {
        for (int32_t j = 0; j < m; j++) sum += bernstein(n - 1, i, u) * bernstein(m - 1, j, v) * p[i * m + j];
    }
    double g = r_intersection_alpha0(u * (1.0 - u), v * (1.0 - v));
    return r_intersection_alpha0(sum, g);
}

// kvbeziervolume(x, N1, N2, N3, B, P)
double handle_kvbeziervolume(const double *args, const StringList *) {
    ArrayArg controls = array_arg(args, 0);
    ArrayArg box = array_arg(args, 1);
    ArrayArg point = array_arg(args, 5);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    int32_t n1, n2, n3;  // along x, z and y
    // Counts beyond the binomial table have no Bernstein basis; the box has
    // two corners and the control values fill N1 * N2 * N3 points.
    if (!whole_count(args[4], &n1) || !whole_count(args[3], &n2) || !whole_count(args[2], &n3) || n1 > BINOMIAL_ROWS ||
        n2 > BINOMIAL_ROWS || n3 > BINOMIAL_ROWS) {
        return BAD_ARGUMENT_VALUE;
    }
    if (!holds(box, 6) || !holds(controls, int64_t{n1} * n2 * n3)) return BAD_ARGUMENT_VALUE;
    const double *x = point.elements, *b = box.elements, *p = controls.elements;
    double u = (x[0] - b[0]) / (b[3] - b[0]);
    double v = (x[1] - b[1]) / (b[4] - b[1]);
    double w = (x[2] - b[2]) / (b[5] - b[2]);
    double sum = 0.0;
    for (int32_t i = 0; i < n1; i++) {
        for (int32_t j = 0; j < n2; j++) {
            for (int32_t k = 0; k < n3; k++) {
                sum += bernstein(n1 - 1, i, u) * bernstein(n2 - 1, j, w) * bernstein(n3 - 1, k, v) *
                       p[(i * n2 + j) * n3 + k];
            }
        }
    }
    double domain = r_intersection_alpha0(r_intersection_alpha0(bezier_domain(u), bezier_domain(v)), bezier_domain(w));
    return r_intersection_alpha0(sum, domain);
}

// The basis values of one axis at t, worked out once per call for its first
// CACHED_BASIS control points (the sums visit each of them many times);
// any beyond are worked out where they are used. The values are the same
// either way: the basis is a function of the axis, i and t alone.
constexpr int32_t CACHED_BASIS = 64;
struct AxisBasis {
    const SplineAxis *axis;
    double t;
    int32_t cached;
    double value[CACHED_BASIS];
};

void basis_prepare(AxisBasis *basis, const SplineAxis *axis, int32_t n, double t) {
    basis->axis = axis;
    basis->t = t;
    basis->cached = n < CACHED_BASIS ? n : CACHED_BASIS;
    for (int32_t i = 0; i < basis->cached; i++) basis->value[i] = bspline_basis(axis, i, t);
}

double basis_at(const AxisBasis *basis, int32_t i) {
    return i < basis->cached ? basis->value[i] : bspline_basis(basis->axis, i, basis->t);
}

// kvbsplinevolume(x, nx, ny, nz, kz, ky, kx, B, P)
double handle_kvbsplinevolume(const double *args, const StringList *) {
    ArrayArg controls = array_arg(args, 0);
    ArrayArg box = array_arg(args, 1);
    ArrayArg point = array_arg(args, 8);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    SplineGrid grid;
    // Orders from 1 to the highest; the box has two corners and the control
    // values cover the grid.
    if (!spline_grid(args, 7, &grid) || !holds(box, 6) || !covers_grid(controls, &grid)) {
        return BAD_ARGUMENT_VALUE;
    }
    const double *x = point.elements, *b = box.elements, *p = controls.elements;
    double tx = spline_parameter(grid.nx, &grid.x, x[0], b[0], b[3]);
    double ty = spline_parameter(grid.ny, &grid.y, x[1], b[1], b[4]);
    double tz = spline_parameter(grid.nz, &grid.z, x[2], b[2], b[5]);
    double sum = 0.0;
    AxisBasis bx_of, by_of;
    basis_prepare(&bx_of, &grid.x, grid_empty(&grid) ? 0 : grid.nx, tx);
    basis_prepare(&by_of, &grid.y, grid_empty(&grid) ? 0 : grid.ny, ty);
    for (int32_t i = 0; i < grid.nz && !grid_empty(&grid); i++) {
        double bz = bspline_basis(&grid.z, i, tz);
        for (int32_t j = 0; j < grid.nx; j++) {
            double bx = basis_at(&bx_of, j);
            for (int32_t k = 0; k < grid.ny; k++) {
                sum += bx * basis_at(&by_of, k) * bz * p[(i * grid.nx + j) * grid.ny + k];
            }
        }
    }
    return r_intersection_alpha0(sum, slab_domain(x, b));
}

// kvnurbsvolume(x, nx, ny, nz, kz, ky, kx, B, A, W)
double handle_kvnurbsvolume(const double *args, const StringList *) {
    ArrayArg weights = array_arg(args, 0);
    ArrayArg values = array_arg(args, 1);
    ArrayArg box = array_arg(args, 2);
    ArrayArg point = array_arg(args, 9);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    SplineGrid grid;
    // Orders from 1 to the highest; the box has two corners and both the
    // control values and the weights cover the grid.
    if (!spline_grid(args, 8, &grid) || !holds(box, 6) || !covers_grid(values, &grid) || !covers_grid(weights, &grid)) {
        return BAD_ARGUMENT_VALUE;
    }
    const double *x = point.elements, *b = box.elements, *a = values.elements, *wt = weights.elements;
    double tx = spline_parameter(grid.nx, &grid.x, x[0], b[0], b[3]);
    double ty = spline_parameter(grid.ny, &grid.y, x[1], b[1], b[4]);
    double tz = spline_parameter(grid.nz, &grid.z, x[2], b[2], b[5]);
    double s1 = 0.0, s2 = 0.0;
    AxisBasis bx_of, by_of;
    basis_prepare(&bx_of, &grid.x, grid_empty(&grid) ? 0 : grid.nx, tx);
    basis_prepare(&by_of, &grid.y, grid_empty(&grid) ? 0 : grid.ny, ty);
    for (int32_t i = 0; i < grid.nz && !grid_empty(&grid); i++) {
        double bz = bspline_basis(&grid.z, i, tz);
        for (int32_t j = 0; j < grid.nx; j++) {
            double bx = basis_at(&bx_of, j);
            for (int32_t k = 0; k < grid.ny; k++) {
                int32_t c = (i * grid.nx + j) * grid.ny + k;
                double basis = bx * basis_at(&by_of, k) * bz;
                s1 += basis * a[c] * a[c] * wt[c];
                s2 += basis * a[c] * wt[c];
            }
        }
    }
    // No guard: where every basis product is 0, outside the parameter box,
    // the rational field is not a number.
    return r_intersection_alpha0(s1 / s2, slab_domain(x, b));
}
