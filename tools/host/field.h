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
};

void field_reset(FieldSource *field);
// initialize: a fresh model. 1 on success; 0 when initialize failed (the
// report is then in the current directory).
int field_open(FieldSource *field);
double field_evaluate(FieldSource *field, const double p[3]);
// finish.
void field_close(FieldSource *field);
// The run-time error of the last failed point (FIELD_CORE only): message,
// line and column; none when unknown.
const char *field_last_error(const FieldSource *field, int32_t *line, int32_t *column);
