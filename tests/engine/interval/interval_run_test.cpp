// The interval evaluator's walk of the code against the point values: the
// benchmark and example models and random models over random boxes,
// failing and NaN regions, the branches a box decides, and the stack the
// deepest accepted code takes.
#include "engine/interval/interval_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/interval/interval.h"
#include "frontend/parser.h"
#include "support/compile.h"
#include "support/interval_boxes.h"
#include "support/model_files.h"
#include "support/random_models.h"
#include "support/stack_use.h"

namespace {

TEST(Interval, HoldsThePointValuesOfTheBenchmarkAndExampleModels) {
    const std::vector<std::filesystem::path> files = tree_models();
    ASSERT_GE(files.size(), 10u);
    Compiled parts(read_file(examples_library()));
    ASSERT_EQ(parts.errors.head, nullptr);
    Tally tally;
    for (const auto &file : files) check_bodies(read_file(file), file.string(), &parts.bodies, 150, &tally);
    // Most boxes are bounded: the evaluator follows these models (all but
    // the convolution surfaces and spline volumes).
    EXPECT_GT(tally.bounded, tally.boxes / 2) << tally.bounded << " of " << tally.boxes;
}

// The skeletons and spline volumes of the examples may give neither NaN
// nor a failure anywhere: no box of theirs may say so, or it could lose its
// proof that it is outside.
TEST(Interval, TheExamplesSkeletonsAndVolumesMayGiveNoNaNAndNoFailure) {
    int bodies = 0;
    for (const char *file : {"skeletons.kv", "volumes.kv"}) {
        Compiled compiled(read_file(std::filesystem::path(KORVATEL_SOURCE_DIR) / "examples" / file));
        ASSERT_EQ(compiled.errors.head, nullptr) << file;
        for (int32_t k = 0; compiled.body(k); k++, bodies++) {
            Subject s(compiled.body(k), {});
            ASSERT_NE(s.state, nullptr);
            int flagged = 0;
            constexpr int N = 12;
            for (int i = 0; i < N * N * N; i++) {
                const int cell[3] = {i % N, i / N % N, i / (N * N)};
                double lo[3], hi[3];
                for (int a = 0; a < 3; a++) {
                    lo[a] = -2.4 + 4.8 * cell[a] / N;
                    hi[a] = -2.4 + 4.8 * (cell[a] + 1) / N;
                }
                const IntervalBounds b = interval_evaluate(s.state, lo, hi);
                flagged += b.may_be_nan || b.may_fail || b.gave_up;
            }
            EXPECT_EQ(flagged, 0) << file << " " << compiled.body(k)->name;
        }
    }
    EXPECT_EQ(bodies, 7);
}

TEST(Interval, HoldsThePointValuesOfRandomModels) {
    ModelMaker maker(RANDOM_MODEL_SEED, true);
    int checked = 0;
    Tally tally;
    for (int n = 0; n < 1500; n++) {
        const std::string text = maker.model();
        Compiled compiled(text);
        if (compiled.result != 1 || compiled.errors.head) continue;
        checked++;
        Subject s(compiled.last(), {0, 0, 0, 0.75, -0.5});
        ASSERT_NE(s.state, nullptr);
        // Some of these loops never end: both runs are kept short.
        s.work = 5000;
        interval_state_limit_work(s.state, 5000);
        std::mt19937 random(static_cast<uint32_t>(n));
        for (int k = 0; k < 12; k++) {
            double lo[3], hi[3];
            random_box(&random, lo, hi);
            IntervalBounds b;
            ASSERT_EQ(check_box(&s, &random, lo, hi, 8, &b), "") << text;
            tally.add(b);
        }
    }
    EXPECT_GT(checked, 500);
    EXPECT_GT(tally.bounded, tally.boxes / 4) << tally.bounded << " of " << tally.boxes;
}

// Failing and NaN regions: -1e100 lies in the interval of a box where a
// point may fail, a box where every point fails is -1e100 alone, and a
// box where NaN may occur is never proven inside.
TEST(Interval, FailingAndNotANumberRegions) {
    struct Case {
        const char *final_expression;
        double box[6];
        double lo, hi;  // expected to lie within the interval; NaN: not checked
        bool may_fail, may_be_nan;
        Proof expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"1 / x[1]", {-1, 0, 0, 1, 0, 0}, FAILED, 1e6, true, false, NEITHER},
        {"1 / x[1] + 1e200", {0.5, 0, 0, 1, 0, 0}, 1e200, 1e200, false, false, INSIDE},
        {"sqrt(x[1] - 5)", {-1, -1, -1, 1, 1, 1}, FAILED, FAILED, true, false, OUTSIDE},
        {"sqrt(x[1]) + 1", {-1, 0, 0, 1, 0, 0}, FAILED, 2, true, false, NEITHER},
        {"log(x[1]) - 100", {-1, 0, 0, 1, 0, 0}, FAILED, -100, true, false, OUTSIDE},
        {"kvconez(x, c, 0) + 1", {0.5, -1, -1, 1, 1, 1}, nan, nan, false, true, NEITHER},
        {"x[1] * 1e300 * 1e300 - x[2] * 1e300 * 1e300 + 1", {1, 1, 0, 2, 2, 0}, nan, nan, false, true, OUTSIDE},
        {"kvblenduni(x[1], 1, 1, x[2], 1)", {-1, -1, 0, 1, 1, 0}, 1.5, 3, false, true, NEITHER},
        {"c[x[1]] + 1", {0.6, 0, 0, 1.4, 0, 0}, 2, 2, false, false, INSIDE},
        {"c[x[1]]", {3.6, 0, 0, 4.4, 0, 0}, FAILED, FAILED, true, false, OUTSIDE},
        {"kvsphere(x, d, 1)", {-1, -1, -1, 1, 1, 1}, -1111111111111.0, -1111111111111.0, false, false, OUTSIDE},
    };
    for (const Case &c : cases) {
        Model m(std::string("f(x[3], a[2]) { array c[3], d[2]; c = [1, 2, 3]; d = [0, 0]; f = ") + c.final_expression +
                "; }");
        const IntervalBounds b = m.over(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
        const std::string where = std::string(c.final_expression) + ": [" + std::to_string(b.lo) + ", " +
                                  std::to_string(b.hi) + "]";
        if (!std::isnan(c.lo)) {
            EXPECT_LE(b.lo, c.lo) << where;
            EXPECT_GE(b.hi, c.hi) << where;
        }
        EXPECT_EQ(b.may_fail != 0, c.may_fail) << where;
        EXPECT_EQ(b.may_be_nan != 0, c.may_be_nan) << where;
        EXPECT_EQ(proof(b), c.expected) << where;
    }
}

// Conditions decided on the whole box take their branch; undecided ones,
// indices of several elements and endless loops give the whole line.
TEST(Interval, FollowsTheCodeWhereTheBoxDecidesIt) {
    struct Case {
        const char *statements;
        double box[6];
        bool bounded;
    };
    const Case cases[] = {
        {"if x[1] > 0 then f1 = 1; else f1 = -1; endif;", {0.5, 0, 0, 1, 0, 0}, true},
        {"if x[1] > 0 then f1 = 1; else f1 = -1; endif;", {-0.5, 0, 0, 1, 0, 0}, false},
        {"i = 0; f1 = 0; while i < 10 loop f1 = f1 + x[1]; i = i + 1; endloop;", {-1, 0, 0, 1, 0, 0}, true},
        {"f1 = c[x[1] * 2];", {0.9, 0, 0, 1.1, 0, 0}, true},
        {"f1 = c[x[1] * 2];", {0.9, 0, 0, 1.3, 0, 0}, false},
        {"f1 = 0; while x[1] < 2 loop f1 = f1 + 1; endloop;", {-1, 0, 0, 1, 0, 0}, false},
    };
    for (const Case &c : cases) {
        Model m(std::string("f(x[3], a[2]) { array c[3]; c = [1, 2, 3]; ") + c.statements + " f = f1; }");
        const IntervalBounds b = m.over(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
        EXPECT_EQ(!b.gave_up, c.bounded) << c.statements << ": [" << b.lo << ", " << b.hi << "]";
    }
}

// The deepest code that compiles runs on intervals within half a
// mebibyte of stack, as it does at a point.
TEST(Interval, DeepestAcceptedCodeStaysWithinHalfAMebibyteOfStack) {
    const size_t baseline = stack_used([] {});
    for (const DeepCode &c : deepest_code(MAX_NESTING_DEPTH)) {
        Compiled compiled(c.text);
        ASSERT_EQ(compiled.errors.head, nullptr) << c.shape;
        Subject s(compiled.last(), {0.5, 0.5});
        IntervalBounds b{};
        const double lo[3] = {0.9, 0, 0}, hi[3] = {1.1, 0, 0};  // x[1] rounds to 1 throughout
        const size_t used = stack_used([&] { b = interval_evaluate(s.state, lo, hi); }) - baseline;
        EXPECT_EQ(b.gave_up, 0) << c.shape;
        std::printf("%-15s interval evaluator %7zu bytes of stack\n", c.shape, used);
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(used, size_t{512} << 10) << c.shape;
#endif
    }
}

}  // namespace
