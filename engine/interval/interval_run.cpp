// The statement executor and the expression evaluator on intervals: the
// same walk of the code words as executor.cpp and evaluator.cpp, with the
// same checks of malformed code (which fail every point, as they do at a
// point), the same run-time errors, and interval forms in place of the
// arithmetic. Where a point run would take a way that depends on the
// point (a condition not decided on the whole box, an element index that
// is not one integer) the run gives up.
#include "engine/interval/interval_run.h"

#include "engine/code/body.h"
#include "engine/code/calling.h"
#include "engine/code/opcodes.h"
#include "primitives/builtins.h"

namespace {

// An operation's failures as the run's outcome.
RunOutcome settle(IntervalRun *run, Failing failing) {
    if (failing == FAILS_ALL) return RUN_FAILS;
    if (failing == FAILS_SOME) run->some_fail = true;
    return RUN_OK;
}

// The element an index selects, 1 .. size: RUN_OK with *k when every
// number of the index rounds to the same k in range (numbers that do not,
// and NaN, fail), RUN_FAILS when none is in range, RUN_GIVES_UP when the
// numbers select different elements.
RunOutcome element_index(IntervalRun *run, const Interval &index, int32_t size, int32_t *k) {
    int64_t lo = 0, hi = 0;
    bool fails = false;
    if (!interval_rounded(index, &lo, &hi, &fails)) return RUN_FAILS;
    if (lo != hi) return RUN_GIVES_UP;
    if (lo < 1 || lo > size) return RUN_FAILS;
    if (fails) run->some_fail = true;
    *k = static_cast<int32_t>(lo);
    return RUN_OK;
}

RunOutcome evaluate_interval(IntervalRun *run, const Body *body, int32_t *position, Interval *frame,
                             int32_t *unassigned, Interval *out);

// An array argument resolved as array_arg and resolve_array_arg resolve
// it, in the running body's frame; 0 when its position is not one number.
int resolve_array(const Body *body, Interval *frame, const Interval &position, IntervalArray *array) {
    *array = IntervalArray{nullptr, 0};
    if (!interval_is_single(position)) return 0;
    const double p = position.lo;
    if (!(p >= 0.0 && p < 2147483647.0)) return 1;
    const int32_t at = static_cast<int32_t>(p);
    ArrayRefWords w;
    if (!array_ref_in(&body->code, at, &w)) return 1;
    if (w.size >= 1) *array = IntervalArray{frame + w.base, w.size};
    return 1;
}

// The most arguments a mathematical function takes, from its rows.
constexpr int32_t max_math_arguments() {
    int32_t most = 0;
#define KV_MATH_ARGUMENTS(id, name, kinds, ...) \
    most = most > int32_t{sizeof kinds} - 1 ? most : int32_t{sizeof kinds} - 1;
#define KV_PRIMITIVE_ARGUMENTS(...)
    KV_BUILTINS(KV_MATH_ARGUMENTS, KV_PRIMITIVE_ARGUMENTS)
#undef KV_MATH_ARGUMENTS
#undef KV_PRIMITIVE_ARGUMENTS
    return most;
}
constexpr int32_t MAX_MATH_ARGS = max_math_arguments();

// The arguments of the built-in call w, the last one first, into args.
RunOutcome builtin_arguments(IntervalRun *run, const Body *body, int32_t *position, Interval *frame,
                             int32_t *unassigned, const BuiltinCallWords &w, int32_t count, Interval *args) {
    int32_t p = w.last_argument + 1;
    for (int32_t k = 0; k < count; k++) {
        p -= 1;
        const RunOutcome outcome = evaluate_interval(run, body, &p, frame, unassigned, &args[k]);
        if (outcome != RUN_OK) return outcome;
    }
    *position = p;
    return RUN_OK;
}

// The primitive's form, once its arguments are known: its array arguments
// resolved here, so that their buffer is off the stack of the recursion.
[[gnu::noinline]] RunOutcome primitive_form(const Body *body, Interval *frame, int32_t index, const Interval *args,
                                            Interval *out) {
    const BuiltinEntry &entry = BuiltinTable[index];
    IntervalArray arrays[MAX_BUILTIN_ARGS];
    for (int32_t k = 0; k < entry.arg_count; k++) {
        arrays[k] = IntervalArray{nullptr, 0};
        if (entry.arg_kinds[entry.arg_count - 1 - k] == ARG_ARRAY && !resolve_array(body, frame, args[k], &arrays[k]))
            return RUN_GIVES_UP;
    }
    *out = interval_primitive(index, IntervalCall{args, arrays});
    return RUN_OK;
}

// A built-in call at word m: arguments, call-site number, opcode. The
// mathematical functions and the primitives keep their argument buffers
// in functions of their own, out of evaluate_interval, so that a deep
// chain of calls costs only the buffer it needs per level.
[[gnu::noinline]] RunOutcome math_interval(IntervalRun *run, const Body *body, int32_t *position, Interval *frame,
                                           int32_t *unassigned, Interval *out, int32_t m, int32_t op) {
    const BuiltinEntry &entry = BuiltinTable[op - FIRST_BUILTIN_OPCODE];
    BuiltinCallWords w;
    if (!read_builtin_call(body, m, &w) || entry.arg_count > MAX_MATH_ARGS) return RUN_FAILS;
    Interval args[MAX_MATH_ARGS];
    const RunOutcome outcome = builtin_arguments(run, body, position, frame, unassigned, w, entry.arg_count, args);
    if (outcome != RUN_OK) return outcome;
    return settle(run, interval_mathematical(op, args, out));
}

[[gnu::noinline]] RunOutcome primitive_interval(IntervalRun *run, const Body *body, int32_t *position, Interval *frame,
                                                int32_t *unassigned, Interval *out, int32_t m, int32_t op) {
    const int32_t index = op - FIRST_BUILTIN_OPCODE;
    const BuiltinEntry &entry = BuiltinTable[index];
    BuiltinCallWords w;
    if (!read_builtin_call(body, m, &w)) return RUN_FAILS;
    Interval args[MAX_BUILTIN_ARGS];
    const RunOutcome outcome = builtin_arguments(run, body, position, frame, unassigned, w, entry.arg_count, args);
    if (outcome != RUN_OK) return outcome;
    if (!BuiltinHandlers[index]) return RUN_FAILS;
    return primitive_form(body, frame, index, args, out);
}

// OP_ELEMENT at m: element round(index) of the array at base.
RunOutcome element_interval(IntervalRun *run, const Body *body, int32_t *position, Interval *frame, int32_t *unassigned,
                            Interval *out, int32_t m) {
    ElementWords w;
    if (!read_element(body, m, &w)) return RUN_FAILS;
    const int32_t base = w.base, size = w.size;
    if (!within_frame(body, base, size)) return RUN_FAILS;
    int32_t p = w.index;
    Interval index;
    RunOutcome outcome = evaluate_interval(run, body, &p, frame, unassigned, &index);
    if (outcome != RUN_OK) return outcome;
    *position = p;
    int32_t k = 0;
    outcome = element_index(run, index, size, &k);
    if (outcome != RUN_OK) return outcome;
    const int32_t slot = base + k - 1;
    if (unassigned[slot]) return RUN_FAILS;
    *out = frame[slot];
    return RUN_OK;
}

// OP_ARRAY_REF at m: a whole array, whose value is m itself.
RunOutcome array_ref_interval(const Body *body, int32_t *position, const int32_t *unassigned, Interval *out,
                              int32_t m) {
    ArrayRefWords w;
    if (!read_array_ref(&body->code, m, &w)) return RUN_FAILS;
    const int32_t base = w.base, size = w.size;
    if (!within_frame(body, base, size)) return RUN_FAILS;
    *position = w.first;
    for (int32_t i = 0; i < size; i++)
        if (unassigned[base + i]) return RUN_FAILS;
    *out = interval_of(static_cast<double>(m));
    return RUN_OK;
}

// Copies count values from the caller's slots at `from` into the callee's.
RunOutcome pass_array(Interval *frame, int32_t *unassigned, int32_t from, int32_t to, int32_t count) {
    for (int32_t j = 0; j < count; j++) {
        if (unassigned[from + j]) return RUN_FAILS;
        frame[to + j] = frame[from + j];
        unassigned[to + j] = 0;
    }
    return RUN_OK;
}

// OP_CALL_BODY at m, on the tail of the frame.
RunOutcome call_interval(IntervalRun *run, const Body *body, int32_t *position, Interval *frame, int32_t *unassigned,
                         Interval *out, int32_t m) {
    BodyCall call;
    if (!read_body_call(body, m, &call)) return RUN_FAILS;
    const Body *callee = call.callee;
    const int32_t xbase = call.xbase, abase = call.abase;
    *position = call.first;
    if (--run->work < 0) return RUN_GIVES_UP;
    const int32_t F = body->frame_size;
    if (pass_array(frame, unassigned, xbase, F, callee->x_size) != RUN_OK) return RUN_FAILS;
    if (pass_array(frame, unassigned, abase, F + callee->x_size, callee->a_size) != RUN_OK) return RUN_FAILS;
    return interval_run_body(run, callee, frame + F, unassigned + F, out);
}

RunOutcome evaluate_interval(IntervalRun *run, const Body *body, int32_t *position, Interval *frame,
                             int32_t *unassigned, Interval *out) {
    const int32_t m = *position;
    if (m < 0 || m >= body->code.count) return RUN_FAILS;
    const int32_t op = body->code.items[m];

    if (op < 0) {  // OP_VAR: a local scalar
        const int32_t slot = local_slot(body, -(op + 1), 0);
        if (slot < 0 || unassigned[slot]) return RUN_FAILS;
        *out = frame[slot];
        return RUN_OK;
    }
    if (op >= FIRST_CONSTANT_OPCODE) {  // OP_CONST
        const int32_t k = op - FIRST_CONSTANT_OPCODE;
        if (k >= body->constants.count) return RUN_FAILS;
        *out = interval_of(body->constants.items[k]);
        return RUN_OK;
    }
    if (op >= FIRST_PRIMITIVE_OPCODE) return primitive_interval(run, body, position, frame, unassigned, out, m, op);
    if (op >= FIRST_BUILTIN_OPCODE) return math_interval(run, body, position, frame, unassigned, out, m, op);

    switch (OPCODE_INFO[op].kind) {
        case OPK_BINARY: {
            Interval R, L;
            int32_t p = m - 1;
            RunOutcome outcome = evaluate_interval(run, body, &p, frame, unassigned, &R);
            if (outcome != RUN_OK) return outcome;
            p -= 1;
            outcome = evaluate_interval(run, body, &p, frame, unassigned, &L);
            if (outcome != RUN_OK) return outcome;
            *position = p;
            return settle(run, interval_binary(op, L, R, out));
        }
        case OPK_UNARY: {
            Interval V;
            int32_t p = m - 1;
            const RunOutcome outcome = evaluate_interval(run, body, &p, frame, unassigned, &V);
            if (outcome != RUN_OK) return outcome;
            *position = p;
            *out = interval_unary(op, V);
            return RUN_OK;
        }
        case OPK_OPERAND:
            switch (static_cast<Opcode>(op)) {
                case OP_INT_LITERAL: {
                    IntLiteralWords w;
                    if (!read_int_literal(body, m, &w)) return RUN_FAILS;
                    *position = w.first;
                    *out = interval_of(static_cast<double>(w.value));
                    return RUN_OK;
                }
                case OP_ELEMENT: return element_interval(run, body, position, frame, unassigned, out, m);
                case OP_ARRAY_REF: return array_ref_interval(body, position, unassigned, out, m);
                case OP_CALL_BODY: return call_interval(run, body, position, frame, unassigned, out, m);
                default: break;
            }
            break;
        case OPK_STATEMENT: break;  // no value: the code is malformed
    }
    return RUN_FAILS;
}

// OP_ARRAY_INIT: the local array at off gets constants k .. k + n - 1.
RunOutcome array_init_interval(const Body *body, Interval *frame, int32_t *unassigned, const StatementWords &w) {
    const int32_t n = w.count, off = w.off, k = w.first;
    if (n < 1 || k < 0 || static_cast<int64_t>(k) + n > body->constants.count || local_slot(body, off, 0) < 0 ||
        local_slot(body, off, n - 1) < 0)
        return RUN_FAILS;
    const int32_t first = local_slot(body, off, 0);
    for (int32_t i = 0; i < n; i++) {
        frame[first + i] = interval_of(body->constants.items[k + i]);
        unassigned[first + i] = 0;
    }
    return RUN_OK;
}

// OP_ASSIGN_ELEMENT: element round(index) of the array at off gets the value.
RunOutcome assign_element_interval(IntervalRun *run, const Body *body, Interval *frame, int32_t *unassigned,
                                   const StatementWords &w) {
    Interval index;
    int32_t p = w.expression;
    RunOutcome outcome = evaluate_interval(run, body, &p, frame, unassigned, &index);
    if (outcome != RUN_OK) return outcome;
    int32_t k = 0;
    outcome = element_index(run, index, w.size, &k);
    if (outcome != RUN_OK) return outcome;
    const int32_t slot = local_slot(body, w.off, k - 1);
    if (slot < 0 || !w.value_known) return RUN_FAILS;
    Interval value;
    p = w.value;
    outcome = evaluate_interval(run, body, &p, frame, unassigned, &value);
    if (outcome != RUN_OK) return outcome;
    frame[slot] = value;
    unassigned[slot] = 0;
    return RUN_OK;
}

}  // namespace

RunOutcome interval_run_body(IntervalRun *run, const Body *body, Interval *frame, int32_t *unassigned,
                             Interval *result) {
    reset_unassigned(body, unassigned);

    int32_t c = 0;
    while (c >= 0 && c < body->code.count) {
        const int32_t s = c;
        // A statement cut short by the end of the code is bad code.
        if (!statement_at(body, s)) return RUN_FAILS;
        const StatementWords w = read_statement(body, s);
        Interval value;
        int32_t p = w.expression;
        RunOutcome outcome = RUN_OK;
        switch (w.op) {
            case OP_ARRAY_INIT:
                outcome = array_init_interval(body, frame, unassigned, w);
                if (outcome != RUN_OK) return outcome;
                break;
            case OP_ASSIGN: {
                const int32_t slot = local_slot(body, w.off, 0);
                if (slot < 0) return RUN_FAILS;
                outcome = evaluate_interval(run, body, &p, frame, unassigned, &value);
                if (outcome != RUN_OK) return outcome;
                frame[slot] = value;
                unassigned[slot] = 0;
                break;
            }
            case OP_ASSIGN_ELEMENT:
                outcome = assign_element_interval(run, body, frame, unassigned, w);
                if (outcome != RUN_OK) return outcome;
                break;
            case OP_JUMP: c = w.target; continue;
            case OP_IF:
            case OP_IF_ELSE:
            case OP_WHILE:
                outcome = evaluate_interval(run, body, &p, frame, unassigned, &value);
                if (outcome != RUN_OK) return outcome;
                switch (interval_truth(value)) {
                    case TRUTH_FALSE: c = w.target; continue;
                    case TRUTH_TRUE:
                        if (w.op == OP_WHILE && --run->work < 0) return RUN_GIVES_UP;
                        break;
                    case TRUTH_EITHER: return RUN_GIVES_UP;
                }
                break;
            case OP_RETURN: return evaluate_interval(run, body, &p, frame, unassigned, result);
            default:  // not a statement opcode
                return RUN_FAILS;
        }
        c = w.next;
    }
    return RUN_FAILS;
}
