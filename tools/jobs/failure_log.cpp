// The failed and NaN points of a tile's work into its header.
#include "jobs/failure_log.h"

#include "host/session.h"
#include "tiles/tile_file.h"

void tile_header_failures(Session *s, const FailureLog &log, TileHeader *h) {
    h->failures = log.failed.count;
    h->first_failure = log.failed.first;
    std::memcpy(h->failure_point, log.failed.point, sizeof h->failure_point);
    h->failure_text = log.failed.count ? session_failure_text(s, log.failed.point) : "";
    h->nan_points = log.nan.count;
    h->first_nan = log.nan.first;
    std::memcpy(h->nan_point, log.nan.point, sizeof h->nan_point);
}
