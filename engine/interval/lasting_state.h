// Whether a linked body leaves state behind between points: whether a run
// can change a frame slot that the next point's run reads without having
// set it first. Only the selected body's own parameter slots outlive a run
// (its locals count as unassigned again, and called bodies get copies of
// their arrays), and of those the point's coordinate slots are written
// before every run; so a model leaves state behind exactly when one of its
// primitive calls may write into `a`, or into an element of `x` that is
// not a coordinate. The analysis reads the code words, every statement and
// expression of the selected body, and decides from the sizes and places
// of the array arguments alone, so it errs only towards "leaves state".
#pragma once
#include <cstddef>
#include <cstdint>

struct Body;

// 1 when a run of body may leave state behind, with the reason written
// into text (at most size bytes, NUL-terminated) as a sentence naming the
// primitive and its source position; 0 when it leaves none. The
// coordinate slots are those of x that the point's x, y, z are written
// into (-1 for none).
int body_leaves_state(const Body *body, const int32_t coordinate_slots[3], char *text, size_t size);
