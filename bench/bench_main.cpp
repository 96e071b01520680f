// The benchmark suite: every case of cases.cpp swept over the 100^3 grid
// through the plug-in's exports and through its native twin, with the sums
// compared; initialize on generated 1 MiB and 2 MiB models.
//
// korvatel_bench [benchmark flags]      the Google Benchmark suite
// korvatel_bench --sample CASE N [--native]
//                                       N sample points of CASE, for callgrind
// korvatel_bench --initialize MIB       one initialize of the generated model
// korvatel_bench --list                 the case names
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/cases.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double GRID_POINTS = double(GRID_SIDE) * GRID_SIDE * GRID_SIDE;

// The models are read from the current directory, so that their names
// stay within the specification line's characters wherever the tree is.
int enter_models() { return chdir(KORVATEL_BENCH_MODELS) == 0; }

// A scratch directory for generated models, entered; its name is lower case.
int enter_scratch() {
    static std::string dir;
    if (dir.empty()) {
        char name[] = "/tmp/korvatel_bench_XXXXXX";
        if (!mkdtemp(name)) return 0;
        dir = name;
    }
    return chdir(dir.c_str()) == 0;
}

// Whether the plug-in's sum agrees with the native one: bit for bit where
// the twin repeats the model's operations, else to a relative 1e-12.
bool sums_agree(const BenchCase &c, double plugin, double native) {
    if (c.same_operations) return plugin == native;
    return std::fabs(plugin - native) <= 1e-12 * std::fabs(native);
}

void bm_case(benchmark::State &state, const BenchCase *c) {
    const Plugin *plugin = load_plugin();
    HostModel model;
    if (!plugin || !enter_models() || !host_open(plugin, &model, c->file, c->object)) {
        state.SkipWithError("the model does not initialise");
        return;
    }
    long failures = 0;
    double plugin_sum = kv_bench_grid_plugin(plugin, &model.eval, &failures);
    double native_sum = kv_bench_grid_native(c->native);
    if (failures > 0 || !sums_agree(*c, plugin_sum, native_sum)) {
        char text[200];
        std::snprintf(text, sizeof(text), "sums differ: plug-in %.17g (%ld failed points), native %.17g", plugin_sum,
                      failures, native_sum);
        state.SkipWithError(text);
        host_close(plugin, &model);
        return;
    }
    double plugin_seconds = 0.0, native_seconds = 0.0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(kv_bench_grid_plugin(plugin, &model.eval, &failures));
        Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(kv_bench_grid_native(c->native));
        Clock::time_point t2 = Clock::now();
        plugin_seconds += std::chrono::duration<double>(t1 - t0).count();
        native_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    host_close(plugin, &model);
    double points = GRID_POINTS * static_cast<double>(state.iterations());
    state.counters["ns_per_point"] = plugin_seconds * 1e9 / points;
    state.counters["native_ns_per_point"] = native_seconds * 1e9 / points;
    state.counters["ratio"] = native_seconds > 0 ? plugin_seconds / native_seconds : 0.0;
    state.counters["bit_equal"] = plugin_sum == native_sum ? 1 : 0;
    state.counters["MB_per_s"] = 0;  // every benchmark has every counter, as the CSV output needs
}

// initialize and finish of the generated union model of `mib` MiB.
void bm_initialize(benchmark::State &state) {
    const Plugin *plugin = load_plugin();
    const int mib = static_cast<int>(state.range(0));
    char file[32];
    std::snprintf(file, sizeof(file), "union%d.txt", mib);
    if (!plugin || !enter_scratch()) {
        state.SkipWithError("no plug-in or scratch directory");
        return;
    }
    size_t bytes = write_union_model(file, static_cast<size_t>(mib) << 20);
    HostModel model;
    for (auto _ : state) {
        if (!host_open(plugin, &model, file, "spheres")) {
            state.SkipWithError("the generated model does not initialise");
            return;
        }
        state.PauseTiming();
        host_close(plugin, &model);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
    for (const char *name : {"ns_per_point", "native_ns_per_point", "ratio", "bit_equal"}) state.counters[name] = 0;
}

// callgrind's run of one case: a warm-up outside the counted function, then
// the sample.
int run_sample(const char *name, int count, bool native) {
    const BenchCase *c = find_case(name);
    const Plugin *plugin = load_plugin();  // also makes the sample
    if (!c || !plugin || !enter_models()) return 1;
    HostModel model;
    if (!native && !host_open(plugin, &model, c->file, c->object)) {
        std::fprintf(stderr, "%s does not initialise\n", c->file);
        return 1;
    }
    double point[3] = {0.1, 0.2, 0.3};
    double sum = 0.0;
    if (native) {
        sum += c->native(point);
        sum += kv_bench_sample_native(c->native, count);
    } else {
        sum += plugin->evaluate(&model.eval, point);
        sum += kv_bench_sample_plugin(plugin, &model.eval, count);
        host_close(plugin, &model);
    }
    std::printf("%s %s sum %.17g\n", name, native ? "native" : "plug-in", sum);
    return 0;
}

extern "C" __attribute__((noinline)) int kv_bench_initialize(const Plugin *plugin, HostModel *model, const char *file) {
    return host_open(plugin, model, file, "spheres");
}

int run_initialize(int mib) {
    const Plugin *plugin = load_plugin();
    if (!plugin || !enter_scratch()) return 1;
    char file[32];
    std::snprintf(file, sizeof(file), "union%d.txt", mib);
    size_t bytes = write_union_model(file, static_cast<size_t>(mib) << 20);
    HostModel model;
    if (!kv_bench_initialize(plugin, &model, file)) {
        std::fprintf(stderr, "%s does not initialise\n", file);
        return 1;
    }
    host_close(plugin, &model);
    unlink(file);
    std::printf("initialize %d MiB: %zu bytes\n", mib, bytes);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    native_setup();
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        for (int i = 0; i < BENCH_CASE_COUNT; i++) std::printf("%s\n", BENCH_CASES[i].name);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--sample") == 0)
        return run_sample(argv[2], std::atoi(argv[3]), argc >= 5 && std::strcmp(argv[4], "--native") == 0);
    if (argc >= 3 && std::strcmp(argv[1], "--initialize") == 0) return run_initialize(std::atoi(argv[2]));

    for (int i = 0; i < BENCH_CASE_COUNT; i++)
        benchmark::RegisterBenchmark(BENCH_CASES[i].name, bm_case, &BENCH_CASES[i])->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("initialize", bm_initialize)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
