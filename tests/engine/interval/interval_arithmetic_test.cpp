// The interval forms of every operator and mathematical built-in against
// the point evaluator's own functions, over a table of edge intervals
// (zero-crossing divisors, negative parts under roots and logarithms,
// negative bases of powers, huge and tiny bounds, infinities, NaN, the
// rounding edges of indices): at many points of each pair of intervals the
// point value lies in the result, a failing point is allowed by it, and an
// operation said to fail everywhere fails at every point. Also the plain
// IEEE forms the primitives use, and the tightness of the R-functions.
#include "engine/interval/interval_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/code/arithmetic.h"
#include "engine/code/opcodes.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Interval span(double lo, double hi, bool nan = false) { return Interval{lo, hi, nan}; }

// The edges: every interval here is paired with every other.
const std::vector<Interval> &edges() {
    static const std::vector<Interval> table = {
        span(0, 0),
        span(1, 1),
        span(-1, 1),
        span(0.5, 0.5),
        span(2, 3),
        span(-3, -2),
        span(-8, -8),
        span(-EPS / 2, EPS / 2),
        span(EPS, 2),
        span(-2, -EPS),
        span(-1e-7, 3),
        span(-EPS, EPS),
        span(1e300, 1e308),
        span(-1e308, -1e300),
        span(-INF, INF),
        span(1, INF),
        span(-INF, -1),
        span(INF, INF),
        span(INF, -INF, true),
        span(1, 2, true),
        span(1e-320, 1e-310),
        span(-1e-300, 1e-300),
        span(1.5707963, 1.5707964),
        span(0, 7),
        span(1e15, 1e15 + 128),
        span(2.4999999, 2.5000001),
        span(-2147483649.0, 2147483648.0),
        span(0.9999999, 1.0000001),
        span(1e153, 1e154),
        span(-1e200, 1),
        span(-0.7, -0.3),
        span(2, 2.0000001),
        span(-1.5, -0.5),
        span(1.9999999, 2),
        span(2, 2, true),
        span(-3, -3, true),
        span(-INF, -INF),
        span(0, INF),
        span(-INF, 0),
        span(1e-7, 1e-7),
        span(-2, -1, true),
        span(0.5, 0.5, true),
        span(-1e-320, 0),
        span(4.5, 4.5),
        span(-2.5, -2.5),
    };
    return table;
}

std::string text(const Interval &v) {
    std::ostringstream out;
    out.precision(17);
    out << "[" << v.lo << ", " << v.hi << "]" << (v.nan ? "+NaN" : "");
    return out.str();
}

// Points of an interval: its ends and their neighbours, the middle, the
// special values it holds (both zeros where it holds 0: an interval's
// zero bound stands for either), a few random ones, and NaN where it may be.
std::vector<double> samples(const Interval &v, std::mt19937 *random) {
    std::vector<double> out;
    if (v.nan) out.push_back(NaN);
    if (!(v.lo <= v.hi)) return out;
    out.push_back(v.lo);
    out.push_back(v.hi);
    out.push_back(std::nextafter(v.lo, INF));
    out.push_back(std::nextafter(v.hi, -INF));
    const double middle = v.lo / 2 + v.hi / 2;
    out.push_back(middle);
    for (double special : {0.0, -0.0, EPS, -EPS, 1.0, -1.0, 0.5, -0.5, 2.0, 1.5707963267948966, 3.141592653589793})
        out.push_back(special);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double lo = std::isfinite(v.lo) ? v.lo : -1e6, hi = std::isfinite(v.hi) ? v.hi : 1e6;
    for (int i = 0; i < 4; i++) out.push_back(lo + (hi - lo) * unit(*random));
    std::vector<double> inside;
    for (double x : out)
        if ((std::isnan(x) && v.nan) || (x >= v.lo && x <= v.hi)) inside.push_back(x);
    return inside;
}

double difference_alpha0(double L, double R) { return L - R - std::sqrt(L * L + R * R); }

// The point evaluator's value of one operation: 1 with *value, or 0 when
// the point fails.
int point_value(int32_t op, const double *args, double *value) {
    if (op >= FIRST_BUILTIN_OPCODE) return mathematical(op, args, value) == nullptr;
    if (OPCODE_INFO[op].kind == OPK_UNARY) {
        *value = unary(op, args[0]);
        return 1;
    }
    return binary(op, args[1], args[0], value) == nullptr;
}

// A power whose exponent would take too many multiplications to run here;
// its interval is the whole line anyway.
bool long_power(int32_t op, double exponent) {
    return op == OP_POW && std::fabs(exponent) > 1e5 && std::fabs(exponent) < 4e9 &&
           exponent - std::floor(exponent) < EPS;
}

// The interval form of one operation with args[0] the last operand.
Failing interval_value(int32_t op, const Interval *args, Interval *out) {
    if (op >= FIRST_BUILTIN_OPCODE) return interval_mathematical(op, args, out);
    if (OPCODE_INFO[op].kind == OPK_UNARY) {
        *out = interval_unary(op, args[0]);
        return FAILS_NONE;
    }
    return interval_binary(op, args[1], args[0], out);
}

// Checks one operation over every pair (or every single) of edges; the
// first difference, or "".
std::string check_operation(int32_t op, int32_t operands) {
    std::mt19937 random(static_cast<uint32_t>(op));
    const std::vector<Interval> &table = edges();
    const size_t pairs = operands == 2 ? table.size() : 1;
    for (const Interval &first : table)
        for (size_t j = 0; j < pairs; j++) {
            Interval args[2] = {operands == 2 ? table[j] : first, first};  // args[1] is the first operand
            Interval out{};
            const Failing failing = interval_value(op, args, &out);
            const std::vector<double> firsts = samples(args[1], &random), seconds = samples(args[0], &random);
            for (double a : firsts)
                for (double b : operands == 2 ? seconds : std::vector<double>{0.0}) {
                    if (long_power(op, b)) continue;
                    const double point[2] = {operands == 2 ? b : a, a};
                    double value = 0.0;
                    const int ok = point_value(op, point, &value);
                    const char *problem = !ok && failing == FAILS_NONE ? "the point fails, the interval says never"
                                          : ok && failing == FAILS_ALL ? "the point passes, the interval says it fails"
                                          : ok && !interval_contains(out, value) ? "the value is not in the interval"
                                                                                 : nullptr;
                    if (!problem) continue;
                    std::ostringstream where;
                    where.precision(17);
                    where << opcode_text(op) << " of " << text(args[1]);
                    if (operands == 2) where << " and " << text(args[0]);
                    where << " at " << a;
                    if (operands == 2) where << ", " << b;
                    where << ": " << problem << " (" << value << " in " << text(out) << ")";
                    return where.str();
                }
        }
    return "";
}

TEST(IntervalArithmetic, EveryOperatorHoldsThePointValues) {
    for (int32_t op = 0; op < FIXED_OPCODE_COUNT; op++) {
        const OpcodeKind kind = OPCODE_INFO[op].kind;
        if (kind != OPK_BINARY && kind != OPK_UNARY) continue;
        EXPECT_EQ(check_operation(op, kind == OPK_BINARY ? 2 : 1), "") << opcode_text(op);
    }
}

TEST(IntervalArithmetic, EveryMathematicalBuiltinHoldsThePointValues) {
    for (int32_t i = 0; i < MATH_BUILTIN_COUNT; i++)
        EXPECT_EQ(check_operation(FIRST_BUILTIN_OPCODE + i, BuiltinTable[i].arg_count), "") << BuiltinTable[i].name;
}

// The plain forms the primitives use, against the double operations.
TEST(IntervalArithmetic, PlainFormsHoldTheDoubleOperations) {
    struct Plain {
        const char *name;
        Interval (*form)(const Interval &, const Interval &);
        double (*value)(double, double);
    };
    const Plain forms[] = {
        {"add", interval_add, [](double a, double b) { return a + b; }},
        {"sub", interval_sub, [](double a, double b) { return a - b; }},
        {"mul", interval_mul, [](double a, double b) { return a * b; }},
        {"div", interval_div, [](double a, double b) { return a / b; }},
        {"square", [](const Interval &a, const Interval &) { return interval_square(a); },
         [](double a, double) { return a * a; }},
        {"sqrt", [](const Interval &a, const Interval &) { return interval_sqrt(a); },
         [](double a, double) { return std::sqrt(a); }},
        {"abs", [](const Interval &a, const Interval &) { return interval_abs(a); },
         [](double a, double) { return std::fabs(a); }},
        {"exp", [](const Interval &a, const Interval &) { return interval_exp(a); },
         [](double a, double) { return std::exp(a); }},
        {"sin", [](const Interval &a, const Interval &) { return interval_sin(a); },
         [](double a, double) { return std::sin(a); }},
        {"cos", [](const Interval &a, const Interval &) { return interval_cos(a); },
         [](double a, double) { return std::cos(a); }},
        {"pow", [](const Interval &a, const Interval &b) { return interval_pow(interval_abs(a), b); },
         [](double a, double b) { return std::pow(std::fabs(a), b); }},
        {"intersection",
         [](const Interval &a, const Interval &b) {
             return interval_r_function(R_INTERSECTION, r_intersection_alpha0, a, b);
         },
         [](double a, double b) { return a + b - std::sqrt(a * a + b * b); }},
        {"union",
         [](const Interval &a, const Interval &b) { return interval_r_function(R_UNION, r_union_alpha0, a, b); },
         [](double a, double b) { return a + b + std::sqrt(a * a + b * b); }},
        {"difference",
         [](const Interval &a, const Interval &b) {
             return interval_r_function(R_DIFFERENCE, difference_alpha0, a, b);
         },
         [](double a, double b) { return a - b - std::sqrt(a * a + b * b); }},
    };
    std::mt19937 random(7);
    for (const Plain &p : forms)
        for (const Interval &a : edges())
            for (const Interval &b : edges()) {
                const Interval out = p.form(a, b);
                for (double x : samples(a, &random))
                    for (double y : samples(b, &random)) {
                        const double v = p.value(x, y);
                        ASSERT_TRUE(interval_contains(out, v))
                            << p.name << " of " << text(a) << " and " << text(b) << " at " << x << ", " << y << ": "
                            << v << " is not in " << text(out);
                    }
            }
}

// Single numbers give the point evaluator's own bits, so that constants
// and loop counters run exactly as at a point.
TEST(IntervalArithmetic, SingleNumbersGiveThePointValue) {
    const double pairs[][2] = {{0.1, 0.2}, {3, 7}, {-2, 0.5}, {1e-300, 1e300}, {2, 10}, {-8, 3}};
    for (const auto &p : pairs)
        for (int32_t op = OP_ADD; op <= OP_DIFFERENCE; op++) {
            double value = 0.0;
            if (binary(op, p[0], p[1], &value)) continue;
            Interval out{};
            ASSERT_EQ(interval_binary(op, interval_of(p[0]), interval_of(p[1]), &out), FAILS_NONE);
            EXPECT_TRUE(interval_is_single(out) && out.lo == value)
                << opcode_text(op) << " of " << p[0] << ", " << p[1] << ": " << text(out) << " for " << value;
        }
    for (int32_t op = OP_SQRT; op <= OP_TANH; op++) {
        const double x = 0.3;
        double value = 0.0;
        ASSERT_EQ(mathematical(op, &x, &value), nullptr);
        Interval out{};
        const Interval arg = interval_of(x);
        ASSERT_EQ(interval_mathematical(op, &arg, &out), FAILS_NONE);
        EXPECT_TRUE(interval_is_single(out) && out.lo == value) << opcode_text(op) << ": " << text(out);
    }
}

// The R-functions by their corners: the range of L | R over a box of
// arguments is the two corner values give or take a few ulps, where the
// naive interval formula would widen with every use.
TEST(IntervalArithmetic, TheRFunctionsAreTight) {
    struct Case {
        RFunction kind;
        Interval L, R;
        double low, high;  // the exact range, from the corners
    };
    auto u = [](double l, double r) { return l + r + std::sqrt(l * l + r * r); };
    auto i = [](double l, double r) { return l + r - std::sqrt(l * l + r * r); };
    auto d = [](double l, double r) { return l - r - std::sqrt(l * l + r * r); };
    const Case cases[] = {
        {R_UNION, span(-0.5, -0.1), span(-0.3, 0.2), u(-0.5, -0.3), u(-0.1, 0.2)},
        {R_INTERSECTION, span(-0.5, 0.4), span(0.1, 0.2), i(-0.5, 0.1), i(0.4, 0.2)},
        {R_DIFFERENCE, span(0.2, 0.6), span(-0.1, 0.3), d(0.2, 0.3), d(0.6, -0.1)},
        {R_UNION, span(-2.0, -1.0), span(-3.0, -2.5), u(-2.0, -3.0), u(-1.0, -2.5)},
    };
    for (const Case &c : cases) {
        const Interval out = interval_r_function(c.kind,
                                                 c.kind == R_UNION        ? r_union_alpha0
                                                 : c.kind == R_DIFFERENCE ? difference_alpha0
                                                                          : r_intersection_alpha0,
                                                 c.L, c.R);
        EXPECT_LE(out.lo, c.low);
        EXPECT_GE(out.hi, c.high);
        EXPECT_NEAR(out.lo, c.low, 1e-14) << text(out);
        EXPECT_NEAR(out.hi, c.high, 1e-14) << text(out);
        EXPECT_FALSE(out.nan);
    }
    // Sixty-four nested unions of the same box stay as tight as one.
    Interval chain = span(-0.2, -0.1);
    for (int k = 0; k < 63; k++) chain = interval_r_function(R_UNION, r_union_alpha0, chain, span(-0.3, -0.25));
    EXPECT_LT(chain.hi, 0.0) << text(chain);
    // Where the formula cancels (L = -1e150, R = 1 gives 0 or about 2e134
    // for an exact value near 1), the bound is relative to |L| + |R|.
    const Interval cancel = interval_r_function(R_UNION, r_union_alpha0, span(-1e150, -1e150 + 1e135), span(1, 2));
    EXPECT_LE(cancel.lo, 0.0);
    EXPECT_GE(cancel.hi, 2e134);
    // A square that may overflow gives the whole line.
    const Interval huge = interval_r_function(R_UNION, r_union_alpha0, span(1, 1e200), span(0, 1));
    EXPECT_EQ(huge.lo, -INF);
    EXPECT_EQ(huge.hi, INF);
    EXPECT_TRUE(huge.nan);
}

// Failure over a whole interval, and the values of the points that pass.
TEST(IntervalArithmetic, FailuresAndTheirSurvivors) {
    struct Case {
        int32_t op;
        Interval first, second;  // second unused for one operand
        Failing failing;
        double lo, hi;  // of the passing points; ignored when all fail
    };
    const Case cases[] = {
        {OP_DIV, span(1, 1), span(-1, 1), FAILS_SOME, -1e6, 1e6},
        {OP_DIV, span(1, 2), span(-EPS / 2, EPS / 2), FAILS_ALL, 0, 0},
        {OP_DIV, span(1, 2), span(4, 8), FAILS_NONE, 0.125, 0.5},
        {OP_POW, span(-2, -2), span(0.5, 0.5), FAILS_ALL, 0, 0},
        {OP_POW, span(-2, 2), span(3, 3), FAILS_NONE, -8, 8},
        {OP_POW, span(-2, 2), span(2, 2), FAILS_NONE, 0, 4},
        {OP_POW, span(0, 0), span(-1, 0), FAILS_ALL, 0, 0},
        {OP_POW, span(-3, -1), span(-1, -1), FAILS_NONE, -1, -1.0 / 3},
        {OP_SQRT, span(-1, 4), span(0, 0), FAILS_SOME, 0, 2},
        {OP_SQRT, span(-4, -1), span(0, 0), FAILS_ALL, 0, 0},
        {OP_LOG, span(-1, 1), span(0, 0), FAILS_SOME, -744.4400719213812, 0},
        {OP_ASIN, span(0.5, 2), span(0, 0), FAILS_SOME, 0.5235987755982988, 1.5707963267948966},
        {OP_TAN, span(1.57, 1.5707964), span(0, 0), FAILS_SOME, -1.0000001e6, 1.0000001e6},
        {OP_TAN, span(1.5707963, 1.5707964), span(0, 0), FAILS_ALL, 0, 0},
        {OP_MOD, span(7, 7), span(-1, 1), FAILS_SOME, -7, 7},
        {OP_MOD, span(7.6, 7.6), span(2, 2), FAILS_NONE, 4, 4},
    };
    for (const Case &c : cases) {
        const Interval args[2] = {c.second, c.first};
        Interval out{};
        const bool single_operand = c.op >= OP_SQRT && c.op < OP_MOD;
        const Failing failing = c.op >= FIRST_BUILTIN_OPCODE
                                    ? interval_mathematical(c.op, single_operand ? &args[1] : args, &out)
                                    : interval_binary(c.op, c.first, c.second, &out);
        EXPECT_EQ(failing, c.failing) << opcode_text(c.op) << " of " << text(c.first) << ", " << text(c.second);
        if (c.failing == FAILS_ALL) continue;
        EXPECT_LE(out.lo, c.lo) << opcode_text(c.op) << ": " << text(out);
        EXPECT_GE(out.hi, c.hi) << opcode_text(c.op) << ": " << text(out);
        EXPECT_GE(out.lo, c.lo - 1e-3 * (1 + std::fabs(c.lo))) << opcode_text(c.op) << ": " << text(out);
        EXPECT_LE(out.hi, c.hi + 1e-3 * (1 + std::fabs(c.hi))) << opcode_text(c.op) << ": " << text(out);
    }
}

}  // namespace
