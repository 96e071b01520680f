// The interval forms of the built-ins against their point values: every
// built-in on single values and intervals, and small boxes on the surfaces
// of solids, where the bounds of the formulas' rounding decide.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "engine/code/builtin_list.h"
#include "engine/interval/interval.h"
#include "support/compile.h"
#include "support/interval_boxes.h"

namespace {

// Every built-in, on arrays of nine elements and on scalars that are
// constants or follow the point, so that each form meets both single
// values and intervals; the result is read along with the point (a
// transformation's moved x, a blob's sum).
TEST(Interval, HoldsThePointValuesOfEveryBuiltin) {
    const char *const scalars[][2] = {{"1.5", "x[2] + 2"}, {"x[1] * 0.5 + 1", "x[3] - x[2]"},
                                      {"0.3", "2"},        {"1e400 - 1e400", "x[1]"},
                                      {"1e400", "-1e400"}, {"1e300", "x[2] + 12"}};
    for (int32_t i = 0; i < BUILTIN_COUNT; i++) {
        const BuiltinEntry &entry = BuiltinTable[i];
        for (const auto &scalar : scalars) {
            std::string call = std::string(entry.name) + "(";
            for (int32_t k = 0; k < entry.arg_count; k++) {
                if (k) call += ", ";
                if (entry.arg_kinds[k] == ARG_ARRAY)
                    call += k == 0 ? "x" : k % 2 ? "c" : "d";
                else
                    call += scalar[k % 2];
            }
            call += ")";
            const std::string text =
                "f(x[3], a[2]) { array c[9], d[9]; c = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 0.1, 0.2, 0.3];"
                " d = [1, 2, 3, 1, 3, 2, 2, 1, 3]; f = x[1] - c[2] + " +
                call + "; }";
            Compiled compiled(text);
            ASSERT_EQ(compiled.errors.head, nullptr) << text;
            Subject s(compiled.last(), {});
            std::mt19937 random(static_cast<uint32_t>(i));
            for (int n = 0; n < 80; n++) {
                double lo[3], hi[3];
                random_box(&random, lo, hi);
                // Some boxes are single points: every value is then single,
                // and a form's own point formula decides.
                if (n % 4 == 0)
                    for (int32_t k = 0; k < 3; k++) hi[k] = lo[k];
                IntervalBounds b;
                ASSERT_EQ(check_box(&s, &random, lo, hi, 12, &b), "") << text;
            }
        }
    }
}

// Small boxes on the surfaces of solids, where the proof decides and the
// bounds of the formulas' rounding errors are what keeps it right: the
// tori (whose form bounds the exact function and then the handler's
// rounding), blocks, R-functions of solids, blends, transformations.
TEST(Interval, HoldsThePointValuesOfSmallBoxesOnSurfaces) {
    const char *const solids[] = {
        "kvtorusz(x, c, 1, 0.25)",
        "kvtorusx(x, c, 0.7, 0.3)",
        "kvtorusy(x, d, 0.5, 0.45)",
        "kvblock(x, d, 1.5, 1, 2)",
        "kvsphere(x, c, 1) | kvsphere(x, d, 0.5) & kvellipsoid(x, c, 1, 0.5, 0.8)",
        "kvblock(x, d, 1.5, 1, 2) \\ kvcylinderz(x, c, 0.4)",
        "kvblenduni(kvsphere(x, c, 0.8), kvsphere(x, d, 0.6), 0.3, 0.5, 0.5)",
        "kvtwistz(x, 0, 1, 0, 1.5) + kvtaperz(x, -1, 1, 0.5, 1.5) + kvblock(x, d, 1.5, 1, 2)",
        "kvsuperell(x, c, 1, 0.8, 0.6, 0.5, 2)",
        // One metaball of strength 1 and radius 1 whose surface is where its
        // two pieces meet (r = 1/3, value 2/3), and blobby sums of three.
        "kvmetaball(x, o, o, o, e, e, 0.6666666666666666)",
        "kvmetaball(x, c, d, c, p, q, 0.3)",
        "kvsoft(x, c, d, c, q, 0.2)",
        "kvfmapblob(x, 0.5, c, d, c, p, q)",
        "kvblobby(x, c, d, c, p, q, 0.5)",
    };
    for (const char *solid : solids) {
        const std::string text = std::string(
                                     "f(x[3], a[2]) { array c[3], d[3], o[1], e[1], p[3], q[3]; c = [0, 0, 0];"
                                     " d = [-0.5, -0.5, -1]; o = [0]; e = [1]; p = [0.5, 1, 2];"
                                     " q = [0.6, 0.9, 1.2]; f = ") +
                                 solid + "; }";
        Compiled compiled(text);
        ASSERT_EQ(compiled.errors.head, nullptr) << solid;
        Subject s(compiled.last(), {});
        std::mt19937 random(11);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int boxes = 0;
        for (int tries = 0; tries < 200000 && boxes < 300; tries++) {
            const double p[3] = {-1.5 + 3 * unit(random), -1.5 + 3 * unit(random), -1.5 + 3 * unit(random)};
            double value = 0.0;
            if (!s.value_at(p, &value) || !(std::fabs(value) < 0.02)) continue;
            double lo[3], hi[3];
            box_about(&random, p, lo, hi);
            IntervalBounds b;
            ASSERT_EQ(check_box(&s, &random, lo, hi, 40, &b), "") << solid;
            boxes++;
        }
        EXPECT_GE(boxes, 100) << solid;
    }
}

}  // namespace
