// The batch's driver (jit_code.h): points handed to the lane code a vector
// at a time, the lanes it gives up evaluated again by the scalar code, and
// the outcome settled point by point in order, so that the budget, the
// error record, the frame and the process-wide variables end as the scalar
// code leaves them. Also the processor's lane width.
#include <cstring>

#include "engine/code/globals.h"
#include "engine/jit/jit_code.h"

#if defined(KORVATEL_JIT) && defined(__x86_64__)
#include "engine/jit/jit_lanes.h"

int32_t jit_lanes_available() {
    if (!jit_available()) return 1;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return 8;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return 4;
    return 1;
}

namespace {

constexpr int64_t NO_SITE = INT64_MIN;  // a lane that called no primitive

// The scalar code's outcome at one point.
int evaluate_alone(JitCode *code, const double *point, double *value) {
    const JitResult r = code->evaluate(point);
    *value = r.ok ? r.value : code->failed;
    return static_cast<int>(r.ok);
}

struct Settling {
    JitCode *code;
    int all;         // every point evaluated so far succeeded
    int64_t site;    // current_call_site as the points so far leave it
    bool lane_last;  // the last point settled was finished by the lanes
    int32_t last;    // its lane
};

// One vector of n points through the lane code, then settled in order.
void run_lanes(Settling *s, const double *points, int32_t n, double *values) {
    JitLanes *lanes = s->code->lanes;
    uint8_t *m = lanes->memory;
    const int32_t width = lanes->width;
    // The parameters as the frame holds them on every lane (but the point's
    // own slots), then the points.
    for (int32_t i = 0; i + 1 < lanes->parameters.count; i += 2) {
        const int32_t offset = lanes->parameters.items[i + 1];
        if (offset == lanes->coordinates[0] || offset == lanes->coordinates[1] || offset == lanes->coordinates[2])
            continue;
        double *lane = reinterpret_cast<double *>(m + offset);
        for (int32_t l = 0; l < width; l++) lane[l] = lanes->frame[lanes->parameters.items[i]];
    }
    // Lanes past the last point repeat it, so that they compute what it does.
    double *x = reinterpret_cast<double *>(m + lanes->coordinates[0]);
    double *y = reinterpret_cast<double *>(m + lanes->coordinates[1]);
    double *z = reinterpret_cast<double *>(m + lanes->coordinates[2]);
    for (int32_t l = 0; l < width; l++) {
        const double *p = points + 3 * (l < n ? l : n - 1);
        x[l] = p[0];
        y[l] = p[1];
        z[l] = p[2];
    }
    int64_t *work = reinterpret_cast<int64_t *>(m + LANE_WORK);
    int64_t *sites = reinterpret_cast<int64_t *>(m + LANE_SITES);
    for (int32_t l = 0; l < width; l++) {
        work[l] = 0;
        sites[l] = NO_SITE;
    }
    *reinterpret_cast<int64_t *>(m + LANE_CAP) = work_budget;
    const uint32_t all = (1u << n) - 1;
    const uint32_t done = lanes->run(all);
    const double *lane_values = reinterpret_cast<const double *>(m + LANE_VALUES);
    if (done == all && work_budget < 0) {
        // Every lane finished without a budget to settle: the common case.
        for (int32_t l = 0; l < n; l++) values[l] = lane_values[l];
        for (int32_t l = n - 1; l >= 0; l--)
            if (sites[l] != NO_SITE) {
                s->site = sites[l];
                break;
            }
        s->code->lane_points += n;
        s->lane_last = true;
        s->last = n - 1;
        return;
    }
    for (int32_t l = 0; l < n; l++) {
        const bool finished = ((done >> l) & 1) && (work_budget < 0 || work[l] <= work_budget);
        if (finished) {
            values[l] = lane_values[l];
            if (work_budget >= 0) work_budget -= work[l];
            if (sites[l] != NO_SITE) s->site = sites[l];
            s->code->lane_points++;
            s->lane_last = true;
            s->last = l;
            continue;
        }
        current_call_site = static_cast<int32_t>(s->site);
        s->all &= evaluate_alone(s->code, points + 3 * l, values + l);
        s->site = current_call_site;
        s->lane_last = false;
    }
}

}  // namespace

int jit_code_evaluate_batch(JitCode *code, const double *points, int32_t count, double *values) {
    if (code->lanes_wanted) jit::make_lanes(code);
    if (count <= 0) return 1;
    JitLanes *lanes = code->lanes;
    if (!lanes) {
        int all = 1;
        for (int32_t i = 0; i < count; i++) all &= evaluate_alone(code, points + 3 * i, values + i);
        return all;
    }
    Settling s{code, 1, current_call_site, false, 0};
    for (int32_t first = 0; first < count; first += lanes->width) {
        const int32_t n = count - first < lanes->width ? count - first : lanes->width;
        run_lanes(&s, points + 3 * first, n, values + first);
    }
    if (s.lane_last) {
        // The frame's parameters as the last point's run leaves them (the
        // scalar code's runs in between left theirs).
        for (int32_t i = 0; i + 1 < lanes->parameters.count; i += 2) {
            const double *lane = reinterpret_cast<const double *>(lanes->memory + lanes->parameters.items[i + 1]);
            lanes->frame[lanes->parameters.items[i]] = lane[s.last];
        }
    }
    current_call_site = static_cast<int32_t>(s.site);
    current_code = lanes->root_code;
    current_frame = lanes->frame;
    return s.all;
}

#else

int32_t jit_lanes_available() { return 1; }

int jit_code_evaluate_batch(JitCode *, const double *, int32_t, double *) { return 0; }

#endif
