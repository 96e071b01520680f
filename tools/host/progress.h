// A progress bar with an estimate of the time left, drawn on standard
// error when it is a terminal, the name of each phase of a run while it
// lasts, and the clock for the closing summary.
#pragma once
#include <cstdint>
#include <string>

double seconds_now();

struct Progress {
    int enabled;  // draw at all (a terminal and not --quiet)
    std::string label;
    int64_t total;  // chunks; 0 for a phase shown by its name alone
    double started;
    double last_drawn;
};

// How far a run of chunks has come and how long the rest will take,
// reckoned in evaluations: the rate is the evaluations done so far (those
// of the chunks still running included) per second, and the evaluations
// the whole run needs are those of the chunks finished scaled up to all
// chunks, fair when the chunks were handed out interleaved.
struct ProgressEstimate {
    double fraction;      // 0 .. 1
    double seconds_left;  // negative: not known yet
};
ProgressEstimate progress_estimate(double elapsed, int64_t done, int64_t total, int64_t finished_evaluations,
                                   int64_t evaluations);

// enabled: whether the caller allows a bar; it is drawn only on a
// terminal. A total of 0 shows the label alone, until progress_end.
void progress_begin(Progress *p, int enabled, const std::string &label, int64_t total);
// done chunks of total are finished, with finished_evaluations in them;
// evaluations counts those of the running chunks too.
void progress_update(Progress *p, int64_t done, int64_t finished_evaluations, int64_t evaluations);
void progress_end(Progress *p);
