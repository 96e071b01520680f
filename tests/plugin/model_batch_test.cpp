// The batch against the point path, through a model's state as initialize
// makes it: two states of one body on frames filled alike, one evaluated
// point by point (model_state_evaluate, the export's path), the other in
// batches of every length (model_state_evaluate_batch), at every lane width
// the processor runs (AVX-512, AVX2, none). Values, failures and the error
// record, the work left, the parameters and the process-wide variables must
// agree bit for bit: on every benchmark and example model, the table of
// models over every opcode and run-time error, every built-in, random
// models, lanes that part at every kind of branch and loops that end after
// different passes, the transformations the lanes move inline, NaN and
// infinities, budgets that run out part way, and
// a body too large for lane copies.
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/code/memory.h"
#include "engine/jit/jit_code.h"
#include "plugin/model_access.h"
#include "plugin/model_state.h"
#include "support/compile.h"
#include "support/executors.h"
#include "support/model_files.h"
#include "support/random_models.h"
#include "support/shared_models.h"

namespace {

// Restores the lane width whatever a test did.
struct Width {
    ~Width() { jit_set_lane_width(0); }
};

// The lane widths to compare: those the processor runs, widest first.
std::vector<int32_t> widths() {
    std::vector<int32_t> all;
    for (int32_t w : {8, 4, 1})
        if (w <= jit_lanes_available()) all.push_back(w);
    return all;
}

// A state of its own for the body, as initialize leaves one: the body's
// copy, its frame holding the parameters, translated and compiled with the
// lane width in force.
ModelState *state_of(const Body *body, const std::vector<double> &parameters) {
    ModelState *state = model_state_create();
    state->body = body_copy(body);
    const size_t slots = static_cast<size_t>(body->frame_size + body->call_reserve) + 1;
    state->frame = static_cast<double *>(kv_malloc(sizeof(double) * slots));
    state->unassigned = static_cast<int32_t *>(kv_malloc(sizeof(int32_t) * slots));
    for (size_t k = 0; k < slots; k++) {
        state->frame[k] = k < parameters.size() ? parameters[k] : 0.0;
        state->unassigned[k] = 1;
    }
    state->x_slot = 0;
    state->y_slot = 1;
    state->z_slot = 2;
    model_state_translate(state);
    return state;
}

// What evaluating a list of points leaves behind.
struct Outcome {
    std::vector<double> values;
    int all = 1;
    EvalError error{nullptr, 0, 0};
    int64_t left = 0;
    int32_t site = 0;
    bool own_code = false;  // current_code is the state's body's
    ptrdiff_t frame_at = 0;
    std::vector<double> parameters;
};

// The points one by one (batch 0) or in batches of the lengths `batches`
// gives in turn.
Outcome evaluate(ModelState *state, const std::vector<double> &points, const std::vector<int32_t> &batches,
                 int64_t budget) {
    Outcome o;
    const int32_t count = static_cast<int32_t>(points.size() / 3);
    o.values.assign(static_cast<size_t>(count), 0.0);
    work_budget = budget;
    current_call_site = 0;
    state->error = EvalError{nullptr, 0, 0};
    if (batches.empty()) {
        for (int32_t i = 0; i < count; i++) {
            double value = 0.0;
            const int ok = model_state_evaluate(state, &points[3 * i], &value);
            o.values[i] = ok ? value : KORVATEL_FAILED_VALUE;
            o.all &= ok;
        }
    } else {
        for (int32_t first = 0, b = 0; first < count; b++) {
            const int32_t n = std::min(batches[b % batches.size()], count - first);
            o.all &= model_state_evaluate_batch(state, &points[3 * first], n, &o.values[first]);
            first += n;
        }
    }
    o.error = state->error;
    o.left = work_budget;
    o.site = current_call_site;
    o.own_code = current_code == &state->body->code;
    o.frame_at = current_frame - state->frame;
    o.parameters.assign(state->frame, state->frame + state->body->x_size + state->body->a_size);
    work_budget = UNLIMITED_WORK;
    return o;
}

std::string difference(const Outcome &a, const Outcome &b) {
    std::ostringstream out;
    for (size_t i = 0; i < a.values.size(); i++)
        if (std::memcmp(&a.values[i], &b.values[i], sizeof(double))) {
            out << "point " << i << ": " << a.values[i] << " against " << b.values[i];
            return out.str();
        }
    const auto text = [](const char *m) { return std::string(m ? m : "(none)"); };
    if (a.all != b.all)
        out << "success " << a.all << " against " << b.all;
    else if (text(a.error.message) != text(b.error.message) || a.error.line != b.error.line ||
             a.error.column != b.error.column)
        out << "error " << text(a.error.message) << " @" << a.error.line << ":" << a.error.column << " against "
            << text(b.error.message) << " @" << b.error.line << ":" << b.error.column;
    else if (a.left != b.left)
        out << "work left " << a.left << " against " << b.left;
    else if (a.site != b.site || a.own_code != b.own_code || a.frame_at != b.frame_at)
        out << "current_call_site, current_code or current_frame differ";
    else if (std::memcmp(a.parameters.data(), b.parameters.data(), sizeof(double) * a.parameters.size()))
        out << "parameter slots differ";
    return out.str();
}

// The grid of the executors' comparisons.
std::vector<double> grid_points() {
    std::vector<double> flat;
    for (const std::vector<double> &p : points()) flat.insert(flat.end(), p.begin(), p.end());
    return flat;
}

// Points with NaN and infinite coordinates among ordinary ones (a loop may
// never end on them: they run with a budget).
std::vector<double> odd_points() {
    const double nan = std::nan(""), inf = INFINITY;
    return {0.25, nan, -0.5, inf, 0.1, -0.2, -inf, 0.3, nan, 0.4, 0.5, 0.6, nan, inf, -inf, 0.5, -0.5, 0.5};
}
constexpr int64_t ODD_POINTS_BUDGET = 20000;

// Batches of every length from 1 to past the widest lane code.
const std::vector<int32_t> LENGTHS = {1, 2, 3, 4, 5, 7, 8, 9, 11, 16, 17, 64, 6};

// Compares the paths on every body of text at every width; returns the
// points the lane code finished.
int64_t compare_paths(const std::string &text, const std::string &origin, const std::vector<double> &parameters = {},
                      const BodyList *library = nullptr, int64_t budget = UNLIMITED_WORK) {
    Width restore;
    Compiled compiled(text, library);
    EXPECT_EQ(compiled.result, 1) << origin;
    EXPECT_EQ(compiled.errors.head, nullptr) << origin;
    if (compiled.result != 1 || compiled.errors.head) return 0;
    const std::vector<double> sets[2] = {grid_points(), odd_points()};
    const int64_t budgets[2] = {budget, budget < 0 || budget > ODD_POINTS_BUDGET ? ODD_POINTS_BUDGET : budget};
    int64_t finished = 0;
    for (const BodyNode *node = compiled.bodies.head; node; node = node->next) {
        if (node->body->x_size < 3) continue;
        for (int set = 0; set < 2; set++) {
            ModelState *one = state_of(node->body, parameters);
            const Outcome reference = evaluate(one, sets[set], {}, budgets[set]);
            for (int32_t width : widths()) {
                jit_set_lane_width(width);
                ModelState *batch = state_of(node->body, parameters);
                const Outcome got = evaluate(batch, sets[set], LENGTHS, budgets[set]);
                EXPECT_EQ(difference(reference, got), "") << origin << ": body " << node->body->name << ", " << width
                                                          << " lanes" << (set ? ", NaN and infinities" : "");
                if (batch->jit) finished += batch->jit->lane_points;
                model_state_release(batch);
            }
            model_state_release(one);
        }
    }
    return finished;
}

TEST(ModelBatch, AgreesOnTheBenchmarkAndExampleModels) {
    Compiled parts(read_file(examples_library()));
    ASSERT_EQ(parts.errors.head, nullptr);
    for (const auto &file : tree_models()) {
        const int64_t finished = compare_paths(read_file(file), file.string(), {}, &parts.bodies);
        if (jit_available() && jit_lanes_available() > 1) {
            EXPECT_GT(finished, 0) << file.string() << ": the lanes finished no point";
        }
    }
}

TEST(ModelBatch, AgreesOnATableOfModelsAndEveryBuiltin) {
    for (const char *text : MODELS) compare_paths(text, text);
    for (int32_t i = 0; i < BUILTIN_COUNT; i++) {
        if (i == BI_KVCONVLINE || i == BI_KVCONVCURVE) continue;  // equal points end the process
        const std::string text =
            "f(x[3], a[2]) { array c[9], d[9]; c = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 0.1, 0.2, 0.3];"
            " d = [1, 2, 3, 1, 3, 2, 2, 1, 3]; f = " +
            call_of(BuiltinTable[i], true) + " + c[2] + x[1]; }";
        compare_paths(text, text, {0, 0, 0, 0.5, 2});
    }
}

TEST(ModelBatch, AgreesOnRandomModels) {
    ModelMaker maker(RANDOM_MODEL_SEED);
    for (int n = 0; n < 400; n++) {
        const std::string text = maker.model();
        Compiled compiled(text);
        if (compiled.result != 1 || compiled.errors.head) continue;  // "--" starts a comment, and so on
        compare_paths(text, text, {0, 0, 0, 0.75, -0.5}, nullptr, 5000);
    }
}

TEST(ModelBatch, AgreesWhereLanesPartAndLoopsEndApart) {
    // Lanes that disagree at an if, an if-else, each fused relation, a
    // condition that is a value, and loops whose passes differ from point to
    // point, nested, with branches inside and work spent per pass.
    const char *const texts[] = {
        "f(x[3], a[0]) { if x[1] > 0 then u = 1; else u = x[2]; endif; f = u + x[3]; }",
        "f(x[3], a[0]) { u = x[1]; if x[1] < x[2] then u = u * 2; endif; if x[1] <= x[3] then u = u - 1; endif;"
        " if x[2] >= x[3] then u = u / 3; endif; if x[1] = x[2] then u = 0; endif;"
        " if x[2] /= x[3] then u = u + 5; endif; if x[1] * x[2] then u = u + 7; endif; f = u; }",
        "f(x[3], a[0]) { i = 0; s = 0; while i < x[1] * 4 + 6 loop s = s + i * x[2]; i = i + 1; endloop; f = s; }",
        "f(x[3], a[0]) { i = 0; s = 0; while i < x[1] * 3 + 5 loop j = 0; while j < x[2] * 2 + 3 loop"
        " s = s + j ^ 2; j = j + 1; endloop; i = i + 1; endloop; f = s + i; }",
        "f(x[3], a[0]) { i = 0; s = 1; while s < 50 + x[3] * 40 loop if s > 20 then s = s * 1.5; else s = s + x[1] ^ 2 + 1;"
        " endif; i = i + 1; endloop; f = s + i; }",
        "f(x[3], a[0]) { i = 0; while not (i >= x[1] * 3 + 6) loop i = i + 1; if i > 6 then t = 0; endif; endloop; f = i; }",
        "f(x[3], a[0]) { array c[4]; c = [1, 2, 3, 4]; i = 1; s = 0; while i <= 4 loop if x[1] > 0 then c[i] = x[2] * i;"
        " endif; s = s + c[i]; i = i + 1; endloop; f = s; }",
    };
    for (const char *text : texts) {
        const int64_t finished = compare_paths(text, text);
        if (jit_available() && jit_lanes_available() > 1) {
            EXPECT_GT(finished, 0) << text;
        }
    }
}

TEST(ModelBatch, AgreesOnTheTransformationsTheLanesMoveInline) {
    const int64_t finished = compare_paths(shared_model_text("transformations.kv"), "transformations.kv");
    if (jit_available() && jit_lanes_available() > 1) {
        EXPECT_GT(finished, 0);
    }
}

TEST(ModelBatch, SpendsTheSameWorkUnderABudget) {
    // A budget that runs out at some point of a batch: the points it cannot
    // pay for fail as they fail alone, and the rest go on with what is left.
    const char *const texts[] = {
        "f(x[3], a[0]) { i = 0; s = 0; while i < x[1] * 3 + 5 loop s = s + x[2] ^ 3 + x[3] ^ 2; i = i + 1; endloop; f = s; }",
        "f(x[3], a[0]) { f = x[1] ^ 2 + x[2] ^ 5 + (x[3] + 1) ^ -3; }",
    };
    for (const char *text : texts)
        for (int64_t budget : {0, 7, 100, 1000, 10000}) compare_paths(text, text, {}, nullptr, budget);
}

TEST(ModelBatch, TakesThePointPathForABodyTooLargeForLaneCopies) {
    Width restore;
    std::string text =
        "f(x[3], a[0]) { array big[40000]; i = 1; while i <= 40000 loop big[i] = x[1] * i;"
        " i = i + 1; endloop; f = big[x[2] * 0 + 3] + big[40000]; }";
    compare_paths(text, "a large frame");
    Compiled compiled(text);
    ASSERT_EQ(compiled.errors.head, nullptr);
    ModelState *state = state_of(compiled.last(), {});
    EXPECT_EQ(model_state_evaluate_batch(state, nullptr, 0, nullptr), 1);  // makes what lane code there is
    if (state->jit) {
        EXPECT_EQ(state->jit->lanes, nullptr);
    }
    model_state_release(state);
}

TEST(ModelBatch, MakesTheLaneCodeAtTheFirstBatchOnly) {
    // A host that evaluates point by point never pays for the lane code.
    Compiled compiled("f(x[3], a[0]) { f = 1 - x[1] ^ 2 - x[2] ^ 2 - x[3] ^ 2; }");
    ModelState *state = state_of(compiled.last(), {});
    if (state->jit) {
        double value = 0.0;
        const double point[3] = {0.5, 0.25, 0.125};
        EXPECT_EQ(model_state_evaluate(state, point, &value), 1);
        EXPECT_EQ(state->jit->lanes, nullptr);
        EXPECT_EQ(model_state_evaluate_batch(state, nullptr, 0, nullptr), 1);
        EXPECT_EQ(state->jit->lanes != nullptr, jit_lanes_available() > 1);
        EXPECT_EQ(state->jit->lane_width, jit_lanes_available());
    }
    model_state_release(state);
}

TEST(ModelBatch, KeepsThePointPathForAModelWithLastingState) {
    // kvshift3d moves a, which the next point reads: no lanes; the batch
    // still gives what the points one by one give.
    const std::string text = "f(x[3], a[3]) { t = kvshift3d(a, 0.5, 0, 0); f = a[1] + x[1]; }";
    compare_paths(text, text, {0, 0, 0, 1, 2, 3});
    Compiled compiled(text);
    ModelState *state = state_of(compiled.last(), {0, 0, 0, 1, 2, 3});
    EXPECT_EQ(model_state_evaluate_batch(state, nullptr, 0, nullptr), 1);  // makes what lane code there is
    if (state->jit) {
        EXPECT_EQ(state->jit->lanes, nullptr);
    }
    model_state_release(state);
}

TEST(ModelBatch, SplitsLongRequestsAndRejectsBadOnes) {
    // Through the host's record, with more points than one call takes.
    Compiled compiled("f(x[3], a[0]) { f = 1 / x[1] + x[2]; }");
    ModelState *state = state_of(compiled.last(), {});
    HostFunctionRecord record{};
    record.state = state;
    // No points: the lane code is made, as a host that forks asks for it.
    EXPECT_EQ(model_evaluate_batch(&record, nullptr, 0, nullptr), 1);
    if (state->jit) {
        EXPECT_EQ(state->jit->lanes != nullptr, jit_lanes_available() > 1);
    }
    std::vector<double> points, values(3 * BATCH_POINTS + 5), alone(values.size());
    for (size_t i = 0; i < values.size(); i++) {
        const double p[3] = {static_cast<double>(i % 7) - 3, 0.5 * static_cast<double>(i), -1};
        points.insert(points.end(), p, p + 3);
        double v = 0;
        alone[i] = model_state_evaluate(state, p, &v) ? v : KORVATEL_FAILED_VALUE;
    }
    EXPECT_EQ(model_evaluate_batch(&record, points.data(), static_cast<int32_t>(values.size()), values.data()), 0);
    EXPECT_EQ(std::memcmp(values.data(), alone.data(), sizeof(double) * values.size()), 0);
    EXPECT_EQ(std::string(model_last_error(&record)->message), MSG_DIVISION_BY_ZERO);
    EXPECT_EQ(model_evaluate_batch(&record, points.data(), 0, values.data()), 1);
    EXPECT_EQ(model_evaluate_batch(&record, points.data(), -1, values.data()), 0);
    HostFunctionRecord none{};
    EXPECT_EQ(model_evaluate_batch(&none, points.data(), 1, values.data()), 0);
    model_state_release(state);
}

}  // namespace
