// An interval state: the boxes it proves inside and outside the benchmark
// solids, made whole or not at all when memory runs out, and evaluations
// that allocate nothing.
#include "engine/interval/interval.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/code/memory.h"
#include "engine/interval/interval_messages.h"
#include "support/compile.h"
#include "support/interval_boxes.h"

namespace {

// The boxes the mesher will skip: far from the surface they are proven,
// across it they are not.
TEST(Interval, ProvesBoxesInsideAndOutsideTheBenchmarkSolids) {
    struct Case {
        const char *file;
        double box[6];
        Proof expected;
    };
    const Case cases[] = {
        {"m1_sphere.txt", {-0.2, -0.2, -0.2, 0.2, 0.2, 0.2}, INSIDE},
        {"m1_sphere.txt", {1.01, -0.1, -0.1, 1.1, 0.1, 0.1}, OUTSIDE},
        {"m1_sphere.txt", {0.95, -0.1, -0.1, 1.05, 0.1, 0.1}, NEITHER},
        {"m1_sphere_arith.txt", {0.6, 0.6, 0.6, 0.7, 0.7, 0.7}, OUTSIDE},
        {"m1_sphere_arith.txt", {-0.3, 0.1, -0.3, 0.3, 0.3, 0.3}, INSIDE},
        // 64 spheres of radius 0.3 at -0.75, -0.25, 0.25, 0.75 on each axis,
        // joined by R-unions: inside a sphere, between them, beyond them.
        {"m2_spheres64.txt", {0.2, 0.2, 0.2, 0.3, 0.3, 0.3}, INSIDE},
        {"m2_spheres64.txt", {-0.05, -0.05, -0.05, 0.05, 0.05, 0.05}, OUTSIDE},
        {"m2_spheres64.txt", {1.1, -1, -1, 1.2, 1, 1}, OUTSIDE},
        {"m2_spheres64.txt", {0.5, -0.02, 0.48, 0.52, 0.02, 0.52}, OUTSIDE},
        {"m2_spheres64_loop.txt", {0.2, 0.2, 0.2, 0.3, 0.3, 0.3}, INSIDE},
        {"m2_spheres64_loop.txt", {-0.05, -0.05, -0.05, 0.05, 0.05, 0.05}, OUTSIDE},
        {"m3_blobs32.txt", {2, 2, 2, 2.5, 2.5, 2.5}, OUTSIDE},
        {"m4_twisted.txt", {0.1, 0.1, 0.1, 0.2, 0.2, 0.2}, OUTSIDE},
        {"m4_twisted.txt", {0.49, 0.89, 0.89, 0.51, 0.91, 0.91}, INSIDE},
        {"m4_twisted.txt", {1.5, 1.5, -0.1, 1.6, 1.6, 0.1}, OUTSIDE},
        {"calls3.txt", {1, 1, 1, 1.2, 1.2, 1.2}, OUTSIDE},
    };
    // Inside the tube of a torus: its formula repeats the offsets, so only
    // a form that sees them cancel proves this box.
    {
        Model m("f(x[3], a[2]) { array c[3]; c = [0, 0, 0]; f = kvtorusz(x, c, 1, 0.25); }");
        EXPECT_EQ(proof(m.over(0.95, -0.05, -0.05, 1.05, 0.05, 0.05)), INSIDE);
        EXPECT_EQ(proof(m.over(0.45, -0.05, -0.05, 0.55, 0.05, 0.05)), OUTSIDE);
    }
    for (const Case &c : cases) {
        Model m(bench_model(c.file));
        const IntervalBounds b = m.over(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
        EXPECT_EQ(proof(b), c.expected) << c.file << " over " << box_text(c.box, c.box + 3) << ": [" << b.lo << ", "
                                        << b.hi << "]";
    }
}

// Memory running out: a state is made whole or not at all (the sanitizer
// build finds what a failed one would leave behind), and the search says so.
TEST(Interval, RunningOutOfMemoryLeavesNothingBehind) {
    Compiled compiled(bench_model("calls3.txt"));
    ASSERT_EQ(compiled.errors.head, nullptr);
    const std::vector<double> frame(8, 0.0);
    const int32_t slots[3] = {0, 1, 2};
    long before = kv_alloc_count();
    IntervalState *probe = interval_state_create(compiled.last(), frame.data(), slots);
    const long needed = kv_alloc_count() - before;
    ASSERT_NE(probe, nullptr);
    for (long n = 1; n <= needed; n++) {
        kv_alloc_fail_at(n);
        IntervalState *state = interval_state_create(compiled.last(), frame.data(), slots);
        kv_alloc_fail_at(0);
        EXPECT_EQ(state, nullptr) << "allocation " << n;
    }
    double lo[3], hi[3];
    const char *problem = nullptr;
    kv_alloc_fail_at(1);
    EXPECT_EQ(interval_find_bounds(probe, 1000, 128, lo, hi, &problem), 0);
    kv_alloc_fail_at(0);
    EXPECT_EQ(problem, MSG_BOUNDS_NO_MEMORY);
    interval_state_release(&probe);
    EXPECT_EQ(probe, nullptr);
}

TEST(Interval, EvaluatesWithoutAllocating) {
    Model m(bench_model("m2_spheres64.txt"));
    const long before = kv_alloc_count();
    for (int i = 0; i < 100; i++) m.over(-1, -1, -1, 0.01 * i, 1, 1);
    EXPECT_EQ(kv_alloc_count(), before);
}

}  // namespace
