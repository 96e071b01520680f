// The points of one chunk of work (a plane of samples, a chunk of
// vertices, a row of pixels) where the model failed and those where its
// value was NaN, kept in memory shared with the workers: how many of each,
// and the first by its place in the whole run, so that the first reported
// is the same for any --jobs and any --tile. Both count as outside.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "korvatel/host.h"

// How many points, and the first of them.
struct PointTally {
    int64_t count;
    int64_t first;  // its place, -1 for none
    double point[3];
};

struct FailureLog {
    PointTally failed;  // the model failed: the value -1e100
    PointTally nan;     // the value was no number
};

inline FailureLog failure_log_empty() { return FailureLog{{0, -1, {0, 0, 0}}, {0, -1, {0, 0, 0}}}; }

// A point at place; the first at a place is kept.
inline void tally_note(PointTally *tally, int64_t place, const double p[3]) {
    tally->count++;
    if (tally->first >= 0 && tally->first <= place) return;
    tally->first = place;
    std::memcpy(tally->point, p, sizeof tally->point);
}

// The value f at p, noted where the model failed or gave NaN.
inline void failure_note(FailureLog *log, int64_t place, const double p[3], double f) {
    if (f == KORVATEL_FAILED_VALUE) tally_note(&log->failed, place, p);
    if (std::isnan(f)) tally_note(&log->nan, place, p);
}

inline void tally_add(PointTally *total, const PointTally &part) {
    total->count += part.count;
    if (part.first >= 0 && (total->first < 0 || part.first < total->first)) {
        total->first = part.first;
        std::memcpy(total->point, part.point, sizeof total->point);
    }
}

inline void failure_add(FailureLog *total, const FailureLog &part) {
    tally_add(&total->failed, part.failed);
    tally_add(&total->nan, part.nan);
}

struct Session;
struct TileHeader;
// The log's counts and first points into a tile's header, the first
// failure explained (session_failure_text).
void tile_header_failures(Session *s, const FailureLog &log, TileHeader *h);
