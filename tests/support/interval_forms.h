// The checks every test of the convolution and spline primitives' interval
// forms runs over its table of cases: a case is a model body that calls the
// primitive on data of one edge case, checked at random boxes and small
// boxes on its surface, at boxes of one point, and at shrinking boxes.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "support/compile.h"
#include "support/interval_boxes.h"

struct FormCase {
    const char *what;
    const char *body;  // declarations and statements of f(x[3], a[2]), ending with f = ...;
    bool analytic;     // the data are single numbers of the analytic form: its boxes prove and shrink
};

inline std::string form_model(const FormCase &c) { return std::string("f(x[3], a[2]) { ") + c.body + " }"; }

// Every box's interval holds the point values at its corners, faces and
// inside; the cases of the analytic forms bound every box and prove a
// good part of them.
inline void check_form_case(const FormCase &c, int random, int surface) {
    Compiled compiled(form_model(c));
    ASSERT_EQ(compiled.errors.head, nullptr) << c.what << ": " << compiled.errors.head->message;
    Subject s(compiled.last(), {});
    ASSERT_NE(s.state, nullptr);
    ASSERT_EQ(interval_state_stateful(s.state), nullptr) << c.what;
    Tally tally;
    EXPECT_EQ(check_model(&s, static_cast<uint32_t>(std::string(c.body).size()), random, surface, &tally), "")
        << c.what;
    if (!c.analytic) return;
    EXPECT_EQ(tally.bounded, tally.boxes) << c.what;
    EXPECT_GT(tally.proven, tally.boxes / 4) << c.what;
}

inline double ulp_of(double v) {
    const double a = std::fabs(v);
    return std::nextafter(a, INFINITY) - a;
}

// A box of one point gives an interval within two ulps of the point's value.
inline void check_single_points(const FormCase &c, int points) {
    Compiled compiled(form_model(c));
    ASSERT_EQ(compiled.errors.head, nullptr) << c.what;
    Subject s(compiled.last(), {});
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> unit(-1.7, 1.7);
    for (int n = 0; n < points; n++) {
        const double p[3] = {unit(generator), unit(generator), unit(generator)};
        double value = 0.0;
        if (!s.value_at(p, &value)) continue;
        const IntervalBounds b = interval_evaluate(s.state, p, p);
        if (std::isnan(value)) {
            EXPECT_TRUE(b.may_be_nan) << c.what << " at " << box_text(p, p);
            continue;
        }
        EXPECT_LE(b.lo, value) << c.what << " at " << box_text(p, p);
        EXPECT_GE(b.hi, value) << c.what << " at " << box_text(p, p);
        EXPECT_LE(b.hi - b.lo, 2 * ulp_of(value)) << c.what << " at " << box_text(p, p);
    }
}

// Boxes a ten-millionth across give intervals a ten-thousandth wide at
// most (relative to the value): the analytic forms close in on the value.
inline void check_shrinking_boxes(const FormCase &c, int points) {
    Compiled compiled(form_model(c));
    ASSERT_EQ(compiled.errors.head, nullptr) << c.what;
    Subject s(compiled.last(), {});
    std::mt19937 generator(9);
    std::uniform_real_distribution<double> unit(-1.7, 1.7);
    for (int n = 0; n < points; n++) {
        const double p[3] = {unit(generator), unit(generator), unit(generator)};
        double value = 0.0;
        if (!s.value_at(p, &value) || !std::isfinite(value)) continue;
        const double lo[3] = {p[0] - 5e-8, p[1] - 5e-8, p[2] - 5e-8}, hi[3] = {p[0] + 5e-8, p[1] + 5e-8, p[2] + 5e-8};
        const IntervalBounds b = interval_evaluate(s.state, lo, hi);
        EXPECT_LE(b.hi - b.lo, 1e-4 * (1 + std::fabs(value)))
            << c.what << " at " << box_text(lo, hi) << ": [" << b.lo << ", " << b.hi << "]";
    }
}
