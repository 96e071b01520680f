// Where the surface crosses one crossed axis edge, and its normal there,
// found a step at a time: a plain record per edge, and a function that
// gives the next point at which f is wanted or says the search is done.
// The caller evaluates (korvatel mesh's workers evaluate the model, many
// edges in turn; the tests give formulas), so that the mesh room itself
// evaluates nothing, and any number of edges may be stepped side by side.
//
// The crossing is bracketed by bisection, then narrowed by secant steps
// through the two latest points where they stay in the bracket, false
// position with the Illinois step where not (exact on a linear piece of f,
// and not stalled by a kink such as a crease near the crossing), until the
// secant's remaining correction falls below half a float step of the
// coordinate: no further step could move the crossing as a mesh file
// holds it. The normal is the gradient by central differences about the
// crossing at a step far below a cell (one-sided ones take a side of a
// knife edge for its normal). A difference touching a failed point or a
// value that is not finite gives no normal (the crossing then gives no
// plane).
#pragma once
#include <cstdint>
#include <functional>

#include "mesh/dual/dual.h"

constexpr int DUAL_BISECTIONS = 2;
constexpr int DUAL_NARROWINGS = 6;  // at most, after the bisections
// Evaluations one crossing takes at most (the bracket's, then six
// differences); each has its number, 0 up to this, which the caller may
// use to place a failed point in the run.
constexpr int DUAL_CROSSING_STEPS = DUAL_BISECTIONS + DUAL_NARROWINGS + 6;

enum DualEdgePhase : uint8_t {
    EDGE_BISECTION,    // halving the bracket
    EDGE_NARROWING,    // secant and false position steps until the crossing is settled
    EDGE_DIFFERENCES,  // the gradient's components, one by one
    EDGE_DONE,
};

// One edge's search. Coordinates along the edge's axis; the other two are
// the edge's own.
struct DualEdgeSearch {
    double point[3];          // the edge's lower end, then the point last given
    double lo, hi;            // the edge's ends along its axis
    double in, out;           // the bracket: a point inside (f > 0) and one outside
    double f_in, f_out;       // f there (the ends' samples until a step replaces them)
    double w_in, w_out;       // their weights in false position
    double last, f_last;      // the latest point evaluated along the axis, and f there
    double before, f_before;  // the one before it
    double at;                // the crossing, once the bracket is done
    double step;              // of the differences
    double gradient[3];       // measured so far (f up each axis until the down step)
    int axis;                 // of the edge
    int8_t kept;              // the end the last false position step kept: 1 the outside one, -1 the inside one
    uint8_t phase;            // DualEdgePhase
    uint8_t steps;            // evaluations given out
    uint8_t phase_steps;      // of them in this phase
    uint8_t evaluated;        // points evaluated along the axis (up to 2 remembered)
    uint8_t component;        // the difference being taken: up along axis k, then down (3 + k)
    uint8_t measured;         // every value so far finite
    uint8_t along;            // the slope along the axis is the secant's: no difference along it
};

// Starts the search on crossed axis edge key, whose ends' samples are
// lower and upper (as the mesher keeps them: inside where > 0).
void dual_edge_begin(const MeshGrid &g, EdgeKey key, float lower, float upper, DualEdgeSearch *s);
// The next point to evaluate f at: 1 with p set (its evaluation's number
// is dual_edge_steps - 1), or 0 when the search is done.
int dual_edge_next(DualEdgeSearch *s, double p[3]);
// f at the point the last dual_edge_next gave; NaN where the model failed.
void dual_edge_value(DualEdgeSearch *s, double value);
inline int dual_edge_steps(const DualEdgeSearch &s) { return s.steps; }
// The crossing of a finished search.
void dual_edge_result(const DualEdgeSearch &s, DualCrossing *out);

// f at p, NaN where the model failed there; step: the evaluation's number.
using DualEvaluate = std::function<double(const double p[3], int step)>;

// The whole search on one edge, evaluating through f.
void dual_place_crossing(const MeshGrid &g, EdgeKey key, float lower, float upper, const DualEvaluate &f,
                         DualCrossing *out);
