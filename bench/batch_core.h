// The linked core's batch and lane-width switch as batch_bench.cpp reaches
// them (batch_core.cpp).
#pragma once
#include <cstdint>

#include "korvatel/host.h"

extern const int32_t BENCH_BATCH_POINTS;  // BATCH_POINTS of plugin/model_access.h
int32_t bench_lanes_available();
void bench_set_lane_width(int32_t width);
int bench_evaluate_batch(HostFunctionRecord *record, const double *points, int32_t count, double *values);
// The points of the record's batches that the lane code finished (the
// others were evaluated again alone).
int64_t bench_lane_points(const HostFunctionRecord *record);
