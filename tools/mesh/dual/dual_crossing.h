// Where the surface crosses one grid edge, and its normal there, for the
// dual mesher: found by evaluating f through a function the caller gives
// (korvatel mesh's workers give the model; the tests give formulas), so
// that the mesh room itself evaluates nothing.
//
// The crossing is bracketed by bisection, then found by false position
// with the Illinois step (exact on a linear piece of f, and not stalled
// by a kink such as a crease near the crossing); the normal is the
// gradient by central differences at a step far below a cell. A
// difference touching a failed point or a value that is not finite gives
// no normal (the crossing then gives no plane).
#pragma once
#include <functional>

#include "mesh/dual/dual.h"

// Evaluations one crossing takes at most; each has its number, 0 up to
// this, which the caller may use to place a failed point in the run.
constexpr int DUAL_CROSSING_STEPS = 14;

// f at p, NaN where the model failed there; step: the evaluation's number.
using DualEvaluate = std::function<double(const double p[3], int step)>;

// f at count points (x, y, z each) into values, as DualEvaluate gives
// them one after another; the first is evaluation number first.
using DualEvaluateMany = std::function<void(const double *points, int count, int first, double *values)>;

// The crossing on the crossed axis edge key, whose ends' samples are
// lower and upper (as the mesher keeps them: inside where > 0). The
// normal's points go to many in one call where it is given.
void dual_place_crossing(const MeshGrid &g, EdgeKey key, float lower, float upper, const DualEvaluate &f,
                         DualCrossing *out, const DualEvaluateMany &many = {});
