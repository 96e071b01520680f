// The tracked reals of the analytic forms (interval_exact.h) against long
// double arithmetic: whatever exact operands lie within their bounds, the
// result's enclosure holds the exact result, over chains of operations
// that cancel, divide by little and take roots of values near 0. Long
// double carries 11 bits more than the bounds allow for one rounding.
#include "engine/interval/interval_exact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A tracked real and one exact value it may stand for.
struct Sample {
    tracked::Real t;
    long double x;
};

struct Operation {
    const char *name;
    int arity;
    Sample (*apply)(const Sample &a, const Sample &b);
};

const Operation OPERATIONS[] = {
    {"add", 2,
     [](const Sample &a, const Sample &b) {
         return Sample{tracked::add(a.t, b.t), a.x + b.x};
     }},
    {"sub", 2,
     [](const Sample &a, const Sample &b) {
         return Sample{tracked::sub(a.t, b.t), a.x - b.x};
     }},
    {"mul", 2,
     [](const Sample &a, const Sample &b) {
         return Sample{tracked::mul(a.t, b.t), a.x * b.x};
     }},
    {"div", 2,
     [](const Sample &a, const Sample &b) {
         return Sample{tracked::div(a.t, b.t), a.x / b.x};
     }},
    {"square", 1,
     [](const Sample &a, const Sample &) {
         return Sample{tracked::square(a.t), a.x * a.x};
     }},
    // Of the magnitude, which stays within the bound of a value at least 0.
    {"sqrt", 1,
     [](const Sample &a, const Sample &) {
         const tracked::Real m{std::fabs(a.t.v), a.t.e};
         return Sample{tracked::sqrt(m), std::sqrt(std::fabs(a.x))};
     }},
    {"atan", 1,
     [](const Sample &a, const Sample &) {
         return Sample{tracked::atan(a.t), std::atan(a.x)};
     }},
};

// A value of magnitude 1e-4 to 1e4, exact or within a relative bound of
// u to 1e-3, and an exact value anywhere within that bound.
Sample random_sample(std::mt19937_64 &g) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0), exponent(-4.0, 4.0), spread(-15.0, -3.0);
    const double v = unit(g) * std::pow(10.0, exponent(g));
    const double e = g() % 3 == 0 ? 0.0 : std::fabs(v) * std::pow(10.0, spread(g));
    return Sample{tracked::within(v, e), static_cast<long double>(v) + static_cast<long double>(unit(g)) * e};
}

bool holds(const Sample &s) {
    const Interval r = tracked::enclose(s.t);
    return r.lo <= s.x && s.x <= r.hi;
}

TEST(TrackedReals, EnclosuresHoldTheExactResultsOfChains) {
    std::mt19937_64 g(23);
    constexpr int OPS = sizeof OPERATIONS / sizeof OPERATIONS[0];
    for (int chain = 0; chain < 20000; chain++) {
        Sample s = random_sample(g);
        for (int step = 0; step < 6; step++) {
            const Operation &op = OPERATIONS[g() % OPS];
            // Operands near the running value make sums cancel and
            // quotients divide by little.
            Sample other = random_sample(g);
            if (g() % 4 == 0) {
                const double w = -s.t.v * (1 + 1e-9);
                other = Sample{tracked::within(w, s.t.e), w - (s.x - s.t.v)};
            }
            if (op.arity == 2 && g() % 2) std::swap(s, other);
            const Sample r = op.apply(s, other);
            if (!std::isfinite(r.t.v) || !std::isfinite(static_cast<double>(r.x))) break;
            ASSERT_TRUE(holds(r)) << op.name << " at step " << step << " of chain " << chain << ": " << r.t.v << " +- "
                                  << r.t.e << " against " << static_cast<double>(r.x);
            s = r;
        }
    }
}

TEST(TrackedReals, RangesAndIntervalsRoundTrip) {
    // A range's enclosure holds its ends; an interval read back holds it.
    const Interval a{-0.3, 0.7, false};
    const Interval r = tracked::enclose(tracked::of(a));
    EXPECT_LE(r.lo, a.lo);
    EXPECT_GE(r.hi, a.hi);
    // A divisor whose bound reaches 0 leaves the quotient anywhere.
    const Interval q = tracked::enclose(tracked::div(tracked::real(1), tracked::within(1e-3, 2e-3)));
    EXPECT_TRUE(std::isinf(q.lo) && std::isinf(q.hi));
}

}  // namespace
