// A field source: the defining function f(x, y, z) of a solid, evaluated
// point by point. Three kinds share one interface: the plug-in loaded with
// dlopen and driven exactly as a host renderer drives it, the core library
// linked into this program (used where the run-time error of a point must
// be shown), and a few analytic test fields compiled in, which let the
// geometry be checked without any model.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "korvatel/host.h"

enum FieldKind { FIELD_PLUGIN, FIELD_CORE, FIELD_TEST };

enum TestField { TEST_SPHERE, TEST_TORUS, TEST_CYLINDER, TEST_DRIFT, TEST_FIELD_COUNT };
extern const char *const TEST_FIELD_NAMES[TEST_FIELD_COUNT];
// The test field named name, or -1.
int test_field_find(const std::string &name);

// A source no one opened closes as nothing (a session that failed before
// its field was made, on a rank that never made it).
struct FieldSource {
    FieldKind kind = FIELD_TEST;
    const PluginApi *plugin = nullptr;  // FIELD_PLUGIN
    std::string spec_line;              // FIELD_PLUGIN, FIELD_CORE
    std::vector<double> parameters;     // the host's parameter array, at least KORVATEL_PARAMETER_COUNT reals
    int test_field = TEST_SPHERE;       // FIELD_TEST
    HostFunctionRecord record{};
    HostEvalRecord eval_record{};
    int is_open = 0;
    int64_t calls = 0;                          // points evaluated since the source was opened
    int64_t evaluations = 0;                    // points evaluated in all, over every open
    std::atomic<int64_t> *published = nullptr;  // none, or where evaluations is kept for another process to read
    int32_t batch_width = 1;  // FIELD_CORE: the points field_evaluate_batch takes side by side (field_batch_prepare)
};

void field_reset(FieldSource *field);
// initialize: a fresh model. 1 on success; 0 when initialize failed (the
// report is then in the current directory).
int field_open(FieldSource *field);
double field_evaluate(FieldSource *field, const double p[3]);
// The field at count points (x, y, z each, one after another) into values,
// bit for bit what field_evaluate gives them one after another. The core
// linked in takes many a call (its lane code side by side where the model
// leaves no state behind); the plug-in's export and the test fields take
// one. A failed point's run-time error is what evaluating it alone gives.
// The points a host gathers for one call of field_evaluate_batch (the
// core's own batch size).
constexpr int32_t FIELD_BATCH_POINTS = 256;
void field_evaluate_batch(FieldSource *field, const double *points, int32_t count, double *values);
// Makes the open model's lane code (FIELD_CORE), so that workers forked
// from here inherit it, and notes its width in batch_width.
void field_batch_prepare(FieldSource *field);
// How the field evaluated, for a summary: "8 points a call through the
// core" where many points went to field_evaluate_batch (batched), else one
// a call and through what.
std::string field_path_text(const FieldSource &field, int batched);
// finish.
void field_close(FieldSource *field);
// The run-time error of the last failed point (FIELD_CORE only): message,
// line and column; none when unknown.
const char *field_last_error(const FieldSource *field, int32_t *line, int32_t *column);
