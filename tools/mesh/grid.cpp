// The grid over a box.
#include "mesh/grid.h"

#include <algorithm>
#include <cmath>

MeshGrid grid_make(const double lo[3], const double hi[3], int32_t resolution) {
    MeshGrid g{};
    double longest = 0.0;
    for (int i = 0; i < 3; i++) longest = std::max(longest, hi[i] - lo[i]);
    for (int i = 0; i < 3; i++) {
        g.lo[i] = lo[i];
        g.hi[i] = hi[i];
        double cells = std::round((hi[i] - lo[i]) / longest * resolution);
        g.n[i] = std::max<int32_t>(1, static_cast<int32_t>(cells));
        g.h[i] = (hi[i] - lo[i]) / g.n[i];
    }
    return g;
}

namespace {

// The step from magnitude m to the next number up in the precision (inf
// where the precision cannot hold m at all).
double coordinate_step(double m, GridPrecision precision) {
    if (precision == PRECISION_DOUBLE) return std::nextafter(m, HUGE_VAL) - m;
    const float f = static_cast<float>(m);
    const double step = static_cast<double>(std::nextafter(f, HUGE_VALF)) - static_cast<double>(f);
    return precision == PRECISION_SIX_DECIMALS ? std::max(step, 1e-6) : step;
}

}  // namespace

int grid_imprecise_axis(const MeshGrid &g, GridPrecision precision) {
    for (int a = 0; a < 3; a++) {
        const double magnitude = std::max(std::fabs(g.lo[a]), std::fabs(g.hi[a]));
        if (!(g.h[a] >= GRID_LEAST_CELL_STEPS[precision] * coordinate_step(magnitude, precision))) return a;
    }
    return -1;
}

int grid_flat_axis(const double lo[3], const double hi[3], int32_t resolution) {
    double longest = 0.0;
    for (int i = 0; i < 3; i++) longest = std::max(longest, hi[i] - lo[i]);
    for (int i = 0; i < 3; i++)
        if (std::round((hi[i] - lo[i]) / longest * resolution) < 1.0) return i;
    return -1;
}
