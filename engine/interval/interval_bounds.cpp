// The search for a box around a solid (`--bounds auto`): for each of the
// six directions, a best-first subdivision of the search region that
// always splits the box reaching farthest that way, until that box is
// thin along the direction; boxes proven outside are dropped. At any
// moment the farthest reach of the boxes left bounds every point where f
// may be positive, so a search cut short by its budget is still right,
// only looser. A first pass over the cube finds a rough box, later passes
// refine within it, their tolerance following the box's size.
#include <cmath>

#include "engine/code/containers.h"
#include "engine/interval/interval.h"
#include "engine/interval/interval_messages.h"

namespace {

// Boxes a box may be longer across the direction than along it: enough to
// let a flat face be proven with few boxes, small enough that the boxes
// along a curved face are proven close to it.
constexpr double ASPECT = 16.0;
// Evaluations of one directional search, after which it answers with what
// it has (a correct, looser face).
constexpr int64_t SEARCH_BUDGET = 60000;
// The first pass's tolerance, as a part of the cube's side.
constexpr double FIRST_PASS_PART = 1.0 / 16384.0;
constexpr int32_t MAX_PASSES = 10;

struct Box {
    double lo[3];
    double hi[3];
    double key;  // how far it reaches in the direction searched
    double top;  // the upper bound of f over it; -inf when it is proven outside
};

// A max-heap of boxes by key.
struct Heap {
    Vector<Box> boxes;
};

void heap_push(Heap *heap, const Box &box, int *ok) {
    if (!vector_append(&heap->boxes, box)) {
        *ok = 0;
        return;
    }
    Box *b = heap->boxes.items;
    for (int32_t i = heap->boxes.count - 1; i > 0;) {
        const int32_t parent = (i - 1) / 2;
        if (b[parent].key >= b[i].key) break;
        const Box t = b[parent];
        b[parent] = b[i];
        b[i] = t;
        i = parent;
    }
}

Box heap_pop(Heap *heap) {
    Box *b = heap->boxes.items;
    const Box top = b[0];
    b[0] = b[--heap->boxes.count];
    for (int32_t i = 0;;) {
        const int32_t l = 2 * i + 1, r = l + 1;
        int32_t m = i;
        if (l < heap->boxes.count && b[l].key > b[m].key) m = l;
        if (r < heap->boxes.count && b[r].key > b[m].key) m = r;
        if (m == i) break;
        const Box t = b[m];
        b[m] = b[i];
        b[i] = t;
        i = m;
    }
    return top;
}

struct Search {
    IntervalState *state;
    int64_t evaluations;
    int64_t proven;  // boxes proven outside
    int ok;          // memory did not run out
};

// How far the box reaches along axis a, in direction sign.
double reach(const Box &box, int32_t a, double sign) { return sign > 0 ? box.hi[a] : -box.lo[a]; }

// Evaluates box: 1 when it may hold points where f is positive (it is not
// proven outside), with its key and upper bound filled in.
int evaluate(Search *search, Box *box, int32_t a, double sign) {
    search->evaluations++;
    const IntervalBounds b = interval_evaluate(search->state, box->lo, box->hi);
    box->key = reach(*box, a, sign);
    box->top = b.hi;
    if (!interval_proven_outside(b)) return 1;
    search->proven++;
    box->top = -INFINITY;
    return 0;
}

// The two halves of box across axis k; 0 when it is too thin to split.
int halves(const Box &box, int32_t k, Box parts[2]) {
    const double middle = box.lo[k] + 0.5 * (box.hi[k] - box.lo[k]);
    if (!(middle > box.lo[k] && middle < box.hi[k])) return 0;
    parts[0] = box;
    parts[1] = box;
    parts[0].hi[k] = middle;
    parts[1].lo[k] = middle;
    return 1;
}

// The farthest reach along axis a (sign +1: the largest coordinate, -1:
// minus the smallest) of the points of `region` where f may be positive,
// within tol of a box of the search; 0 when no such point is left.
//
// The box reaching farthest is split along a while it is longer there
// than tol and not too thin for its width across (ASPECT); else across,
// on whichever of the two other axes beyond their limit (ASPECT * tol)
// bounds f lower in its halves: the axis the intervals depend on most (for
// a twist, the axis it turns about). A box within the limits is the answer.
int directional(Search *search, const Box &region, int32_t a, double sign, double tol, double *out) {
    Heap heap;
    vector_reset(&heap.boxes);
    Box first = region;
    if (evaluate(search, &first, a, sign)) heap_push(&heap, first, &search->ok);
    int found = 0;
    const int64_t budget = search->evaluations + SEARCH_BUDGET;
    while (heap.boxes.count > 0 && search->ok) {
        const Box box = heap.boxes.items[0];
        const double along = box.hi[a] - box.lo[a];
        double widest_across = 0.0;
        for (int32_t k = 0; k < 3; k++)
            if (k != a) widest_across = std::fmax(widest_across, box.hi[k] - box.lo[k]);
        if ((along <= tol && widest_across <= ASPECT * tol) || search->evaluations >= budget) {
            *out = box.key;
            found = 1;
            break;
        }
        heap_pop(&heap);
        Box parts[2], tried[2];
        bool split = false;
        if (along > tol && along * ASPECT >= widest_across) {
            split = halves(box, a, parts);
        } else {
            double best = INFINITY;
            for (int32_t k = 0; k < 3; k++) {
                if (k == a || box.hi[k] - box.lo[k] <= ASPECT * tol || !halves(box, k, tried)) continue;
                evaluate(search, &tried[0], a, sign);
                evaluate(search, &tried[1], a, sign);
                const double top = std::fmax(tried[0].top, tried[1].top);
                if (!split || top < best) {
                    best = top;
                    parts[0] = tried[0];
                    parts[1] = tried[1];
                    split = true;
                }
            }
            if (split) {
                for (const Box &part : parts)
                    if (part.top > -INFINITY) heap_push(&heap, part, &search->ok);
                continue;
            }
            if (along > tol) split = halves(box, a, parts);
        }
        if (!split) {
            // Too thin to split in floating point: it stays as it is.
            *out = box.key;
            found = 1;
            break;
        }
        for (Box &part : parts)
            if (evaluate(search, &part, a, sign)) heap_push(&heap, part, &search->ok);
    }
    kv_free(heap.boxes.items);
    return found;
}

// One pass over region with tolerance tol: each of the six reaches in
// turn, the region cut down to each as it is found, so that the later
// directions search only what the earlier ones left (a twisted solid's
// height bounds how far its twist turns). Returns 0 when nothing is left
// (or memory ran out), else 1 with the region cut down.
int pass(Search *search, Box *region, double tol) {
    for (int32_t a = 0; a < 3; a++) {
        double top = 0.0, bottom = 0.0;
        if (!directional(search, *region, a, 1.0, tol, &top)) return 0;
        region->hi[a] = top;
        if (!directional(search, *region, a, -1.0, tol, &bottom)) return 0;
        region->lo[a] = -bottom;
    }
    return 1;
}

double longest_side(const Box &box) {
    double longest = 0.0;
    for (int32_t k = 0; k < 3; k++) longest = std::fmax(longest, box.hi[k] - box.lo[k]);
    return longest;
}

}  // namespace

int interval_find_bounds(IntervalState *state, double size, int32_t divisions, double lo[3], double hi[3],
                         const char **problem) {
    if (interval_state_stateful(state)) {
        *problem = MSG_BOUNDS_STATEFUL;
        return 0;
    }
    if (divisions < 1) divisions = 1;
    Search search{state, 0, 0, 1};
    Box box{{-size, -size, -size}, {size, size, size}, 0.0, 0.0};
    // Passes until the box no longer moves and the tolerance is that of
    // the box itself; each starts within the box the last one found, with
    // a tolerance no coarser than the last.
    double tol = 2.0 * size * FIRST_PASS_PART;
    for (int32_t p = 0; p < MAX_PASSES; p++) {
        const Box before = box;
        if (!pass(&search, &box, tol)) {
            *problem = search.ok ? MSG_BOUNDS_EMPTY : MSG_BOUNDS_NO_MEMORY;
            return 0;
        }
        double moved = 0.0;
        for (int32_t k = 0; k < 3; k++)
            moved = std::fmax(moved, std::fmax(before.hi[k] - box.hi[k], box.lo[k] - before.lo[k]));
        const double wanted = longest_side(box) / divisions;
        if (tol <= wanted && moved <= tol) break;
        tol = std::fmin(tol, wanted);
        if (!(tol > 0)) break;
    }
    for (int32_t k = 0; k < 3; k++)
        if (box.lo[k] <= -size || box.hi[k] >= size) {
            *problem = search.proven > 0 ? MSG_BOUNDS_REACHES_CUBE : MSG_BOUNDS_NO_PROOF;
            return 0;
        }
    for (int32_t k = 0; k < 3; k++) {
        lo[k] = box.lo[k];
        hi[k] = box.hi[k];
    }
    return 1;
}
