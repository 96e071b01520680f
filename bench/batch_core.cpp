// What batch_bench.cpp asks of the linked core, in a file of its own: the
// core's headers and the native twins' both define the R-functions.
#include "bench/batch_core.h"

#include "engine/jit/jit_code.h"
#include "plugin/model_access.h"
#include "plugin/model_state.h"

const int32_t BENCH_BATCH_POINTS = BATCH_POINTS;

int32_t bench_lanes_available() { return jit_lanes_available(); }
void bench_set_lane_width(int32_t width) { jit_set_lane_width(width); }
int bench_evaluate_batch(HostFunctionRecord *record, const double *points, int32_t count, double *values) {
    return model_evaluate_batch(record, points, count, values);
}
int64_t bench_lane_points(const HostFunctionRecord *record) {
    const ModelState *state = static_cast<const ModelState *>(record->state);
    return state && state->jit ? state->jit->lane_points : 0;
}
