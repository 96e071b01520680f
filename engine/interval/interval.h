// The interval evaluator: bounds of a linked body's values over boxes of
// space, computed from the same compiled code and parameters as the point
// evaluator, for a mesher or renderer that skips the boxes the surface
// cannot cross, and for finding a box around a solid.
//
// Use, from a program that links the core (the plug-in exports only its
// three entry points):
//
//   // the linked body, the frame initialize filled, the point's slots in x
//   // (plugin/model_access.h makes one from a host record):
//   IntervalState *state = interval_state_create(body, frame, slots);
//   if (const char *why = interval_state_stateful(state)) ...  // sample every point, say why
//   IntervalBounds b = interval_evaluate(state, lo, hi);
//   if (interval_proven_outside(b)) ...   // every point of the box is outside: f <= 0, NaN or failing
//   if (interval_proven_inside(b)) ...    // every point of the box gives f > 0 (a number)
//   interval_state_release(&state);
//
// What a result proves. For a box [lo, hi] (closed, per axis) and every
// point p of it whose coordinates are doubles: the value the evaluation
// export returns at p (its first evaluation after initialize, and every
// later one for a model that leaves no state behind) is either a number in
// [b.lo, b.hi], or NaN when b.may_be_nan. A point where the model fails at
// run time returns -1e100, which then lies in [b.lo, b.hi] (b.may_fail is
// set where that may happen); BAD_ARGUMENT_VALUE of a primitive is an
// ordinary value and lies in the interval where it may occur. So:
// - b.hi <= 0 proves the box wholly outside: every point gives a value
//   <= 0, NaN (outside at a point, as the mesher counts it) or -1e100;
// - b.lo > 0 and !b.may_be_nan proves it wholly inside: every point gives
//   a number > 0 (no point fails: -1e100 would lie below b.lo);
// - anything else proves nothing: sample the box's points.
// The interval may be loose, never wrong; where the evaluator cannot
// follow the code on intervals (a condition not decided on the whole box,
// an element index that is not one integer, a loop beyond the work bound,
// a primitive without an interval form) it is the whole line.
//
// The mesher must span each box by the computed coordinates of its corner
// samples (as its grid computes them), so that every sample point it
// skips lies in a box it proved; the proof covers the box's faces, so
// samples shared with a neighbouring block that is sampled agree with it.
//
// Models that leave state behind between points (a transformation writing
// into `a` or into elements of `x` that are not the point's coordinates,
// `kvconvarc` writing its angles or sweeps there) are found when the state
// is created; for them interval_evaluate proves nothing (the whole line),
// and a point's value depends on what was evaluated before.
//
// A state is independent of the process-wide evaluator variables (it
// calls no handler and touches neither current_code nor the work budget),
// so states can be used on several threads, one thread per state.
#pragma once
#include <cstdint>

struct Body;
struct IntervalState;

// What interval_evaluate found for a box. lo > hi (with may_be_nan) means
// that every point gives NaN.
struct IntervalBounds {
    double lo;
    double hi;
    int32_t may_be_nan;  // some point may give NaN
    int32_t may_fail;    // some point may fail at run time (-1e100 is then in [lo, hi])
    int32_t gave_up;     // the evaluator could not follow the code here: the whole line
};

// A state for the linked body `body` (copied: the state owns its copy) with
// the parameter values its frame holds after initialize (`frame`, its
// first x_size + a_size slots; the coordinate slots are not read), and the
// slots within x of the point's x, y and z (-1 for none). None when memory
// ran out. The work bound of each evaluation (loop passes and body calls)
// is INTERVAL_WORK, beyond which it gives the whole line.
IntervalState *interval_state_create(const Body *body, const double *frame, const int32_t coordinate_slots[3]);
constexpr int64_t INTERVAL_WORK = 1 << 20;

// Sets the work bound of each evaluation (test harnesses keep endless
// loops short with it).
void interval_state_limit_work(IntervalState *state, int64_t work);

// Releases *place and sets it to none; nothing happens for none.
void interval_state_release(IntervalState **place);

// Why the model leaves state behind between points, as a sentence; none
// when it leaves none.
const char *interval_state_stateful(const IntervalState *state);

// Bounds of the model's values over the box lo .. hi (lo[i] <= hi[i]; an
// axis with NaN or lo > hi makes the result the whole line). Allocates
// nothing.
IntervalBounds interval_evaluate(IntervalState *state, const double lo[3], const double hi[3]);

inline bool interval_proven_outside(const IntervalBounds &b) { return b.hi <= 0; }
inline bool interval_proven_inside(const IntervalBounds &b) { return b.lo > 0 && !b.may_be_nan; }

// The box for `--bounds auto[:S]`: searches the cube [-size, size]^3 by
// subdividing it and returns 1 with lo, hi holding a box that contains
// every point of the cube where f may be positive (the search proved every
// point outside it outside). Each face lies at most its longest side /
// `divisions` beyond a box of the search that the intervals could not prove
// outside; where the search's work ran out first (models whose intervals
// are loose far from the solid), a face may lie farther, never nearer. The
// box is not padded: a tool pads it by a step of its own grid. Returns 0
// with *problem set to a sentence when there is no such box: the model
// leaves state behind, the intervals prove nothing, the solid may reach
// the faces of the cube, no point may be inside, or memory ran out.
// Depends only on the model and the arguments (never on timing), so every
// process agrees.
int interval_find_bounds(IntervalState *state, double size, int32_t divisions, double lo[3], double hi[3],
                         const char **problem);
