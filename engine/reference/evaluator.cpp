// The expression evaluator. Code is postfix and read backwards: an
// operator at word m evaluates its right operand ending at m - 1, then its
// left operand ending just below the right one's first word. All operands
// are evaluated, right to left, before the operator is applied.
#include "engine/reference/evaluator.h"

#include "engine/code/body.h"
#include "engine/code/calling.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "engine/reference/executor.h"
#include "primitives/builtins.h"

int report_error(EvalError *error, const Body *body, const char *message, int32_t word) {
    error->message = message;
    if (word >= 0 && 2 * static_cast<int64_t>(word) + 1 < body->positions.count) {
        error->line = body->positions.items[2 * word];
        error->column = body->positions.items[2 * word + 1];
    } else {
        error->line = 0;
        error->column = 0;
    }
    return 0;
}

namespace {

// A built-in call at word m: arguments, call-site number, opcode. Kept out
// of evaluate so that the argument buffer costs stack only for calls, not
// for every level of a deep operator chain.
[[gnu::noinline]] int eval_builtin(const Body *body, EvalError *error, int32_t *position, double *frame,
                                   int32_t *unassigned, double *out, int32_t m, int32_t op) {
    const BuiltinEntry &entry = BuiltinTable[op - FIRST_BUILTIN_OPCODE];
    BuiltinCallWords w;
    if (!read_builtin_call(body, m, &w)) return report_error(error, body, MSG_BAD_CODE, m);
    double args[MAX_BUILTIN_ARGS];
    int32_t p = w.last_argument + 1;
    for (int32_t k = 0; k < entry.arg_count; k++) {
        p -= 1;
        if (!evaluate(body, error, &p, frame, unassigned, &args[k])) return 0;
    }
    *position = p;
    if (op < FIRST_PRIMITIVE_OPCODE) {
        const char *message = mathematical(op, args, out);
        return message ? report_error(error, body, message, m) : 1;
    }
    current_call_site = w.call_site;
    const PrimitiveHandler handler = BuiltinHandlers[op - FIRST_BUILTIN_OPCODE];
    if (!handler) return report_error(error, body, MSG_NOT_IMPLEMENTED, m);
    *out = handler(args, &body->strings);
    return 1;
}

// OP_ELEMENT at m: element round(index) of the array at base.
int eval_element(const Body *body, EvalError *error, int32_t *position, double *frame, int32_t *unassigned, double *out,
                 int32_t m) {
    ElementWords w;
    if (!read_element(body, m, &w)) return report_error(error, body, MSG_BAD_CODE, m);
    const int32_t base = w.base, size = w.size;
    if (!within_frame(body, base, size)) return report_error(error, body, MSG_BAD_CODE, m);
    int32_t p = w.index;
    double index = 0.0;
    if (!evaluate(body, error, &p, frame, unassigned, &index)) return 0;
    *position = p;
    int32_t k = 0;
    if (!round_half_up(index, &k) || k < 1 || k > size) return report_error(error, body, MSG_INDEX_OUT_OF_RANGE, p);
    const int32_t slot = base + k - 1;
    if (unassigned[slot]) return report_error(error, body, MSG_UNASSIGNED_IDENTIFIER, m);
    *out = frame[slot];
    return 1;
}

// OP_ARRAY_REF at m: a whole array, whose value is m itself. Unassigned
// elements are reported at its first word, the size.
int eval_array_ref(const Body *body, EvalError *error, int32_t *position, const int32_t *unassigned, double *out,
                   int32_t m) {
    ArrayRefWords w;
    if (!read_array_ref(&body->code, m, &w)) return report_error(error, body, MSG_BAD_CODE, m);
    const int32_t base = w.base, size = w.size;
    if (!within_frame(body, base, size)) return report_error(error, body, MSG_BAD_CODE, m);
    *position = w.first;
    for (int32_t i = 0; i < size; i++)
        if (unassigned[base + i]) return report_error(error, body, MSG_ARRAY_ITEMS_UNASSIGNED, w.first);
    *out = static_cast<double>(m);
    return 1;
}

// Copies count values from the caller's slots at `from` into the callee's
// frame; an unassigned element is reported at word `word`.
int pass_array(const Body *body, EvalError *error, double *frame, int32_t *unassigned, int32_t from, int32_t to,
               int32_t count, int32_t word) {
    for (int32_t j = 0; j < count; j++) {
        if (unassigned[from + j]) return report_error(error, body, MSG_ARRAY_ITEMS_UNASSIGNED, word);
        frame[to + j] = frame[from + j];
        unassigned[to + j] = 0;
    }
    return 1;
}

// OP_CALL_BODY at m: callee n with x from xbase and a from abase. The
// callee's frame is the tail of this body's frame, from slot frame_size on;
// unassigned elements of x and a are reported at their words.
int eval_call(const Body *body, EvalError *error, int32_t *position, double *frame, int32_t *unassigned, double *out,
              int32_t m) {
    BodyCall call;
    if (!read_body_call(body, m, &call)) return report_error(error, body, MSG_BAD_CODE, m);
    const Body *callee = call.callee;
    *position = call.first;
    const int32_t F = body->frame_size;
    if (!pass_array(body, error, frame, unassigned, call.xbase, F, callee->x_size, call.xbase_word)) return 0;
    if (!pass_array(body, error, frame, unassigned, call.abase, F + callee->x_size, callee->a_size, call.abase_word))
        return 0;
    const CallerFrame caller;
    return run_body(callee, frame + F, unassigned + F, out, error);
}

}  // namespace

int evaluate(const Body *body, EvalError *error, int32_t *position, double *frame, int32_t *unassigned, double *out) {
    const int32_t m = *position;
    if (m < 0 || m >= body->code.count) return report_error(error, body, MSG_BAD_CODE, m);
    const int32_t op = body->code.items[m];

    if (op < 0) {  // OP_VAR: a local scalar
        const int32_t slot = local_slot(body, -(op + 1), 0);
        if (slot < 0) return report_error(error, body, MSG_BAD_CODE, m);
        if (unassigned[slot]) return report_error(error, body, MSG_NOT_INITIALIZED, m);
        *out = frame[slot];
        return 1;
    }
    if (op >= FIRST_CONSTANT_OPCODE) {  // OP_CONST
        const int32_t k = op - FIRST_CONSTANT_OPCODE;
        if (k >= body->constants.count) return report_error(error, body, MSG_BAD_CODE, m);
        *out = body->constants.items[k];
        return 1;
    }
    if (op >= FIRST_BUILTIN_OPCODE) return eval_builtin(body, error, position, frame, unassigned, out, m, op);

    switch (OPCODE_INFO[op].kind) {
        case OPK_BINARY: {
            double R = 0.0;
            double L = 0.0;
            int32_t p = m - 1;
            if (!evaluate(body, error, &p, frame, unassigned, &R)) return 0;
            p -= 1;
            if (!evaluate(body, error, &p, frame, unassigned, &L)) return 0;
            *position = p;
            const char *message = binary(op, L, R, out);
            return message ? report_error(error, body, message, m) : 1;
        }
        case OPK_UNARY: {
            double V = 0.0;
            int32_t p = m - 1;
            if (!evaluate(body, error, &p, frame, unassigned, &V)) return 0;
            *position = p;
            *out = unary(op, V);
            return 1;
        }
        case OPK_OPERAND:
            switch (static_cast<Opcode>(op)) {
                case OP_INT_LITERAL: {
                    IntLiteralWords w;
                    if (!read_int_literal(body, m, &w)) return report_error(error, body, MSG_BAD_CODE, m);
                    *position = w.first;
                    *out = static_cast<double>(w.value);
                    return 1;
                }
                case OP_ELEMENT: return eval_element(body, error, position, frame, unassigned, out, m);
                case OP_ARRAY_REF: return eval_array_ref(body, error, position, unassigned, out, m);
                case OP_CALL_BODY: return eval_call(body, error, position, frame, unassigned, out, m);
                default: break;
            }
            break;
        case OPK_STATEMENT: break;  // no value: the code is malformed
    }
    return report_error(error, body, MSG_BAD_CODE, m);
}
