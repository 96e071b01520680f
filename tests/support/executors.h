// The executors side by side, for the tests that compare them: one body on
// three frames filled alike, run by the reference executor, by the fast
// executor and, in a test program that links the machine code and defines
// KORVATEL_COMPARE_MACHINE_CODE (the machine code's tests), by the machine
// code compiled from a second translation; results, errors (message, line,
// column), the work left, the process-wide variables and the parameter
// slots (which primitives may change and which persist between points)
// must agree bit for bit. With the fixtures that
// feed them: the grid of points and a table of models over every opcode,
// built-in and run-time error (the model files of the tree are in
// model_files.h, the random models in random_models.h).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/code/calling.h"
#include "engine/fast/fast_code.h"
#include "engine/reference/evaluator.h"
#include "engine/reference/executor.h"
#include "support/compile.h"
#include "support/model_files.h"

#if defined(KORVATEL_COMPARE_MACHINE_CODE)
#include "engine/jit/jit_code.h"
#else
struct JitCode;
#endif

// The run-time errors the comparisons have met, by message.
inline std::set<std::string> errors_seen;

// What one run leaves behind.
struct Outcome {
    int ok;
    double value;
    EvalError error;
    int64_t left;        // work budget
    ptrdiff_t frame_at;  // current_frame, from the run's frame
    const IntVector *code_at;
    int32_t site;
    std::vector<double> parameters;
};

// The first difference of b from the reference a, or "".
inline std::string difference(const Outcome &a, const Outcome &b) {
    std::ostringstream out;
    if (a.ok != b.ok)
        out << "ok " << a.ok << " against " << b.ok;
    else if (a.ok && std::memcmp(&a.value, &b.value, sizeof(double)))
        out << "value " << a.value << " against " << b.value;
    else if (!a.ok && (std::strcmp(a.error.message, b.error.message) || a.error.line != b.error.line ||
                       a.error.column != b.error.column))
        out << "error " << a.error.message << " @" << a.error.line << ":" << a.error.column << " against "
            << b.error.message << " @" << b.error.line << ":" << b.error.column;
    else if (a.left != b.left)
        out << "work left " << a.left << " against " << b.left;
    else if (a.frame_at != b.frame_at || a.code_at != b.code_at || a.site != b.site)
        out << "current_frame, current_code or current_call_site differ";
    else if (a.parameters.size() != b.parameters.size() ||
             (!a.parameters.empty() &&
              std::memcmp(a.parameters.data(), b.parameters.data(), sizeof(double) * a.parameters.size())))
        out << "parameter slots differ";
    return out.str();
}

// One body on three frames, one for each executor, filled alike. The
// machine code exists where it is compared and the compiler is built,
// switched on and usable; else only the fast executor is compared.
struct Executors {
    Body *body;
    std::vector<double> frame[3];
    std::vector<int32_t> flags[3];
    FastCode *fast;      // on frame 1
    FastCode *compiled;  // on frame 2, the translation the machine code is made from
    JitCode *jit;

    Executors(const Body *source, const std::vector<double> &parameters)
        : body(body_copy(source)), fast(nullptr), compiled(nullptr), jit(nullptr) {
        const size_t slots = static_cast<size_t>(body->frame_size + body->call_reserve) + 1;
        for (int i = 0; i < 3; i++) {
            frame[i].assign(slots, 0.0);
            flags[i].assign(slots, 1);
            for (size_t k = 0; k < parameters.size() && k < slots; k++) frame[i][k] = parameters[k];
        }
        fast = fast_code_create(body, frame[1].data(), flags[1].data());
        compiled = fast_code_create(body, frame[2].data(), flags[2].data());
#if defined(KORVATEL_COMPARE_MACHINE_CODE)
        const JitExport exported{{0, 1, 2}, nullptr, -1e100, 0};
        if (compiled) jit = jit_code_create(compiled, flags[2].data(), body->x_size >= 3 ? &exported : nullptr);
#endif
    }
    ~Executors() {
#if defined(KORVATEL_COMPARE_MACHINE_CODE)
        jit_code_release(&jit);
#endif
        fast_code_release(&compiled);
        fast_code_release(&fast);
        body_release(&body);
    }
    Executors(const Executors &) = delete;
    Executors &operator=(const Executors &) = delete;

    // Whether machine code is expected: it is compared, the compiler is
    // there and on.
#if defined(KORVATEL_COMPARE_MACHINE_CODE)
    static bool compiling() { return jit_available() && jit_enabled(); }
#else
    static bool compiling() { return false; }
#endif
    // The translations exist, and the machine code where it is expected.
    bool ready() const { return fast && (jit || !compiling()); }

    // Runs executor i (0 reference, 1 fast, 2 machine code) at point from
    // the budget it is given.
    Outcome run(int i, const double *point, int64_t budget) {
        for (int k = 0; k < 3 && k < body->x_size; k++) frame[i][k] = point[k];
        Outcome o{0, 0.0, {nullptr, 0, 0}, 0, 0, nullptr, 0, {}};
        work_budget = budget;
        current_call_site = 0;
        if (i == 0)
            o.ok = run_body(body, frame[0].data(), flags[0].data(), &o.value, &o.error);
        else if (i == 1)
            o.ok = fast_code_run(fast, &o.value, &o.error);
#if defined(KORVATEL_COMPARE_MACHINE_CODE)
        else
            o.ok = jit_code_run(jit, &o.value, &o.error);
#endif
        o.left = work_budget;
        o.frame_at = current_frame - frame[i].data();
        o.code_at = current_code;
        o.site = current_call_site;
        o.parameters.assign(frame[i].begin(), frame[i].begin() + (body->x_size + body->a_size));
        return o;
    }

    // Runs all at point; the first difference, or "" when they agree.
    std::string compare(const double *point) {
        const int64_t budget = work_budget;
        const Outcome reference = run(0, point, budget);
        if (!reference.ok) errors_seen.insert(reference.error.message);
        std::string d = difference(reference, run(1, point, budget));
        if (d.empty() && jit) {
            d = difference(reference, run(2, point, budget));
            if (!d.empty()) d = "machine code: " + d;
        } else if (!d.empty()) {
            d = "fast executor: " + d;
        }
        work_budget = reference.left;
        return d;
    }
};

// The points of the comparison: a 6 x 6 x 6 grid over [-1.5, 1.5]^3 and a
// few points on axes, at the origin and at integers.
inline std::vector<std::vector<double>> points() {
    std::vector<std::vector<double>> p;
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++)
            for (int k = 0; k < 6; k++) p.push_back({-1.5 + 0.6 * i, -1.5 + 0.6 * j, -1.5 + 0.6 * k});
    for (auto q : {std::vector<double>{0, 0, 0}, {1, 1, 1}, {0.5, -0.5, 2}, {-1, 0, 1}, {2, 0, 0}, {0, 0, 1}})
        p.push_back(q);
    return p;
}

// Compares every body of text at every point; the parameters fill x and a.
inline void compare_models(const std::string &text, const std::string &origin,
                           const std::vector<double> &parameters = {}, const BodyList *library = nullptr) {
    Compiled compiled(text, library);
    ASSERT_EQ(compiled.result, 1) << origin;
    ASSERT_EQ(compiled.errors.head, nullptr)
        << origin << ": " << compiled.errors.head->message << " line " << compiled.errors.head->line;
    const std::vector<std::vector<double>> all = points();
    for (const BodyNode *node = compiled.bodies.head; node; node = node->next) {
        Executors runs(node->body, parameters);
        ASSERT_TRUE(runs.ready()) << origin << ": " << node->body->name << " was declined";
        for (const std::vector<double> &point : all) {
            std::string d = runs.compare(point.data());
            ASSERT_EQ(d, "") << origin << ": body " << node->body->name << " at (" << point[0] << ", " << point[1]
                             << ", " << point[2] << ")";
        }
    }
}

// Models that between them use every opcode and reach every run-time error
// of the evaluator and the executor somewhere in the grid.
inline const char *const MODELS[] = {
    // operators, signs, conditions as values and as branches, the fused
    // relations with a NaN operand
    "f(x[3], a[0]) { u = x[1] + x[2] * x[3] - x[1] / (x[2] + 3) ^ 2; v = -u + +x[3] - ~x[2];"
    " w = u & v | x[1] \\ x[2] @ x[3]; if u < v and v > w or not u <= w then w = w + 1; endif;"
    " if u >= v then w = w * 2; else w = w - 1; endif; if u = v or u /= w then w = w / 3; endif;"
    " if (x[1] > 0) = (x[2] > 0) then w = w + 0.5; endif; n = sqrt(-1 + x[1] * 0) ; f = w; }",
    "f(x[3], a[0]) { if x[1] < x[2] then f1 = 1; endif; if 0.0000005 then f1 = 2; endif; f = f1; }",
    "f(x[3], a[0]) { u = x[1] / x[2]; if u > 0.5 then v = 1; else v = u; endif; f = v + u; }",
    // powers: integer, negative, non-integer, zero base, exponents near an integer
    "f(x[3], a[0]) { f = x[1] ^ 3 + x[2] ^ -2 + (x[3] + 2) ^ 0.5 + x[1] ^ 0 + x[2] ^ (x[3] * 0 + 2) + 2 ^ 1.9999999; }",
    "f(x[3], a[0]) { f = (x[1] - 1.5) ^ 0.5; }",
    "f(x[3], a[0]) { f = (x[1] - x[1]) ^ -1; }",
    "f(x[3], a[0]) { f = (x[1] - x[1]) ^ (x[2] * 0); }",
    "f(x[3], a[0]) { f = 1 / (x[1] + 1.5); }",
    // every mathematical built-in and its errors
    "f(x[3], a[0]) { f = sqrt(x[1]) + exp(x[2]) + log(x[3]) + logd(x[1] + 2) + sin(x[1]) + cos(x[2]) + tan(x[3])"
    " + asin(x[1]) + acos(x[2]) + atan(x[3]) + abs(x[1]) + sinh(x[2]) + cosh(x[3]) + tanh(x[1]) + sign(x[2])"
    " + mod(x[1] * 7, x[2] + 3) + max(x[1], x[2]) + min(x[2], x[3]) + atan2(x[1], x[2]); }",
    "f(x[3], a[0]) { f = logd(x[1]); }",
    "f(x[3], a[0]) { f = tan(x[1] * 0 + 1.5707963267948966); }",
    "f(x[3], a[0]) { f = acos(x[1] * 2); }",
    "f(x[3], a[0]) { f = mod(x[1], x[2] * 0); }",
    // arrays: initialisation, element assignment by constant and computed
    // index, reads by both, out of range, unassigned elements
    "f(x[3], a[0]) { array c[4]; c = [1, -2, 3.5, 4]; c[2] = x[1]; c[x[2] * 1.5 + 2.5] = x[3]; f = c[1] + c[2] * c[3] - c[x[1] + 2.5]; }",
    "f(x[3], a[0]) { array c[3]; if x[1] > 0 then c[1] = 1; endif; c[2] = 2; f = c[1] + c[2]; }",
    "f(x[3], a[0]) { array c[3]; c[x[1] * 2 + 1] = 5; f = c[2]; }",
    "f(x[3], a[0]) { array c[3]; c = [1, 2, 3]; f = c[4]; }",
    "f(x[3], a[0]) { array c[3]; c = [1, 2, 3]; c[0] = 1; f = c[1]; }",
    "f(x[3], a[0]) { array c[3]; c[1] = 1; c[3] = 3; f = kvsphere(x, c, 1); }",
    "f(x[3], a[0]) { array c[3]; if x[2] > 0 then c = [0, 0, 0]; endif; f = kvsphere(x, c, 1) + c[3]; }",
    // loops, work, scalars assigned in one branch only
    "f(x[3], a[0]) { i = 0; s = 0; while i < 10 loop s = s + x[1] ^ i; i = i + 1; endloop; f = s; }",
    "f(x[3], a[0]) { i = 0; while i < x[1] * 3 + 5 loop if i > 2 then t = i; endif; i = i + 1; endloop; f = t; }",
    "f(x[3], a[0]) { i = 0; while i < 5 loop i = i + 1; u = i; endloop; f = u + i; }",
    // transformations that write into x before and after reads of it, and
    // into a local array passed to a solid
    "f(x[3], a[0]) { array c[3]; c = [0.1, 0.2, 0.3]; f = x[1] + kvshift3d(x, 1, 0, 0) + x[1] * kvrotate3dz(x, 0.5)"
    " - (kvtwistz(c, 0, 1, 0, 0.5) + c[2]) + kvsphere(x, c, 1); }",
    "f(x[3], a[0]) { array c[3]; c = [0.1, 0.2, 0.3]; u = c[1]; t = kvshift3d(c, 1, 1, 1); f = u - c[1] + kvsphere(x, c, 0.5); }",
    // body calls with array arguments, nested, failing inside
    "g(x[3], a[2]) { g = x[1] * a[1] - a[2]; }\n"
    "h(x[3], a[2]) { array b[2]; b = [1, 2]; b[2] = a[1] + g(x, a); h = g(x, b) + kvsphere(x, a, 1); }\n"
    "f(x[3], a[0]) { array p[2], q[3]; p[1] = x[3]; p[2] = 0.5; q = [0, 0, 0]; f = h(x, p) | g(q, p); }",
    "g(x[3], a[1]) { g = 1 / a[1]; }\nf(x[3], a[0]) { array p[1]; p[1] = x[1] - x[1]; f = g(x, p); }",
    "g(x[3], a[1]) { g = a[1]; }\nf(x[3], a[0]) { array p[1]; if x[1] > 0 then p[1] = 1; endif; f = g(x, p); }",
    "g(x[3], a[0]) { t = kvshift3d(x, 1, 1, 1); g = x[1]; }\nf(x[3], a[0]) { f = g(x, a) + x[1]; }",
    // calls that read the arrays passed by computed index and in loops,
    // pass them on, hand them to kvsphere and to a primitive that writes
    // them, fail inside, and leave values alive across them
    "g(x[3], a[3]) { i = 1; s = 0; while i <= 3 loop s = s + a[i] * x[i]; i = i + 1; endloop; g = s + kvsphere(x, a, 1); }\n"
    "h(x[3], a[3]) { array b[3]; b[1] = a[2]; b[2] = a[3]; b[3] = a[1] + 0.5; if a[1] > 0 then u = g(x, b);"
    " else u = g(x, a) - g(a, b); endif; h = u; }\n"
    "f(x[3], a[0]) { array p[3], q[3]; p[1] = x[3]; p[2] = x[1] * 2; p[3] = -x[2]; q = [0.5, 0.25, 0];"
    " f = x[1] * 2 + h(x, p) - h(q, p) * h(p, q); }",
    "g(x[3], a[2]) { array c[2]; c[a[1] * 0 + 1] = a[2]; c[2] = 1 / (a[1] - 0.5); g = c[x[1] * 0 + 1] + c[2]; }\n"
    "f(x[3], a[0]) { array p[2]; p[1] = x[1]; p[2] = x[2]; u = g(x, p); p[1] = x[3]; f = u + g(x, p) * x[1]; }",
    "g(x[0], a[0]) { i = 0; while i < 2 loop i = i + 1; endloop; g = i + 0.5; }\n"
    "f(x[3], a[0]) { k = 0; while k < x[1] + 2 loop k = k + 1; endloop; f = g(a, a) + k; }",
    "g(x[3], a[3]) { t = kvshift3d(a, 1, 0, 0); g = a[1] + x[1]; }\n"
    "h(x[3], a[3]) { h = g(x, a) + a[1] + g(a, x); }\n"
    "f(x[3], a[0]) { array p[3]; p = [0.5, 0.5, 0.5]; f = h(x, p) + p[1] + x[1]; }",
};

// Arguments for every built-in: arrays of nine elements and small scalars,
// so that the primitives compute real values, not only their rejections.
inline std::string call_of(const BuiltinEntry &entry, bool point_first) {
    std::string call = std::string(entry.name) + "(";
    for (int32_t k = 0; k < entry.arg_count; k++) {
        if (k) call += ", ";
        if (entry.arg_kinds[k] == ARG_ARRAY)
            call += k == 0 && point_first ? "x" : k % 2 ? "c" : "d";
        else
            call += k % 2 ? "x[2] + 2" : "1.5";
    }
    return call + ")";
}
