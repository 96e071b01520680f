// The case table, the grid, the host side of the plug-in and the sweeps.
#include "bench/cases.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

// Holds the case table and the machinery that runs a case: finding it by name, loading the
// plug-in, opening and closing a model, and summing values over points. load_plugin has to run
// before any sweep, native ones included, because it also fills the grid and sample arrays, which
// are zero until then. host_open prepares the records a plug-in sweep passes to evaluate, and
// host_close gives the same function record to finish. Plug-in and native sweeps visit the same
// points and add in the same order, so equal values give bit-equal sums. write_union_model stands
// apart and only produces text for timing initialize.
const BenchCase BENCH_CASES[] = {
    {"m1_sphere", "m1_sphere.txt", "sphere", native_sphere, 1},
    {"m1_sphere_arith", "m1_sphere_arith.txt", "spherearith", native_sphere_arith, 1},
    {"m2_spheres64", "m2_spheres64.txt", "spheres64", native_spheres64, 1},
    {"m2_spheres64_loop", "m2_spheres64_loop.txt", "spheres64loop", native_spheres64_loop, 1},
    {"m2_spheres64_nested", "m2_spheres64_nested.txt", "spheres64nested", native_spheres64_nested, 1},
    {"m3_blobs32", "m3_blobs32.txt", "blobs32", native_blobs32, 1},
    {"m4_twisted", "m4_twisted.txt", "twisted", native_twisted, 1},
    {"m6_transformed", "m6_transformed.txt", "transformed", native_transformed, 1},
    {"skeleton", "skeleton.txt", "skeleton", native_skeleton, 0},
    {"mesh", "mesh.txt", "mesh", native_mesh, 0},
    {"spline", "spline.txt", "spline", native_spline, 0},
    {"calls3", "calls3.txt", "calls3", native_calls3, 1},
};
const int BENCH_CASE_COUNT = sizeof(BENCH_CASES) / sizeof(BENCH_CASES[0]);

const BenchCase *find_case(const char *name) {
    for (int i = 0; i < BENCH_CASE_COUNT; i++)
        if (std::strcmp(BENCH_CASES[i].name, name) == 0) return &BENCH_CASES[i];
    return nullptr;
}

// Both ends are on the grid: i = 0 gives -1.5 and i = 99 gives -1.5 + 3.0 * 99 / 99 = 1.5. The
// product is taken first, in double, so the division does not truncate.
double grid_coordinate(int i) { return -1.5 + 3.0 * i / (GRID_SIDE - 1); }

namespace {

double grid[GRID_SIDE];

// The callgrind sample: one point in each of the 100 x 100 columns of the
// grid, at a height that wanders through it; made before the counting.
constexpr int SAMPLE_POINTS = GRID_SIDE * GRID_SIDE;
double sample[SAMPLE_POINTS][3];

void fill_grid() {
    for (int i = 0; i < GRID_SIDE; i++) grid[i] = grid_coordinate(i);
    for (int n = 0; n < SAMPLE_POINTS; n++) {
        // For n = 205 this gives i = 2, j = 5 and k = (74 + 305) % 100 = 79. As 61 shares no
        // factor with 100, each row of 100 columns takes every height once.
        int i = n / GRID_SIDE, j = n % GRID_SIDE, k = (37 * i + 61 * j) % GRID_SIDE;
        sample[n][0] = grid[i];
        sample[n][1] = grid[j];
        sample[n][2] = grid[k];
    }
}

}  // namespace

const Plugin *load_plugin() {
    static Plugin plugin;
    // 0 means not tried, 1 loaded, -1 failed.
    static int loaded = 0;
    if (loaded) return loaded > 0 ? &plugin : nullptr;
    // Marked as failed before the work starts, so every early return below leaves the failure on
    // record and later calls return null without another attempt or message.
    loaded = -1;
    fill_grid();
    // RTLD_NOW binds the library's symbols here, so that no lazy binding falls into a timed or
    // counted sweep.
    void *library = dlopen(KORVATEL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", KORVATEL_PLUGIN_PATH, dlerror());
        return nullptr;
    }
    plugin.initialize = reinterpret_cast<double (*)(HostFunctionRecord *)>(dlsym(library, "initialize"));
    plugin.evaluate = reinterpret_cast<double (*)(HostEvalRecord *, const double *)>(dlsym(library, "Korvatel"));
    plugin.finish = reinterpret_cast<double (*)(HostFunctionRecord *)>(dlsym(library, "finish"));
    if (!plugin.initialize || !plugin.evaluate || !plugin.finish) {
        std::fprintf(stderr, "%s lacks an export\n", KORVATEL_PLUGIN_PATH);
        return nullptr;
    }
    loaded = 1;
    return &plugin;
}

int host_open(const Plugin *plugin, HostModel *model, const char *file, const char *object) {
    // The same HostModel may be opened again after host_close, so nothing of the previous run may
    // remain in the records.
    std::memset(model, 0, sizeof(*model));
    std::snprintf(model->spec_line, sizeof(model->spec_line), "kv_program=%s kv_object=%s x=1 y=2 z=3", file, object);
    // The records point into the model itself, so it must stay at its address, uncopied, until
    // host_close.
    model->function.parameters = model->parameters;
    model->function.spec_line = model->spec_line;
    model->eval.function_record = &model->function;
    return plugin->initialize(&model->function) == 0.0;
}

void host_close(const Plugin *plugin, HostModel *model) { plugin->finish(&model->function); }

extern "C" __attribute__((noinline)) double kv_bench_grid_plugin(const Plugin *plugin, HostEvalRecord *record,
                                                                 long *failures) {
    double (*evaluate)(HostEvalRecord *, const double *) = plugin->evaluate;
    double sum = 0.0;
    long failed = 0;
    double point[3];
    for (int i = 0; i < GRID_SIDE; i++)
        for (int j = 0; j < GRID_SIDE; j++)
            for (int k = 0; k < GRID_SIDE; k++) {
                point[0] = grid[i];
                point[1] = grid[j];
                point[2] = grid[k];
                double v = evaluate(record, point);
                // A failed value is counted but still added, so one failure swamps the sum;
                // callers have to look at the count as well.
                if (v == -1e100) failed++;
                sum += v;
            }
    *failures = failed;
    return sum;
}

extern "C" __attribute__((noinline)) double kv_bench_grid_native(NativeFunction native) {
    NativeFunction volatile function = native;  // a real call per point
    double sum = 0.0;
    double point[3];
    for (int i = 0; i < GRID_SIDE; i++)
        for (int j = 0; j < GRID_SIDE; j++)
            for (int k = 0; k < GRID_SIDE; k++) {
                point[0] = grid[i];
                point[1] = grid[j];
                point[2] = grid[k];
                sum += function(point);
            }
    return sum;
}

extern "C" __attribute__((noinline)) double kv_bench_sample_plugin(const Plugin *plugin, HostEvalRecord *record,
                                                                   int count) {
    double (*evaluate)(HostEvalRecord *, const double *) = plugin->evaluate;
    double sum = 0.0;
    // A larger count is cut to 10,000 without notice. Samples are taken in order of i, so a count
    // of 100 stays in the plane x = -1.5.
    if (count > SAMPLE_POINTS) count = SAMPLE_POINTS;
    for (int n = 0; n < count; n++) sum += evaluate(record, sample[n]);
    return sum;
}

extern "C" __attribute__((noinline)) double kv_bench_sample_native(NativeFunction native, int count) {
    // The volatile pointer is read again for each point, which keeps the compiler from inlining a
    // known twin into the loop.
    NativeFunction volatile function = native;
    double sum = 0.0;
    if (count > SAMPLE_POINTS) count = SAMPLE_POINTS;
    for (int n = 0; n < count; n++) sum += function(sample[n]);
    return sum;
}

size_t write_union_model(const char *file, size_t bytes) {
    std::FILE *out = std::fopen(file, "w");
    if (!out) return 0;
    size_t length = 0;
    length += std::fprintf(out, "-- A union of spheres of radius 0.1, one statement pair per sphere.\n");
    length += std::fprintf(out, "spheres(x[3], a[0])\n{\n  array c[3];\n");
    // The fixed seed makes the text the same in every run, so timings are of equal input.
    unsigned state = 12345u;
    // Coordinates in [-1, 1] with ten decimals, from a fixed sequence.
    auto coordinate = [&state](char *text) {
        state = state * 1103515245u + 12345u;
        // The shift leaves at most 2147483647 and the remainder at most 1999999999, so v runs from
        // -1.0 to 0.999999999.
        unsigned digits = (state >> 1) % 2000000000u;
        double v = digits / 1e9 - 1.0;
        std::snprintf(text, 24, "%.10f", v);
    };
    // The test comes before a pair of some 80 bytes is written, so the last pair and the closing
    // lines can carry the text a little past `bytes`.
    for (long n = 0; length + 32 < bytes; n++) {
        char cx[24], cy[24], cz[24];
        coordinate(cx);
        coordinate(cy);
        coordinate(cz);
        length += std::fprintf(out, "  c = [%s, %s, %s];\n", cx, cy, cz);
        // The first sphere has no earlier u to be joined to, so it starts the union.
        if (n == 0)
            length += std::fprintf(out, "  u = kvsphere(x, c, 0.1);\n");
        else
            length += std::fprintf(out, "  u = u | kvsphere(x, c, 0.1);\n");
    }
    length += std::fprintf(out, "  spheres = u;\n}\n");
    std::fclose(out);
    return length;
}
