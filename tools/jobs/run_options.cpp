// The box of --bounds and the workers of --jobs.
#include "jobs/run_options.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/interval/interval.h"
#include "host/intervals.h"
#include "host/messages.h"
#include "host/numbers.h"
#include "host/printable.h"
#include "host/threads.h"
#include "host/workers.h"

namespace {

// Multiplies the processor count in jobs_parse to give the largest --jobs accepted.
constexpr int JOBS_PER_PROCESSOR = 4;

}  // namespace

// The six numbers are the low corner's x, y, z and then the high corner's. lo and hi are written
// axis by axis while the checks run, so after a 0 they may be partly filled and must not be used.
int box_parse(const std::string &text, double lo[3], double hi[3], Error *error) {
    std::vector<double> box;
    std::string why;
    if (!parse_reals(text, 6, &box, &why))
        return error_set(error, ERROR_USAGE, std::string(MSG_BOUNDS_FORM) + ": " + why);
    double squares = 0.0;
    for (int i = 0; i < 3; i++) {
        lo[i] = box[i];
        hi[i] = box[i + 3];
        // Negated so that a NaN end is refused too, along with equal or reversed ends.
        if (!(lo[i] < hi[i])) return error_set(error, ERROR_USAGE, MSG_BOUNDS_ORDER);
        const double extent = hi[i] - lo[i];
        // Two finite ends can still be infinitely far apart: -1e308 and 1e308 differ by 2e308,
        // which overflows a double.
        if (!std::isfinite(extent))
            return error_set(error, ERROR_USAGE,
                             std::string("--bounds: the box's ") + "xyz"[i] + " " + MSG_BOUNDS_EXTENT_INFINITE);
        squares += extent * extent;
    }
    // Extents that are finite one by one can overflow when squared: 1e200 passes the check above,
    // but its square does not fit a double.
    if (!std::isfinite(squares)) return error_set(error, ERROR_USAGE, MSG_BOUNDS_DIAGONAL_INFINITE);
    return 1;
}

int bounds_parse(const std::string &text, BoundsOption *out, Error *error) {
    *out = BoundsOption{};
    if (text == "auto") {
        out->automatic = 1;
        return 1;
    }
    if (text.rfind("auto:", 0) == 0) {
        std::string why;
        double size = 0.0;
        // The cube searched runs from -size to size, so its side, 2 * size, must be finite as
        // well. The negated comparison also refuses NaN.
        if (!parse_real(text.substr(5), &size, &why) || !(size > 0.0) || !std::isfinite(2.0 * size))
            return error_set(error, ERROR_USAGE, MSG_BOUNDS_AUTO_SIZE);
        out->automatic = 1;
        out->size = size;
        return 1;
    }
    return box_parse(text, out->lo, out->hi, error);
}

// Uses one interval state, searches the cube of half side size with it, then pads the box found.
// An empty why means success; otherwise it carries the reason into the error.
int bounds_find(Session *s, double size, int divisions, double padding, double lo[3], double hi[3], Error *error) {
    ModelIntervals intervals;
    if (!session_intervals(s, 1, &intervals, error)) return 0;
    const char *problem = nullptr;
    std::string why = intervals.off;
    if (!intervals.states.empty() && !interval_find_bounds(intervals.states[0], size, divisions, lo, hi, &problem)) {
        why = problem;
        // Lowercased because the text continues a sentence after the prefix. The cast matters, as
        // tolower is undefined for negative char values.
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    }
    intervals_release(&intervals);
    if (!why.empty())
        return error_set(error, ERROR_USAGE, std::string("--bounds auto: ") + why + "; " + MSG_BOUNDS_AUTO_GIVE);
    // Padded by p on each side, the longest side L + 2 p is padding times p.
    double longest = 0.0;
    for (int i = 0; i < 3; i++) longest = std::fmax(longest, hi[i] - lo[i]);
    // With a longest side of 10 and padding 102, pad is 10 / 100 = 0.1, and the padded side 10.2
    // is 102 times that. The fmax keeps the divisor at least 1, so a padding of 3 or less pads by
    // the whole longest side.
    const double pad = longest / std::fmax(padding - 2.0, 1.0);
    for (int i = 0; i < 3; i++) {
        lo[i] -= pad;
        hi[i] += pad;
    }
    return 1;
}

std::string bounds_text(const double lo[3], const double hi[3]) {
    std::string text;
    // Low corner first, then high, the order box_parse reads.
    for (int i = 0; i < 6; i++) {
        if (i) text += ',';
        text += shortest(i < 3 ? lo[i] : hi[i - 3]);
    }
    return text;
}

int jobs_parse(const std::string &text, int default_jobs, int *jobs, Error *error) {
    if (text.empty()) {
        *jobs = default_jobs;
        return 1;
    }
    const int processors = processor_count();
    const int64_t most = int64_t{JOBS_PER_PROCESSOR} * processors;
    int64_t n = 0;
    // The full 64-bit range is let through so that zero, negative and too large counts reach their
    // own messages below.
    if (!parse_whole(text, INT64_MIN, INT64_MAX, &n))
        return error_set(error, ERROR_USAGE, std::string(MSG_JOBS_WHOLE) + ", not " + printable_quoted(text));
    if (n < 1) return error_set(error, ERROR_USAGE, MSG_JOBS_AT_LEAST_ONE);
    // With 8 processors, 32 is accepted and 33 refused. The limit also comes before the narrowing
    // to int.
    if (n > most)
        return error_set(error, ERROR_USAGE,
                         "--jobs " + text + " is more than " + std::to_string(JOBS_PER_PROCESSOR) + " " +
                             MSG_JOBS_PER_PROCESSOR + " (" + std::to_string(processors) + " here): at most " +
                             std::to_string(most));
    *jobs = static_cast<int>(n);
    return 1;
}

BoxProver interval_prover(const ModelIntervals &intervals) {
    // Captured by reference, so the states are looked up at each call; worker picks the state, and
    // must be a valid index into them.
    return [&intervals](const double lo[3], const double hi[3], int worker) {
        const IntervalBounds b = interval_evaluate(intervals.states[static_cast<size_t>(worker)], lo, hi);
        if (interval_proven_inside(b)) return BLOCK_INSIDE;
        // Outside where no point may fail or give NaN, as those are counted.
        if (interval_proven_outside(b) && !b.may_fail && !b.may_be_nan) return BLOCK_OUTSIDE;
        return BLOCK_UNKNOWN;
    };
}

ParallelFor job_threads(int jobs) {
    // jobs is captured by value, so the returned function stays valid after this call ends.
    return
        [jobs](int64_t count, const std::function<void(int64_t, int)> &work) { parallel_threads(jobs, count, work); };
}
