// What the size of the mesher's smallest proven block costs and saves: for
// a model on a grid, the octree of interval proofs run down to leaves of L
// cells (L = 1, 2, 4, 8; korvatel mesh uses 4), the intervals it evaluates
// and their time on one thread, and the grid samples left (the points in
// the box of a leaf proven neither outside, with no point that may fail,
// nor inside), beside the time those samples take at the model's cost per
// point. Smaller leaves take fewer samples and more intervals.
//
// korvatel_pruning_leaves MODEL OBJECT X0,Y0,Z0,X1,Y1,Z1 RESOLUTION
//
// The model is loaded through the statically linked core as a tool loads
// it; the grid is korvatel mesh's (tools/mesh/grid.h).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/interval/interval.h"
#include "korvatel/host.h"
#include "mesh/grid.h"
#include "plugin/model_access.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Octree {
    const MeshGrid &g;
    IntervalState *state;
    int64_t leaf;                  // cells along a leaf's side
    int64_t leaves[3];             // per axis
    std::vector<uint8_t> sampled;  // per grid point: in the box of a leaf not proven
    int64_t intervals = 0;

    double coordinate(int a, int64_t c) const { return c >= g.n[a] ? g.hi[a] : g.lo[a] + c * g.h[a]; }

    // Node of size leaves (per side) at leaf coordinates q.
    void visit(const int64_t q[3], int64_t size) {
        int64_t from[3], to[3];
        double lo[3], hi[3];
        for (int a = 0; a < 3; a++) {
            if (q[a] >= leaves[a]) return;
            from[a] = q[a] * leaf;
            to[a] = std::min((q[a] + size) * leaf, static_cast<int64_t>(g.n[a]));
            lo[a] = coordinate(a, from[a]);
            hi[a] = coordinate(a, to[a]);
        }
        intervals++;
        const IntervalBounds b = interval_evaluate(state, lo, hi);
        if (interval_proven_inside(b) || (interval_proven_outside(b) && !b.may_fail)) return;
        if (size == 1) {
            for (int64_t k = from[2]; k <= to[2]; k++)
                for (int64_t j = from[1]; j <= to[1]; j++)
                    for (int64_t i = from[0]; i <= to[0]; i++) sampled[static_cast<size_t>(grid_index(g, i, j, k))] = 1;
            return;
        }
        const int64_t half = size / 2;
        for (int d = 0; d < 8; d++) {
            const int64_t c[3] = {q[0] + (d & 1) * half, q[1] + ((d >> 1) & 1) * half, q[2] + (d >> 2) * half};
            visit(c, half);
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    double box[6];
    if (argc != 5 ||
        std::sscanf(argv[3], "%lf,%lf,%lf,%lf,%lf,%lf", &box[0], &box[1], &box[2], &box[3], &box[4], &box[5]) != 6) {
        std::fprintf(stderr, "usage: korvatel_pruning_leaves MODEL OBJECT X0,Y0,Z0,X1,Y1,Z1 RESOLUTION\n");
        return 2;
    }
    const std::string spec = std::string("kv_program=") + argv[1] + " kv_object=" + argv[2] + " x=1 y=2 z=3";
    std::vector<double> parameters(KORVATEL_PARAMETER_COUNT, 0.0);
    HostFunctionRecord record{};
    record.spec_line = spec.c_str();
    record.parameters = parameters.data();
    if (initialize(&record) != 0.0) {
        std::fprintf(stderr, "initialize failed (see Korvatel.err)\n");
        return 1;
    }
    IntervalState *state = model_interval_state(&record);
    const MeshGrid g = grid_make(box, box + 3, std::atoi(argv[4]));
    // The cost of a point: the grid's points along its first row and plane.
    HostEvalRecord eval{};
    eval.function_record = &record;
    const Clock::time_point points_start = Clock::now();
    int64_t points = 0;
    for (int64_t k = 0; k <= g.n[2] && points < 200000; k += 7)
        for (int64_t j = 0; j <= g.n[1] && points < 200000; j++)
            for (int64_t i = 0; i <= g.n[0]; i++, points++) {
                double p[3];
                grid_position(g, grid_index(g, i, j, k), p);
                Korvatel(&eval, p);
            }
    const double point_ns = std::chrono::duration<double, std::nano>(Clock::now() - points_start).count() /
                            static_cast<double>(points);
    std::printf("%s %s, grid %dx%dx%d, %.0f ns a point\n\n", argv[1], argv[2], g.n[0], g.n[1], g.n[2], point_ns);
    std::printf("| leaf cells | intervals | interval s | grid samples | of the full grid | samples s | both s |\n");
    std::printf("|--:|--:|--:|--:|--:|--:|--:|\n");
    for (int64_t leaf : {1, 2, 4, 8}) {
        Octree tree{g, state, leaf, {}, std::vector<uint8_t>(static_cast<size_t>(grid_points(g)), 0)};
        int64_t size = 1;
        for (int a = 0; a < 3; a++) {
            tree.leaves[a] = (g.n[a] + leaf - 1) / leaf;
            while (size < tree.leaves[a]) size *= 2;
        }
        const Clock::time_point start = Clock::now();
        const int64_t root[3] = {0, 0, 0};
        tree.visit(root, size);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        int64_t samples = 0;
        for (uint8_t s : tree.sampled) samples += s;
        const double sampling = static_cast<double>(samples) * point_ns * 1e-9;
        std::printf("| %lld | %lld | %.2f | %lld | %.1fx fewer | %.2f | %.2f |\n", static_cast<long long>(leaf),
                    static_cast<long long>(tree.intervals), seconds, static_cast<long long>(samples),
                    static_cast<double>(grid_points(g)) / static_cast<double>(samples), sampling, seconds + sampling);
    }
    interval_state_release(&state);
    finish(&record);
    return 0;
}
