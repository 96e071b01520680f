// Fuzz target: the evaluator on bodies that compile. The bytes drive a
// structure-aware generator (model_generator.h) whose files always
// compile; a file that does not is itself a finding (the generator and the
// front end disagree on the grammar). Every body of the file is linked and
// run at a few points under the fuzzers' work budget, with parameter values
// and coordinates drawn from the bytes: ordinary, huge, tiny, infinite and
// not a number.
//
// Where the fast executor exists, every run is made again by the fast
// executor on a second frame, and where the machine-code compiler exists,
// once more by the machine code on a third, and they must agree with the
// reference exactly: success, value, error message and position, the work
// left, and the parameter arrays, which primitives may change in place.
// The machine code's batch, at a lane width the bytes choose among those the
// processor runs, must give what its points one after another give, bit for
// bit.
//
// The interval evaluator bounds every body over the box spanned by the
// points (its state made from the frame as it is before the first point):
// each point's value must lie in the box's interval, NaN only where it may
// be NaN, a failure only where one may occur. One more body calls a
// skeleton or spline primitive on arrays of the sizes it reads, which the
// generator's own arrays seldom are.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/code/messages.h"
#include "engine/interval/interval.h"
#include "engine/interval/lasting_state.h"
#include "frontend/parser.h"
#include "fuzz_support.h"
#include "model_generator.h"

namespace {

// Dies when the value of a point run lies outside the box's interval.
void check_interval(const IntervalBounds &b, int ok, double value, const EvalError &error, const char *name,
                    const double *point, const double *lo, const double *hi) {
    if (!ok && error.message == MSG_WORK_BUDGET_EXHAUSTED) return;  // the harness's limit, not the model's
    const double v = ok ? value : -1e100;
    bool held = v != v ? b.may_be_nan != 0 : b.lo <= v && v <= b.hi;
    if (!ok && !b.may_fail) held = false;
    if (held) return;
    std::fprintf(stderr, "interval of %s misses a point: %s %.17g (%s) outside [%.17g, %.17g]%s%s\n", name,
                 ok ? "value" : "failed", v, ok ? "-" : error.message, b.lo, b.hi, b.may_be_nan ? " NaN" : "",
                 b.may_fail ? " fails" : "");
    std::fprintf(stderr, "at (%.17g, %.17g, %.17g) of [%.17g, %.17g] x [%.17g, %.17g] x [%.17g, %.17g]\n", point[0],
                 point[1], point[2], lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
    std::abort();
}

// A body "skeleton" calling one convolution or spline primitive on local
// arrays of the sizes it reads, every element and scalar argument drawn
// from a few values: coincident points, zero and negative strengths and
// weights, counts and face numbers, sweeps of a whole and a half turn.
std::string skeleton_body(FuzzedDataProvider *in) {
    static const char *const values[] = {"0",   "1", "2",   "3",  "4",   "-1",  "0.5",  "-0.25",
                                         "0.3", "6", "1.5", "-2", "180", "360", "1e-7", "0.1"};
    // # a scalar, @ the next array, of the sizes listed in order.
    static const struct {
        const char *call;
        int sizes[6];
    } calls[] = {
        {"kvconvpoint(x, @, @, #)", {6, 2}},
        {"kvconvline(x, @, @, @, #)", {6, 6, 2}},
        {"kvconvarc(x, @, @, @, @, @, @, #)", {6, 2, 2, 6, 2, 2}},
        {"kvconvtriangle(x, @, @, #)", {18, 2}},
        {"kvconvliner(x, @, @, #)", {6, 6}},
        {"kvconvcurve(x, @, @, #)", {9, 2}},
        {"kvconvmesh(x, @, @, @, #)", {12, 6, 2}},
        {"kvbeziervolume(x, #, #, #, @, @)", {6, 27}},
        {"kvbezierpatch(x, #, #, @, @)", {4, 16}},
        {"kvbsplinevolume(x, #, #, #, #, #, #, @, @)", {6, 64}},
        {"kvnurbsvolume(x, #, #, #, #, #, #, @, @, @)", {6, 64, 64}},
    };
    constexpr size_t value_count = sizeof values / sizeof values[0];
    const auto &c = calls[in->ConsumeIntegralInRange<size_t>(0, sizeof calls / sizeof calls[0] - 1)];
    auto value = [&] { return std::string(values[in->ConsumeIntegralInRange<size_t>(0, value_count - 1)]); };
    std::string declarations = "array", fills, call;
    int32_t arrays = 0;
    for (const char *p = c.call; *p; p++) {
        if (*p == '#') {
            call += value();
        } else if (*p == '@') {
            const std::string name = "e" + std::to_string(arrays);
            const int size = c.sizes[arrays++];
            declarations += std::string(arrays > 1 ? ", " : " ") + name + "[" + std::to_string(size) + "]";
            fills += name + " = [";
            for (int k = 0; k < size; k++) fills += (k ? ", " : "") + value();
            fills += "]; ";
            call += name;
        } else {
            call += *p;
        }
    }
    return "skeleton(x[3], a[0]) { " + declarations + "; " + fills + "skeleton = " + call + "; }\n";
}

}  // namespace

#if __has_include("engine/fast/fast_code.h")
#include "engine/fast/fast_code.h"
#define KORVATEL_FAST_CODE 1
#endif
#if __has_include("engine/jit/jit_code.h")
#include "engine/jit/jit_code.h"
#define KORVATEL_JIT_CODE 1
#endif

#ifdef KORVATEL_FAST_CODE
namespace {

bool same(double p, double q) { return (p != p && q != q) || std::memcmp(&p, &q, sizeof p) == 0; }

// The fast executor's run of the body at a point, or the machine code's
// compiled from it, next to the reference run on its own frame; dies on
// the first difference.
struct Twin {
    fuzz::Linked linked;
    FastCode *fast = nullptr;
    const char *name = "fast executor";
#ifdef KORVATEL_JIT_CODE
    JitCode *jit = nullptr;
#endif

    Twin(const Body *source, const std::vector<double> &parameters, bool compiled)
        : linked(source, parameters.data(), parameters.size()) {
        if (linked.body) fast = fast_code_create(linked.body, linked.frame.data(), linked.unassigned.data());
#ifdef KORVATEL_JIT_CODE
        if (compiled && fast) {
            jit = jit_code_create(fast, linked.unassigned.data(), nullptr);
            name = "machine code";
            if (!jit) fast_code_release(&fast);  // declined: compared as the fast executor already
        }
#else
        if (compiled) fast_code_release(&fast);
#endif
    }
    ~Twin() {
#ifdef KORVATEL_JIT_CODE
        jit_code_release(&jit);
#endif
        fast_code_release(&fast);
    }

    int run(double *value, EvalError *error) {
#ifdef KORVATEL_JIT_CODE
        if (jit) return jit_code_run(jit, value, error);
#endif
        return fast_code_run(fast, value, error);
    }

    void compare(const double *point, int ok, double value, const EvalError &error, const fuzz::Linked &reference) {
        if (!fast) return;  // declined: the reference executor runs it anyway
        for (int32_t i = 0; i < 3 && i < linked.body->x_size; i++) linked.frame[i] = point[i];
        const int32_t parameters = linked.body->x_size + linked.body->a_size;
        const std::vector<double> before(linked.frame.begin(), linked.frame.begin() + parameters);
        check(linked.budget, ok, value, error, reference);
        // A run that did not run out of work computes the same without a
        // budget: the machine code's version that spends none.
        if (jit_twin() && (ok || error.message != MSG_WORK_BUDGET_EXHAUSTED)) {
            std::copy(before.begin(), before.end(), linked.frame.begin());
            check(UNLIMITED_WORK, ok, value, error, reference);
        }
    }

    bool jit_twin() const {
#ifdef KORVATEL_JIT_CODE
        return jit != nullptr;
#else
        return false;
#endif
    }

    // One run from the budget given against the reference's; dies on a
    // difference.
    void check(int64_t budget, int ok, double value, const EvalError &error, const fuzz::Linked &reference) {
        double fast_value = 0.0;
        EvalError fast_error{nullptr, 0, 0};
        work_budget = budget;
        const int fast_ok = run(&fast_value, &fast_error);
        const int64_t left = work_budget;
        work_budget = UNLIMITED_WORK;
        bool agree = fast_ok == ok && (budget < 0 || left == reference.left);
        if (agree && ok) agree = same(fast_value, value);
        if (agree && !ok)
            agree = fast_error.message == error.message && fast_error.line == error.line &&
                    fast_error.column == error.column;
        const int32_t parameters = linked.body->x_size + linked.body->a_size;
        for (int32_t i = 0; agree && i < parameters; i++) agree = same(linked.frame[i], reference.frame[i]);
        if (!agree) {
            std::fprintf(
                stderr,
                "%s differs in %s (budget %lld): %s %.17g (%s %d:%d, work left %lld) against %s %.17g (%s %d:%d, "
                "%lld)\n",
                name, linked.body->name, static_cast<long long>(budget), fast_ok ? "ok" : "failed", fast_value,
                fast_error.message ? fast_error.message : "-", fast_error.line, fast_error.column,
                static_cast<long long>(left), ok ? "ok" : "failed", value, error.message ? error.message : "-",
                error.line, error.column, static_cast<long long>(reference.left));
            std::abort();
        }
    }
};

#ifdef KORVATEL_JIT_CODE
// What a list of points leaves behind on one path.
struct PathOutcome {
    std::vector<double> values;
    int all = 1;
    EvalError error{nullptr, 0, 0};
    int64_t left = 0;
    std::vector<double> parameters;
};

// The batch at `width` lanes against the machine code's points one after
// another, each on a frame of its own, both from the same budget; dies on
// the first difference. The fuzzed points are padded out with their
// coordinates turned about, so that a batch fills more than one vector.
void compare_batch(const Body *source, const std::vector<double> &parameters, const std::vector<double> &coordinates,
                   int32_t width) {
    std::vector<double> points;
    for (int32_t turn = 0; turn < 3; turn++)
        for (size_t p = 0; p + 2 < coordinates.size(); p += 3)
            for (int32_t k = 0; k < 3; k++) points.push_back(coordinates[p + (k + turn) % 3]);
    const int32_t count = static_cast<int32_t>(points.size() / 3);
    const int32_t slots[3] = {0, 1, 2};
    const int32_t lanes = body_leaves_state(source, slots, nullptr, 0) ? 0 : 1;
    PathOutcome outcomes[2];
    int32_t lane_code = 0;
    int64_t budget = 0;
    for (int path = 0; path < 2; path++) {
        PathOutcome &o = outcomes[path];
        fuzz::Linked linked(source, parameters.data(), parameters.size());
        if (!linked.body || linked.body->x_size < 3) return;
        budget = linked.budget;
        FastCode *fast = fast_code_create(linked.body, linked.frame.data(), linked.unassigned.data());
        if (!fast) return;
        jit_set_lane_width(path ? width : 1);
        const JitExport exported{{0, 1, 2}, &o.error, -1e100, path ? lanes : 0};
        JitCode *jit = jit_code_create(fast, linked.unassigned.data(), &exported);
        jit_set_lane_width(0);
        if (!jit) {
            fast_code_release(&fast);
            return;
        }
        if (path) lane_code = jit->lanes != nullptr;
        o.values.assign(static_cast<size_t>(count), 0.0);
        work_budget = linked.budget;
        if (path) {
            o.all = jit_code_evaluate_batch(jit, points.data(), count, o.values.data());
        } else {
            for (int32_t i = 0; i < count; i++) {
                double value = 0.0;
                EvalError error{nullptr, 0, 0};
                const int ok = jit_code_evaluate(jit, &points[3 * static_cast<size_t>(i)], &value, &error);
                o.values[i] = ok ? value : -1e100;
                o.all &= ok;
            }
        }
        o.left = work_budget;
        work_budget = UNLIMITED_WORK;
        o.parameters.assign(linked.frame.begin(), linked.frame.begin() + linked.body->x_size + linked.body->a_size);
        jit_code_release(&jit);
        fast_code_release(&fast);
    }
    const PathOutcome &a = outcomes[0], &b = outcomes[1];
    bool agree = a.all == b.all && a.left == b.left && a.error.message == b.error.message &&
                 a.error.line == b.error.line && a.error.column == b.error.column;
    for (int32_t i = 0; agree && i < count; i++) agree = std::memcmp(&a.values[i], &b.values[i], sizeof(double)) == 0;
    for (size_t i = 0; agree && i < a.parameters.size(); i++) agree = same(a.parameters[i], b.parameters[i]);
    if (agree) return;
    std::fprintf(stderr, "the batch at %d lanes (%s) differs in %s (budget %lld) from the points one by one:\n", width,
                 lane_code ? "lane code" : "no lane code", source->name, static_cast<long long>(budget));
    for (int32_t i = 0; i < count; i++)
        std::fprintf(stderr, "  (%.17g, %.17g, %.17g): %.17g against %.17g\n", points[3 * i], points[3 * i + 1],
                     points[3 * i + 2], b.values[i], a.values[i]);
    std::fprintf(stderr, "  %s %s %d:%d, work left %lld, against %s %s %d:%d, %lld\n", b.all ? "ok" : "failed",
                 b.error.message ? b.error.message : "-", b.error.line, b.error.column, static_cast<long long>(b.left),
                 a.all ? "ok" : "failed", a.error.message ? a.error.message : "-", a.error.line, a.error.column,
                 static_cast<long long>(a.left));
    std::abort();
}
#endif

}  // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<double> parameters(24);
    for (double &p : parameters) p = fuzz::coordinate(in.ConsumeIntegral<uint8_t>());
    const int32_t points = in.ConsumeIntegralInRange<int32_t>(1, 3);
    std::vector<double> coordinates(3 * static_cast<size_t>(points));
    for (double &c : coordinates) c = fuzz::coordinate(in.ConsumeIntegral<uint8_t>());

    fuzz::ModelGenerator generator(&in);
    const std::string generated = generator.file();
    // How far the box reaches beyond its points (drawn after the model, so
    // that inputs kept before still make the same models).
    static const double margins[] = {0.0, 0.0, 1e-9, 1e-3, 0.25, 2.0};
    const double margin = margins[in.ConsumeIntegralInRange<size_t>(0, sizeof margins / sizeof margins[0] - 1)];
#ifdef KORVATEL_JIT_CODE
    // The batch's lane width, where the processor runs it.
    const int32_t width = std::min(in.ConsumeBool() ? 8 : 4, jit_lanes_available());
#endif
    const std::string text = generated + skeleton_body(&in);
    static const bool print = std::getenv("KORVATEL_FUZZ_PRINT") != nullptr;  // to look at what is generated
    if (print) std::fprintf(stderr, "----\n%s", text.c_str());
    BodyList bodies;
    ErrorList errors;
    if (parse_file(text.c_str(), &bodies, &errors, nullptr) != 1 || errors.head) {
        std::fprintf(stderr, "generated file does not compile: %s at %d:%d\n%s\n",
                     errors.head ? errors.head->message : "(out of memory)", errors.head ? errors.head->line : 0,
                     errors.head ? errors.head->column : 0, text.c_str());
        std::abort();
    }
    // The box the points span, and the margin around it; an axis with a NaN
    // coordinate is NaN (the whole axis, NaN included, to the interval
    // evaluator).
    double lo[3], hi[3];
    for (int32_t k = 0; k < 3; k++) {
        lo[k] = hi[k] = coordinates[k];
        for (int32_t p = 1; p < points; p++) {
            const double c = coordinates[3 * static_cast<size_t>(p) + k];
            lo[k] = c < lo[k] || c != c ? c : lo[k];
            hi[k] = c > hi[k] || c != c ? c : hi[k];
        }
        lo[k] -= margin;
        hi[k] += margin;
    }
    for (const BodyNode *n = bodies.head; n; n = n->next) {
        fuzz::check_body(n->body);
        fuzz::Linked linked(n->body, parameters.data(), parameters.size());
        if (!linked.body) std::abort();
        const int32_t slots[3] = {0, 1, 2};
        IntervalState *intervals = interval_state_create(linked.body, linked.frame.data(), slots);
        if (!intervals) std::abort();
        interval_state_limit_work(intervals, linked.budget + 1);
        const IntervalBounds bounds = interval_evaluate(intervals, lo, hi);
        interval_state_release(&intervals);
#ifdef KORVATEL_FAST_CODE
        Twin twin(n->body, parameters, false);
        Twin compiled(n->body, parameters, true);
#endif
        for (int32_t p = 0; p < points; p++) {
            double value = 0.0;
            EvalError error{nullptr, 0, 0};
            const int ok = linked.run(&coordinates[3 * static_cast<size_t>(p)], &value, &error);
            check_interval(bounds, ok, value, error, n->body->name, &coordinates[3 * static_cast<size_t>(p)], lo, hi);
#ifdef KORVATEL_FAST_CODE
            if (print) std::fprintf(stderr, "%s (%s): ", n->body->name, twin.fast ? "compared" : "declined");
            twin.compare(&coordinates[3 * static_cast<size_t>(p)], ok, value, error, linked);
            compiled.compare(&coordinates[3 * static_cast<size_t>(p)], ok, value, error, linked);
#endif
            if (print) std::fprintf(stderr, "%s %.17g\n", ok ? "value" : error.message, value);
        }
#ifdef KORVATEL_JIT_CODE
        if (width > 1) compare_batch(n->body, parameters, coordinates, width);
#endif
    }
    bodies_release(&bodies);
    errors_release(&errors);
    return 0;
}
