// The search for the box around a solid (--bounds auto).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/interval/interval.h"
#include "engine/interval/interval_messages.h"
#include "support/interval_boxes.h"

namespace {

TEST(Interval, FindsTheBoxAroundASolid) {
    struct Case {
        const char *final_expression;
        double lo[3], hi[3];  // the solid's own box; none expected when problem is given
        const char *problem;
        double slack = 1;  // steps (the box's longest side / 128) a face may lie beyond the solid's
    };
    // m4_twisted's block [-1, 1]^3 turned by z / 2 reaches cos 0.5 + sin 0.5 across.
    const double turned = std::cos(0.5) + std::sin(0.5);
    const Case cases[] = {
        {"kvsphere(x, c, 1)", {-1, -1, -1}, {1, 1, 1}, nullptr},
        {"kvsphere(x, d, 5)", {95, -5, -5}, {105, 5, 5}, nullptr},
        {"kvblock(x, c, 1, 2, 0.5) | kvsphere(x, c, 0.25)", {-0.25, -0.25, -0.25}, {1, 2, 0.5}, nullptr},
        {"kvcylinderz(x, c, 1)", {0, 0, 0}, {0, 0, 0}, MSG_BOUNDS_REACHES_CUBE},
        // A sine no box of the search is narrow enough to follow.
        {"sin(x[1] * 1e9)", {0, 0, 0}, {0, 0, 0}, MSG_BOUNDS_NO_PROOF},
        // A point field of strength 2 never reaches 1.
        {"kvconvpoint(x, c, e, 1)", {0, 0, 0}, {0, 0, 0}, MSG_BOUNDS_EMPTY},
        {"-1 - x[1] * x[1]", {0, 0, 0}, {0, 0, 0}, MSG_BOUNDS_EMPTY},
        // The twist's intervals widen with the turn they span: the faces
        // across it are proven only some steps out.
        // (The right operand is evaluated first: the twist moves x before the solids read it.)
        {"(kvblock(x, g, 2, 2, 2) \\ kvsphere(x, c, 1.2)) + 0 * kvtwistz(x, 0, 1, 0, 0.5)",
         {-turned, -turned, -1},
         {turned, turned, 1},
         nullptr,
         12},
    };
    for (const Case &c : cases) {
        Model m(std::string("f(x[3], a[2]) { array c[3], d[3], e[1], g[3]; c = [0, 0, 0]; d = [100, 0, 0]; e = [2];"
                            " g = [-1, -1, -1]; f = ") +
                c.final_expression + "; }");
        double lo[3], hi[3];
        const char *problem = nullptr;
        const int found = interval_find_bounds(m.subject.state, 1000, 128, lo, hi, &problem);
        EXPECT_EQ(problem, c.problem) << c.final_expression << ": " << (problem ? problem : "found");
        if (c.problem) {
            EXPECT_EQ(found, 0);
            continue;
        }
        ASSERT_EQ(found, 1) << c.final_expression;
        double longest = 0;
        for (int32_t k = 0; k < 3; k++) longest = std::fmax(longest, hi[k] - lo[k]);
        const double step = longest / 128;
        for (int32_t k = 0; k < 3; k++) {
            EXPECT_LE(lo[k], c.lo[k]) << c.final_expression << " axis " << k;
            EXPECT_GE(hi[k], c.hi[k]) << c.final_expression << " axis " << k;
            EXPECT_GE(lo[k], c.lo[k] - c.slack * step)
                << c.final_expression << " axis " << k << " " << box_text(lo, hi);
            EXPECT_LE(hi[k], c.hi[k] + c.slack * step)
                << c.final_expression << " axis " << k << " " << box_text(lo, hi);
        }
    }
}

}  // namespace
