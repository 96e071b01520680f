// The interval evaluator held to the point values, for its tests: a body
// with its interval state and its point runs (the reference executor, as
// the evaluation export runs it the first time after initialize), random
// boxes and their points, the check that a box's interval holds every
// point's value, and short forms for a model of one body.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/code/body.h"
#include "engine/code/globals.h"
#include "engine/code/messages.h"
#include "engine/interval/interval.h"
#include "engine/reference/evaluator.h"
#include "engine/reference/executor.h"
#include "support/compile.h"
#include "support/model_files.h"

inline constexpr double INF = std::numeric_limits<double>::infinity();
inline constexpr double FAILED = -1e100;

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

inline std::string box_text(const double lo[3], const double hi[3]) {
    std::ostringstream out;
    out.precision(17);
    out << "[" << lo[0] << ", " << hi[0] << "] x [" << lo[1] << ", " << hi[1] << "] x [" << lo[2] << ", " << hi[2]
        << "]";
    return out.str();
}

// A random box: a centre in [-1.7, 1.7]^3, each side of a random size from
// nothing to 4 (log-uniform mostly).
inline void random_box(std::mt19937 *random, double lo[3], double hi[3]) {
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
inline std::vector<std::vector<double>> box_points(std::mt19937 *random, const double lo[3], const double hi[3],
                                                   int inside) {
    std::vector<std::vector<double>> points;
    for (int c = 0; c < 8; c++) points.push_back({c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]});
    points.push_back({lo[0] / 2 + hi[0] / 2, lo[1] / 2 + hi[1] / 2, lo[2] / 2 + hi[2] / 2});
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < inside; i++) {
        std::vector<double> p(3);
        for (int32_t k = 0; k < 3; k++)
            p[k] = std::fmin(hi[k], std::fmax(lo[k], lo[k] + (hi[k] - lo[k]) * unit(*random)));
        if (i % 3 == 0) p[i % 2] = i % 4 ? hi[i % 2] : lo[i % 2];  // on a face
        points.push_back(p);
    }
    return points;
}

// The first point of the box whose value the interval misses, or "".
inline std::string check_box(Subject *s, std::mt19937 *random, const double lo[3], const double hi[3], int inside,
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
    int proven = 0;   // outside or inside
    void add(const IntervalBounds &b) {
        boxes++;
        if (!b.gave_up) bounded++;
        if (interval_proven_outside(b) || interval_proven_inside(b)) proven++;
    }
};

// A small box about p: sides from 0.1 down to 1e-6, p anywhere in it.
inline void box_about(std::mt19937 *random, const double p[3], double lo[3], double hi[3]) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double side = std::pow(10.0, -1 - 5 * unit(*random));
    for (int32_t k = 0; k < 3; k++) {
        lo[k] = p[k] - side * unit(*random);
        hi[k] = p[k] + side * unit(*random);
    }
}

// Boxes over a model of one body: `random` random boxes, then `surface`
// small boxes (sides from 0.1 down to 1e-6) about points of [-1.7, 1.7]^3
// where |f| < 0.02, each checked at its corners, centre, faces and 12
// points inside. The first miss, or "".
inline std::string check_model(Subject *s, uint32_t seed, int random, int surface, Tally *tally) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int n = 0; n < random; n++) {
        double lo[3], hi[3];
        random_box(&generator, lo, hi);
        IntervalBounds b;
        const std::string miss = check_box(s, &generator, lo, hi, 12, &b);
        if (!miss.empty()) return miss;
        tally->add(b);
    }
    int found = 0;
    for (int tries = 0; tries < 50 * surface && found < surface; tries++) {
        const double p[3] = {-1.7 + 3.4 * unit(generator), -1.7 + 3.4 * unit(generator), -1.7 + 3.4 * unit(generator)};
        double value = 0.0;
        if (!s->value_at(p, &value) || !(std::fabs(value) < 0.02)) continue;
        double lo[3], hi[3];
        box_about(&generator, p, lo, hi);
        IntervalBounds b;
        const std::string miss = check_box(s, &generator, lo, hi, 12, &b);
        if (!miss.empty()) return miss;
        tally->add(b);
        found++;
    }
    return "";
}

inline void check_bodies(const std::string &text, const std::string &origin, const BodyList *library, int boxes,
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

inline std::string bench_model(const char *name) {
    return read_file(std::filesystem::path(KORVATEL_SOURCE_DIR) / "bench" / "models" / name);
}

enum Proof { OUTSIDE, INSIDE, NEITHER };

inline Proof proof(const IntervalBounds &b) {
    return interval_proven_outside(b) ? OUTSIDE : interval_proven_inside(b) ? INSIDE : NEITHER;
}
