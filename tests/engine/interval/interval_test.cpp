// The interval evaluator against the point evaluator: for every body of
// the benchmark and example models and for the random models of the fixed
// seed, random boxes of random sizes, and at many points of each box (its
// corners, its centre, points on its faces and inside) the value the
// reference executor computes lies in the box's interval, NaN only where
// NaN may be, failures only where they may be, with -1e100 in the
// interval. Also: what the intervals prove on the benchmark models,
// failing and NaN regions, the state left behind between points, the
// bounds search, and evaluation without allocation.
#include "engine/interval/interval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/compile.h"
#include "engine/reference/evaluator.h"
#include "engine/reference/executor.h"
#include "engine/code/calling.h"
#include "engine/code/globals.h"
#include "engine/interval/interval_messages.h"
#include "engine/code/memory.h"
#include "engine/code/messages.h"
#include "frontend/parser.h"
#include "support/model_files.h"
#include "support/random_models.h"
#include "support/stack_use.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double FAILED = -1e100;

// One linked body on a point frame, run as the evaluation export runs it
// the first time after initialize, and its interval state.
struct Subject {
    Body *body;
    std::vector<double> parameters;  // x and a after initialize
    std::vector<double> frame;
    std::vector<int32_t> flags;
    int32_t slots[3];
    IntervalState *state;
    int64_t work = 100000;  // of a point's run; where it runs out the point is not compared

    Subject(const Body *source, const std::vector<double> &values) : body(body_copy(source)) {
        const size_t size = static_cast<size_t>(body->frame_size + body->call_reserve) + 1;
        frame.assign(size, 0.0);
        flags.assign(size, 1);
        for (size_t k = 0; k < values.size() && k < size; k++) frame[k] = values[k];
        parameters.assign(frame.begin(), frame.begin() + body->x_size + body->a_size);
        for (int32_t k = 0; k < 3; k++) slots[k] = k < body->x_size ? k : -1;
        state = interval_state_create(body, frame.data(), slots);
    }
    ~Subject() {
        interval_state_release(&state);
        body_release(&body);
    }
    Subject(const Subject &) = delete;
    Subject &operator=(const Subject &) = delete;

    // The point's value; 0 (and no value) where the run's work ran out.
    int value_at(const double point[3], double *value) {
        std::copy(parameters.begin(), parameters.end(), frame.begin());
        for (int32_t k = 0; k < 3; k++)
            if (slots[k] >= 0) frame[slots[k]] = point[k];
        EvalError error{nullptr, 0, 0};
        work_budget = work;
        const int ok = run_body(body, frame.data(), flags.data(), value, &error);
        work_budget = UNLIMITED_WORK;
        if (!ok && error.message == MSG_WORK_BUDGET_EXHAUSTED) return 0;
        if (!ok) *value = FAILED;
        return 1;
    }
};

std::string box_text(const double lo[3], const double hi[3]) {
    std::ostringstream out;
    out.precision(17);
    out << "[" << lo[0] << ", " << hi[0] << "] x [" << lo[1] << ", " << hi[1] << "] x [" << lo[2] << ", " << hi[2]
        << "]";
    return out.str();
}

// A random box: a centre in [-1.7, 1.7]^3, each side of a random size from
// nothing to 4 (log-uniform mostly).
void random_box(std::mt19937 *random, double lo[3], double hi[3]) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t k = 0; k < 3; k++) {
        const double centre = -1.7 + 3.4 * unit(*random);
        const double r = unit(*random);
        const double side = r < 0.1 ? 0.0 : 4.0 * std::pow(10.0, -6.0 * unit(*random));
        lo[k] = centre - side / 2;
        hi[k] = centre + side / 2;
    }
}

// Points of a box: corners, centre, points on faces and inside.
std::vector<std::vector<double>> box_points(std::mt19937 *random, const double lo[3], const double hi[3], int inside) {
    std::vector<std::vector<double>> points;
    for (int c = 0; c < 8; c++)
        points.push_back({c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]});
    points.push_back({lo[0] / 2 + hi[0] / 2, lo[1] / 2 + hi[1] / 2, lo[2] / 2 + hi[2] / 2});
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < inside; i++) {
        std::vector<double> p(3);
        for (int32_t k = 0; k < 3; k++) p[k] = std::fmin(hi[k], std::fmax(lo[k], lo[k] + (hi[k] - lo[k]) * unit(*random)));
        if (i % 3 == 0) p[i % 2] = i % 4 ? hi[i % 2] : lo[i % 2];  // on a face
        points.push_back(p);
    }
    return points;
}

// The first point of the box whose value the interval misses, or "".
std::string check_box(Subject *s, std::mt19937 *random, const double lo[3], const double hi[3], int inside,
                      IntervalBounds *bounds) {
    const IntervalBounds b = interval_evaluate(s->state, lo, hi);
    *bounds = b;
    for (const std::vector<double> &p : box_points(random, lo, hi, inside)) {
        double value = 0.0;
        if (!s->value_at(p.data(), &value)) continue;
        const char *problem = nullptr;
        if (std::isnan(value)) {
            if (!b.may_be_nan) problem = "NaN where the interval allows none";
        } else if (!(b.lo <= value && value <= b.hi)) {
            problem = "the value lies outside the interval";
        } else if (value == FAILED && !b.may_fail) {
            problem = "a failure where the interval allows none";
        }
        if (!problem) continue;
        std::ostringstream out;
        out.precision(17);
        out << problem << ": " << value << " at (" << p[0] << ", " << p[1] << ", " << p[2] << ") of "
            << box_text(lo, hi) << ", interval [" << b.lo << ", " << b.hi << "]" << (b.may_be_nan ? " NaN" : "")
            << (b.may_fail ? " fails" : "");
        return out.str();
    }
    return "";
}

// What the boxes of a run of checks proved.
struct Tally {
    int boxes = 0;
    int bounded = 0;  // not the whole line
    void add(const IntervalBounds &b) {
        boxes++;
        if (!b.gave_up) bounded++;
    }
};

void check_bodies(const std::string &text, const std::string &origin, const BodyList *library, int boxes,
                  Tally *tally) {
    Compiled compiled(text, library);
    ASSERT_EQ(compiled.errors.head, nullptr) << origin << ": " << compiled.errors.head->message;
    std::mt19937 random(static_cast<uint32_t>(text.size()));
    for (const BodyNode *node = compiled.bodies.head; node; node = node->next) {
        Subject s(node->body, {});
        ASSERT_NE(s.state, nullptr);
        for (int n = 0; n < boxes; n++) {
            double lo[3], hi[3];
            random_box(&random, lo, hi);
            IntervalBounds b;
            ASSERT_EQ(check_box(&s, &random, lo, hi, 24, &b), "") << origin << ": body " << node->body->name;
            tally->add(b);
        }
    }
}

TEST(Interval, HoldsThePointValuesOfTheBenchmarkAndExampleModels) {
    std::vector<std::filesystem::path> files = model_files("bench/models");
    ASSERT_GE(files.size(), 10u);
    for (const auto &file : model_files("examples")) files.push_back(file);
    Compiled parts(read_file(std::filesystem::path(KORVATEL_SOURCE_DIR) / "examples" / "parts.kv"));
    ASSERT_EQ(parts.errors.head, nullptr);
    Tally tally;
    for (const auto &file : files) check_bodies(read_file(file), file.string(), &parts.bodies, 150, &tally);
    // Most boxes are bounded: the evaluator follows these models (all but
    // the convolution surfaces and spline volumes).
    EXPECT_GT(tally.bounded, tally.boxes / 2) << tally.bounded << " of " << tally.boxes;
}

TEST(Interval, HoldsThePointValuesOfRandomModels) {
    ModelMaker maker(RANDOM_MODEL_SEED);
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

// Every built-in, on arrays of nine elements and on scalars that are
// constants or follow the point, so that each form meets both single
// values and intervals; the result is read along with the point (a
// transformation's moved x, a blob's sum).
TEST(Interval, HoldsThePointValuesOfEveryBuiltin) {
    const char *const scalars[][2] = {{"1.5", "x[2] + 2"},       {"x[1] * 0.5 + 1", "x[3] - x[2]"}, {"0.3", "2"},
                                      {"1e400 - 1e400", "x[1]"}, {"1e400", "-1e400"}, {"1e300", "x[2] + 12"}};
    for (int32_t i = 0; i < BUILTIN_COUNT; i++) {
        const BuiltinEntry &entry = BuiltinTable[i];
        for (const auto &scalar : scalars) {
            std::string call = std::string(entry.name) + "(";
            for (int32_t k = 0; k < entry.arg_count; k++) {
                if (k) call += ", ";
                if (entry.arg_kinds[k] == ARG_ARRAY) call += k == 0 ? "x" : k % 2 ? "c" : "d";
                else call += scalar[k % 2];
            }
            call += ")";
            const std::string text = "f(x[3], a[2]) { array c[9], d[9]; c = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 0.1, 0.2, 0.3];"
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
        const std::string text = std::string("f(x[3], a[2]) { array c[3], d[3], o[1], e[1], p[3], q[3]; c = [0, 0, 0];"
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
            const double side = std::pow(10.0, -1 - 5 * unit(random));
            double lo[3], hi[3];
            for (int32_t k = 0; k < 3; k++) {
                lo[k] = p[k] - side * unit(random);
                hi[k] = p[k] + side * unit(random);
            }
            IntervalBounds b;
            ASSERT_EQ(check_box(&s, &random, lo, hi, 40, &b), "") << solid;
            boxes++;
        }
        EXPECT_GE(boxes, 100) << solid;
    }
}

// A model of one body f(x[3], a[2]) and the state of its interval evaluator.
struct Model {
    Compiled compiled;
    Subject subject;
    Model(const std::string &text, const std::vector<double> &parameters = {})
        : compiled(text), subject(compiled.last(), parameters) {}
    IntervalBounds over(double x0, double y0, double z0, double x1, double y1, double z1) {
        const double lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
        return interval_evaluate(subject.state, lo, hi);
    }
};

std::string bench_model(const char *name) {
    return read_file(std::filesystem::path(KORVATEL_SOURCE_DIR) / "bench" / "models" / name);
}

enum Proof { OUTSIDE, INSIDE, NEITHER };

Proof proof(const IntervalBounds &b) {
    return interval_proven_outside(b) ? OUTSIDE : interval_proven_inside(b) ? INSIDE : NEITHER;
}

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

// The state a model leaves behind between points, found from the code:
// writes into a or into elements of x that are not coordinates persist;
// writes into the coordinates, into locals and inside called bodies do not.
TEST(Interval, FindsTheModelsThatLeaveStateBehind) {
    struct Case {
        const char *text;
        int32_t slots[3];
        const char *reason;  // none: leaves no state
    };
    const Case cases[] = {
        {"f(x[3], a[3]) { t = kvshift3d(x, 1, 0, 0); f = kvsphere(x, a, 1); }", {0, 1, 2}, nullptr},
        {"f(x[3], a[3]) { t = kvshift3d(a, 1, 0, 0); f = kvsphere(x, a, 1); }", {0, 1, 2},
         "kvshift3d at line 1, column 21 writes into a, whose values are kept from one point to the next"},
        {"f(x[4], a[0]) { t = kvtwistz(x, 0, 1, 0, 1); f = x[4]; }", {0, 1, 2}, nullptr},
        {"f(x[4], a[0]) { t = kvtwistz(x, 0, 1, 0, 1); f = x[4]; }", {1, 2, 3},
         "kvtwistz at line 1, column 21 writes into elements of x that are not the point's coordinates, whose "
         "values are kept from one point to the next"},
        {"f(x[3], a[0]) { array c[3]; c = [1, 2, 3]; t = kvrotate3dz(c, 1); f = c[1]; }", {0, 1, 2}, nullptr},
        {"g(x[3], a[3]) { t = kvscale3d(a, 2, 2, 2); g = a[1]; }\n"
         "f(x[3], a[3]) { f = g(x, a); }",
         {0, 1, 2}, nullptr},
        {"f(x[3], a[7]) { array p[3], r[1], s[1], n[3], q[1]; p = [0, 0, 0]; r = [1]; s = [90]; n = [0, 0, 1];"
         " q = [1]; f = kvconvarc(x, p, r, s, n, a, q, 0); }",
         {0, 1, 2}, "kvconvarc at line 1, column 115 writes into a, whose values are kept from one point to the next"},
        {"f(x[3], a[0]) { array p[3], r[1], s[1], n[3], t[1], q[1]; p = [0, 0, 0]; r = [1]; s = [90]; n = [0, 0, 1];"
         " t = [0]; q = [1]; f = kvconvarc(x, p, r, s, n, t, q, 0); }",
         {0, 1, 2}, nullptr},
    };
    for (const Case &c : cases) {
        Compiled compiled(c.text);
        ASSERT_EQ(compiled.errors.head, nullptr) << c.text << ": " << compiled.errors.head->message;
        std::vector<double> frame(64, 0.5);
        IntervalState *state = interval_state_create(compiled.last(), frame.data(), c.slots);
        ASSERT_NE(state, nullptr);
        const char *reason = interval_state_stateful(state);
        EXPECT_STREQ(reason, c.reason) << c.text;
        const double lo[3] = {0, 0, 0}, hi[3] = {0.1, 0.1, 0.1};
        if (c.reason) {
            EXPECT_EQ(interval_evaluate(state, lo, hi).gave_up, 1) << c.text;
            double box_lo[3], box_hi[3];
            const char *problem = nullptr;
            EXPECT_EQ(interval_find_bounds(state, 1000, 128, box_lo, box_hi, &problem), 0) << c.text;
            EXPECT_EQ(problem, MSG_BOUNDS_STATEFUL) << c.text;
        }
        interval_state_release(&state);
    }
}

TEST(Interval, FindsTheBoxAroundASolid) {
    struct Case {
        const char *final_expression;
        double lo[3], hi[3];  // the solid's own box; none expected when problem is given
        const char *problem;
        double slack = 1;     // steps (the box's longest side / 128) a face may lie beyond the solid's
    };
    // m4_twisted's block [-1, 1]^3 turned by z / 2 reaches cos 0.5 + sin 0.5 across.
    const double turned = std::cos(0.5) + std::sin(0.5);
    const Case cases[] = {
        {"kvsphere(x, c, 1)", {-1, -1, -1}, {1, 1, 1}, nullptr},
        {"kvsphere(x, d, 5)", {95, -5, -5}, {105, 5, 5}, nullptr},
        {"kvblock(x, c, 1, 2, 0.5) | kvsphere(x, c, 0.25)", {-0.25, -0.25, -0.25}, {1, 2, 0.5}, nullptr},
        {"kvcylinderz(x, c, 1)", {0, 0, 0}, {0, 0, 0}, MSG_BOUNDS_REACHES_CUBE},
        {"kvconvpoint(x, c, e, 1)", {0, 0, 0}, {0, 0, 0}, MSG_BOUNDS_NO_PROOF},
        {"-1 - x[1] * x[1]", {0, 0, 0}, {0, 0, 0}, MSG_BOUNDS_EMPTY},
        // The twist's intervals widen with the turn they span: the faces
        // across it are proven only some steps out.
        // (The right operand is evaluated first: the twist moves x before the solids read it.)
        {"(kvblock(x, g, 2, 2, 2) \\ kvsphere(x, c, 1.2)) + 0 * kvtwistz(x, 0, 1, 0, 0.5)", {-turned, -turned, -1},
         {turned, turned, 1}, nullptr, 12},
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
            EXPECT_GE(lo[k], c.lo[k] - c.slack * step) << c.final_expression << " axis " << k << " " << box_text(lo, hi);
            EXPECT_LE(hi[k], c.hi[k] + c.slack * step) << c.final_expression << " axis " << k << " " << box_text(lo, hi);
        }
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
