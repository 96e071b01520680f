// What the primitives' interval forms share, across their files: the
// values of a call whose arguments a check may reject, and the forms of
// the convolution surfaces and spline volumes, which live in files of their
// own (interval_convolution.cpp, interval_triangles.cpp, interval_arcs.cpp,
// interval_splines.cpp) beside interval_primitives.cpp, which dispatches
// to them. Private to the interval room.
#pragma once
#include <cstdint>

#include "engine/code/calling.h"
#include "engine/interval/interval_run.h"

namespace forms {

inline Interval num(double v) { return interval_of(v); }
inline Interval bad() { return interval_of(BAD_ARGUMENT_VALUE); }

// The point evaluator's operations on intervals, as the forms' natural
// extensions spell them.
inline Interval add(const Interval &a, const Interval &b) { return interval_add(a, b); }
inline Interval sub(const Interval &a, const Interval &b) { return interval_sub(a, b); }
inline Interval mul(const Interval &a, const Interval &b) { return interval_mul(a, b); }
inline Interval sq(const Interval &a) { return interval_square(a); }
// Single numbers divide as the handler divides them (by 0 included).
inline Interval div(const Interval &a, const Interval &b) {
    return interval_is_single(a) && interval_is_single(b) ? interval_of(a.lo / b.lo) : interval_div(a, b);
}

// The values of the points where a check holds, of those where it fails,
// or of both.
enum Check : int32_t { CHECK_PASSES, CHECK_FAILS, CHECK_EITHER };

// Both checks hold: perhaps where each may, not where either cannot.
inline Check check_join(Check a, Check b) {
    const bool can_pass = a != CHECK_FAILS && b != CHECK_FAILS;
    const bool can_fail = a != CHECK_PASSES || b != CHECK_PASSES;
    return can_pass && can_fail ? CHECK_EITHER : can_pass ? CHECK_PASSES : CHECK_FAILS;
}

inline Check check_of(bool can_pass, bool can_fail) {
    return can_pass && can_fail ? CHECK_EITHER : can_pass ? CHECK_PASSES : CHECK_FAILS;
}

// BAD_ARGUMENT_VALUE where the checks fail, the formula's values where
// they pass (computed on the whole argument intervals, which hold the
// passing ones).
inline Interval checked(Check check, const Interval &formula) {
    switch (check) {
        case CHECK_PASSES: return formula;
        case CHECK_FAILS: return bad();
        case CHECK_EITHER: return interval_hull(bad(), formula);
    }
    return interval_whole();
}

// Every argument single: the handler's own value can be computed.
inline bool singles(const Interval *v, int32_t n) {
    for (int32_t i = 0; i < n; i++)
        if (!interval_is_single(v[i])) return false;
    return true;
}

}  // namespace forms

// kvconvpoint, kvconvline, kvconvcurve, kvconvliner (interval_convolution.cpp).
Interval convolution_points_form(const IntervalCall &call);
Interval convolution_lines_form(const IntervalCall &call);
Interval convolution_curve_form(const IntervalCall &call);
Interval convolution_liner_form(const IntervalCall &call);
// kvconvtriangle and kvconvmesh (interval_triangles.cpp).
Interval convolution_triangles_form(const IntervalCall &call);
Interval convolution_mesh_form(const IntervalCall &call);
// kvconvarc (interval_arcs.cpp), with the angles and sweeps it writes.
Interval convolution_arcs_form(const IntervalCall &call);
// kvbezierpatch, kvbeziervolume, kvbsplinevolume, kvnurbsvolume (interval_splines.cpp).
Interval bezier_patch_form(const IntervalCall &call);
Interval bezier_volume_form(const IntervalCall &call);
Interval bspline_volume_form(const IntervalCall &call);
Interval nurbs_volume_form(const IntervalCall &call);
