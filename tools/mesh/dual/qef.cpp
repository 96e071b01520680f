// Quadric sums and their rank-revealing solve: a symmetric eigen
// decomposition by Jacobi rotations (a fixed, deterministic sequence of
// steps) and a pseudo-inverse that drops the small eigenvalues.
#include "mesh/dual/qef.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Entry (i, j) of the packed symmetric matrix.
constexpr int PACKED[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
constexpr int JACOBI_SWEEPS = 24;

// Eigenvalues w and eigenvectors (columns of v) of the symmetric m.
void symmetric_eigen(const double packed[6], double w[3], double v[3][3]) {
    double m[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            m[i][j] = packed[PACKED[i][j]];
            v[i][j] = i == j ? 1.0 : 0.0;
        }
    for (int sweep = 0; sweep < JACOBI_SWEEPS; sweep++) {
        const double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
        const double diagonal = m[0][0] * m[0][0] + m[1][1] * m[1][1] + m[2][2] * m[2][2];
        if (!(off > 1e-32 * diagonal)) break;
        for (int p = 0; p < 2; p++)
            for (int q = p + 1; q < 3; q++) {
                if (m[p][q] == 0.0) continue;
                // The rotation that zeroes m[p][q].
                const double theta = (m[q][q] - m[p][p]) / (2.0 * m[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 3; k++) {
                    const double mkp = m[k][p], mkq = m[k][q];
                    m[k][p] = c * mkp - s * mkq;
                    m[k][q] = s * mkp + c * mkq;
                }
                for (int k = 0; k < 3; k++) {
                    const double mpk = m[p][k], mqk = m[q][k];
                    m[p][k] = c * mpk - s * mqk;
                    m[q][k] = s * mpk + c * mqk;
                }
                for (int k = 0; k < 3; k++) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    for (int i = 0; i < 3; i++) w[i] = m[i][i];
}

}  // namespace

void quadric_begin(Quadric *q) { std::memset(q, 0, sizeof *q); }

void quadric_add_point(Quadric *q, const double p[3]) {
    for (int i = 0; i < 3; i++) q->mass[i] += p[i];
    q->points++;
}

void quadric_end_points(Quadric *q) {
    if (q->points == 0) return;
    for (int i = 0; i < 3; i++) q->mass[i] /= static_cast<double>(q->points);
}

void quadric_add_plane(Quadric *q, const double p[3], const double n[3]) {
    if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) return;
    const double d = n[0] * (p[0] - q->mass[0]) + n[1] * (p[1] - q->mass[1]) + n[2] * (p[2] - q->mass[2]);
    for (int i = 0; i < 3; i++)
        for (int j = i; j < 3; j++) q->a[PACKED[i][j]] += n[i] * n[j];
    for (int i = 0; i < 3; i++) q->r[i] += n[i] * d;
    q->c += d * d;
    q->planes++;
}

double quadric_error(const Quadric &q, const double x[3]) {
    const double y[3] = {x[0] - q.mass[0], x[1] - q.mass[1], x[2] - q.mass[2]};
    double e = q.c;
    for (int i = 0; i < 3; i++) {
        e -= 2.0 * q.r[i] * y[i];
        for (int j = 0; j < 3; j++) e += y[i] * q.a[PACKED[i][j]] * y[j];
    }
    return e > 0.0 ? e : 0.0;
}

namespace {

// The quadric's matrix and right side with the held coordinates left out
// (held: a mask of axes, at offsets y from the mass point), and the
// matrix's eigen decomposition.
struct Decomposed {
    double w[3], v[3][3], r[3];
};

void decompose(const Quadric &q, int held, const double y[3], Decomposed *out) {
    double a[6];
    std::memcpy(a, q.a, sizeof a);
    std::memcpy(out->r, q.r, sizeof out->r);
    for (int k = 0; k < 3; k++) {
        if (!(held >> k & 1)) continue;
        for (int i = 0; i < 3; i++) out->r[i] -= q.a[PACKED[i][k]] * y[k];
    }
    for (int k = 0; k < 3; k++) {
        if (!(held >> k & 1)) continue;
        for (int j = 0; j < 3; j++) a[PACKED[k][j]] = 0.0;
        out->r[k] = 0.0;
    }
    symmetric_eigen(a, out->w, out->v);
}

// The solve's offset from the mass point along the directions solved for.
void solve_decomposed(const Decomposed &m, double cutoff, int max_rank, double y[3]) {
    double largest = 0.0;
    for (int i = 0; i < 3; i++)
        if (m.w[i] > largest) largest = m.w[i];
    for (int k = 0; k < 3; k++) y[k] = 0.0;
    for (int i = 0; i < 3; i++) {
        if (!(largest > 0.0) || !(m.w[i] > cutoff * largest)) continue;
        int stronger = 0;  // eigenvalues before this one in the order solved for
        for (int j = 0; j < 3; j++) stronger += m.w[j] > m.w[i] || (m.w[j] == m.w[i] && j < i);
        if (stronger >= max_rank) continue;
        const double along = (m.v[0][i] * m.r[0] + m.v[1][i] * m.r[1] + m.v[2][i] * m.r[2]) / m.w[i];
        for (int k = 0; k < 3; k++) y[k] += along * m.v[k][i];
    }
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(y[k])) y[k] = 0.0;
}

}  // namespace

void quadric_solve(const Quadric &q, double cutoff, int max_rank, int fixed_axis, double x[3]) {
    const double none[3] = {0.0, 0.0, 0.0};
    Decomposed m;
    decompose(q, fixed_axis >= 0 ? 1 << fixed_axis : 0, none, &m);
    double y[3];
    solve_decomposed(m, cutoff, max_rank, y);
    for (int k = 0; k < 3; k++) x[k] = q.mass[k] + y[k];
}

int quadric_solve_in(const Quadric &q, double cutoff, int fixed_axis, const double lo[3], const double hi[3],
                     double slack, double x[3]) {
    const double none[3] = {0.0, 0.0, 0.0};
    Decomposed m;
    decompose(q, fixed_axis >= 0 ? 1 << fixed_axis : 0, none, &m);
    for (int rank = 3; rank >= 0; rank--) {
        double y[3];
        solve_decomposed(m, cutoff, rank, y);
        int inside = 1;
        for (int a = 0; a < 3; a++) {
            x[a] = q.mass[a] + y[a];
            if (a == fixed_axis || lo[a] == hi[a]) continue;  // held on a face of the grid
            const double margin = slack * (hi[a] - lo[a]);
            if (!(x[a] >= lo[a] - margin && x[a] <= hi[a] + margin)) inside = 0;
        }
        if (inside) return rank;
    }
    return 0;
}

int quadric_solve_box(const Quadric &q, double cutoff, int max_rank, int fixed_axis, const double lo[3],
                      const double hi[3], double slack, double x[3]) {
    const int fixed = fixed_axis >= 0 ? 1 << fixed_axis : 0;
    int held = fixed;
    double y[3] = {0.0, 0.0, 0.0};
    for (int round = 0; round < 3; round++) {
        Decomposed m;
        decompose(q, held, y, &m);
        double solved[3];
        solve_decomposed(m, cutoff, max_rank, solved);
        int worst = -1;
        double furthest = 0.0, side = 0.0;
        for (int a = 0; a < 3; a++) {
            if (held >> a & 1) continue;
            y[a] = solved[a];
            if (lo[a] == hi[a]) continue;  // held on a face of the grid by the caller's clamp
            const double margin = slack * (hi[a] - lo[a]), c = q.mass[a] + y[a];
            const double beyond = std::max(lo[a] - margin - c, c - hi[a] - margin);
            if (beyond > furthest) {
                furthest = beyond;
                worst = a;
                side = c < lo[a] ? lo[a] : hi[a];
            }
        }
        if (worst < 0) break;
        held |= 1 << worst;
        y[worst] = side - q.mass[worst];
    }
    for (int k = 0; k < 3; k++) x[k] = q.mass[k] + y[k];
    return held & ~fixed;
}

int quadric_rank(const Quadric &q, double cutoff) {
    const double none[3] = {0.0, 0.0, 0.0};
    Decomposed m;
    decompose(q, 0, none, &m);
    double largest = 0.0;
    for (double w : m.w) largest = std::max(largest, w);
    int rank = 0;
    for (double w : m.w) rank += largest > 0.0 && w > cutoff * largest;
    return rank;
}
