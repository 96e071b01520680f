// The batch against the point path: every case of cases.cpp over a grid,
// through the statically linked core as the host tools evaluate, in ns per
// point: the evaluation export one point per call, model_evaluate_batch in
// blocks of BATCH_POINTS at each lane width the processor runs (8, 4, and 1,
// which is the points one after another inside one call), and the native
// twin, side by side in one run, and the share of the points the widest
// lane code finished itself. Every batch's values are compared with the
// point path's bit for bit, and a case whose values differ says so.
//
// korvatel_batch_bench [SIDE [ROUNDS [CASE]]]
//     the grid SIDE^3 (default 60), the best of ROUNDS rounds (default 5),
//     every case or the one named
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/batch_core.h"
#include "bench/cases.h"
#include "korvatel/host.h"

namespace {

using Clock = std::chrono::steady_clock;

// The model of a case, initialised by the linked core at the lane width in
// force.
struct Model {
    HostFunctionRecord function{};
    HostEvalRecord eval{};
    double parameters[100] = {};
    char spec_line[512] = {};
    bool open = false;

    explicit Model(const BenchCase &c) {
        std::snprintf(spec_line, sizeof(spec_line), "kv_program=%s kv_object=%s x=1 y=2 z=3", c.file, c.object);
        function.parameters = parameters;
        function.spec_line = spec_line;
        eval.function_record = &function;
        open = initialize(&function) == 0.0;
    }
    ~Model() {
        if (open) finish(&function);
    }
};

__attribute__((noinline)) void sweep_points(HostEvalRecord *eval, const std::vector<double> &points, double *values) {
    const size_t n = points.size() / 3;
    for (size_t i = 0; i < n; i++) values[i] = Korvatel(eval, &points[3 * i]);
}

__attribute__((noinline)) void sweep_batch(HostFunctionRecord *record, const std::vector<double> &points,
                                           double *values) {
    const int32_t n = static_cast<int32_t>(points.size() / 3);
    for (int32_t first = 0; first < n; first += BENCH_BATCH_POINTS) {
        const int32_t count = n - first < BENCH_BATCH_POINTS ? n - first : BENCH_BATCH_POINTS;
        bench_evaluate_batch(record, &points[3 * static_cast<size_t>(first)], count, values + first);
    }
}

__attribute__((noinline)) void sweep_native(NativeFunction native, const std::vector<double> &points, double *values) {
    NativeFunction volatile function = native;  // a real call per point
    const size_t n = points.size() / 3;
    for (size_t i = 0; i < n; i++) values[i] = function(&points[3 * i]);
}

}  // namespace

int main(int argc, char **argv) {
    const int side = argc >= 2 ? std::atoi(argv[1]) : 60;
    const int rounds = argc >= 3 ? std::atoi(argv[2]) : 5;
    if (side < 2 || rounds < 1 || chdir(KORVATEL_BENCH_MODELS) != 0) {
        std::fprintf(stderr, "usage: korvatel_batch_bench [SIDE [ROUNDS [CASE]]]\n");
        return 2;
    }
    native_setup();
    std::vector<double> points;
    for (int i = 0; i < side; i++)
        for (int j = 0; j < side; j++)
            for (int k = 0; k < side; k++)
                for (int c : {i, j, k}) points.push_back(-1.5 + 3.0 * c / (side - 1));
    const size_t n = points.size() / 3;
    std::vector<double> alone(n), batch(n), native(n);
    std::vector<int32_t> widths;
    for (int32_t w : {8, 4, 1})
        if (w <= bench_lanes_available()) widths.push_back(w);

    std::printf("| case | point ns | native ns | point / native |");
    for (int32_t w : widths) std::printf(" batch %d ns | point / batch %d |", w, w);
    std::printf(" lanes finished | bit-equal |\n|---|---:|---:|---:|");
    for (size_t i = 0; i < widths.size(); i++) std::printf("---:|---:|");
    std::printf("---:|---|\n");
    int all_equal = 1;
    for (int c = 0; c < BENCH_CASE_COUNT; c++) {
        const BenchCase &bc = BENCH_CASES[c];
        if (argc >= 4 && std::strcmp(argv[3], bc.name) != 0) continue;
        // One model per path, each compiled at its lane width, swept in turn
        // in every round so that the machine's load falls on all alike; the
        // best round of each counts.
        bench_set_lane_width(1);
        Model alone_model(bc);
        std::vector<Model *> lanes;
        bool open = alone_model.open;
        for (int32_t w : widths) {
            bench_set_lane_width(w);
            lanes.push_back(new Model(bc));
            open = open && lanes.back()->open;
        }
        bench_set_lane_width(0);
        if (!open) {
            std::printf("| %s | does not initialise |\n", bc.name);
            for (Model *m : lanes) delete m;
            all_equal = 0;
            continue;
        }
        double point_s = 1e300, native_s = 1e300;
        std::vector<double> batch_s(widths.size(), 1e300);
        bool equal = true;
        for (int r = 0; r < rounds; r++) {
            Clock::time_point t0 = Clock::now();
            sweep_points(&alone_model.eval, points, alone.data());
            Clock::time_point t1 = Clock::now();
            sweep_native(bc.native, points, native.data());
            Clock::time_point t2 = Clock::now();
            point_s = std::min(point_s, std::chrono::duration<double>(t1 - t0).count());
            native_s = std::min(native_s, std::chrono::duration<double>(t2 - t1).count());
            for (size_t w = 0; w < widths.size(); w++) {
                t0 = Clock::now();
                sweep_batch(&lanes[w]->function, points, batch.data());
                t1 = Clock::now();
                batch_s[w] = std::min(batch_s[w], std::chrono::duration<double>(t1 - t0).count());
                equal = equal && std::memcmp(alone.data(), batch.data(), sizeof(double) * n) == 0;
            }
        }
        // The share of the widest lane code's points it finished itself.
        const double finished = static_cast<double>(bench_lane_points(&lanes[0]->function)) /
                                (static_cast<double>(n) * rounds);
        for (Model *m : lanes) delete m;
        const double ns = 1e9 / static_cast<double>(n);
        std::printf("| %s | %.1f | %.1f | %.2f |", bc.name, point_s * ns, native_s * ns, point_s / native_s);
        for (size_t w = 0; w < widths.size(); w++) std::printf(" %.1f | %.2f |", batch_s[w] * ns, point_s / batch_s[w]);
        std::printf(" %.1f %% | %s |\n", 100.0 * finished, equal ? "yes" : "NO");
        all_equal &= equal ? 1 : 0;
        std::fflush(stdout);
    }
    bench_set_lane_width(0);
    return all_equal ? 0 : 1;
}
