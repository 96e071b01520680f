// The benchmark cases: a model file of bench/models, the body it selects and
// the native twin that computes the same function; the grid of points every
// case is swept over; and the plug-in, loaded as a host loads it.
#pragma once
#include <cstddef>

#include "bench/native/natives.h"
#include "korvatel/host.h"

struct BenchCase {
    const char *name;       // benchmark and callgrind name
    const char *file;       // in bench/models
    const char *object;     // the body to evaluate
    NativeFunction native;  // its twin
    int same_operations;    // 1: the twin repeats the model's operations, so the sums must be bit-equal
};

extern const BenchCase BENCH_CASES[];
extern const int BENCH_CASE_COUNT;
const BenchCase *find_case(const char *name);

// The grid: GRID_SIDE^3 points over [-1.5, 1.5]^3, z fastest.
constexpr int GRID_SIDE = 100;
double grid_coordinate(int i);

// The plug-in's three exports, found in build/libkorvatel.so with dlopen.
struct Plugin {
    double (*initialize)(HostFunctionRecord *);
    double (*evaluate)(HostEvalRecord *, const double *);
    double (*finish)(HostFunctionRecord *);
};
// Loads the plug-in once; none (with a message on stderr) when it fails.
const Plugin *load_plugin();

// One initialised model: the host's two records and its parameter values.
struct HostModel {
    HostFunctionRecord function;
    HostEvalRecord eval;
    double parameters[100];
    char spec_line[512];
};

// Initialises the model `file` (a name in the current directory) with its
// body `object`; 1 on success.
int host_open(const Plugin *plugin, HostModel *model, const char *file, const char *object);
void host_close(const Plugin *plugin, HostModel *model);

// The sweeps: the sum of the values at every point of the grid, or at
// `count` points spread over it (the callgrind sample, at most 10,000), through the
// plug-in or through a native twin. Failed evaluations are counted in
// *failures. Not inlined, so that callgrind can count exactly these.
extern "C" double kv_bench_grid_plugin(const Plugin *plugin, HostEvalRecord *record, long *failures);
extern "C" double kv_bench_grid_native(NativeFunction native);
extern "C" double kv_bench_sample_plugin(const Plugin *plugin, HostEvalRecord *record, int count);
extern "C" double kv_bench_sample_native(NativeFunction native, int count);

// The generated model of the initialize benchmark: about `bytes` of text,
// a union of spheres built statement by statement. Returns the text's
// length; the file is written into the current directory.
size_t write_union_model(const char *file, size_t bytes);
