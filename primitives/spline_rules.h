// What the Bezier and spline volumes (splines.cpp) share with their
// interval forms: the limits of their degrees and orders, the binomial
// coefficients of the Bernstein basis, and how a count of control values or
// an order given as a real is read.
#pragma once
#include <cstdint>

namespace spline_rules {

// Bezier directions carry at most this many control values (degree 20).
constexpr int32_t BINOMIAL_ROWS = 21;
// The spline volumes stop at the same degree: with as many control points
// as its order, an axis is a Bezier direction.
constexpr int32_t MAX_SPLINE_ORDER = 21;

struct BinomialTable {
    double c[BINOMIAL_ROWS][BINOMIAL_ROWS];  // row n, column k: C(n, k); -1 where k > n
};

constexpr BinomialTable make_binomials() {
    BinomialTable table{};
    for (int32_t n = 0; n < BINOMIAL_ROWS; n++) {
        for (int32_t k = 0; k < BINOMIAL_ROWS; k++) {
            table.c[n][k] = k > n ? -1.0 : (k == 0 || k == n) ? 1.0 : table.c[n - 1][k - 1] + table.c[n - 1][k];
        }
    }
    return table;
}

inline constexpr BinomialTable BINOMIALS = make_binomials();

// A count of control values given as a real, truncated toward zero: 1 with
// the count in *out (0 for a count below 1, an empty direction), 0 when it
// is not a number or beyond every array.
inline int whole_count(double value, int32_t *out) {
    if (value != value || value >= 2147483648.0) return 0;
    *out = value < 1.0 ? 0 : static_cast<int32_t>(value);
    return 1;
}

// A spline order, truncated toward zero: 1 with the order in *out, 0 when
// it is below 1 (no basis of order 1 to start from), not a number, or above
// the highest order.
inline int spline_order(double value, int32_t *out) {
    if (!(value >= 1.0 && value < MAX_SPLINE_ORDER + 1.0)) return 0;
    *out = static_cast<int32_t>(value);
    return 1;
}

}  // namespace spline_rules
