// The expression evaluator. Code is postfix and read backwards: an
// operator at word m evaluates its right operand ending at m - 1, then its
// left operand ending just below the right one's first word. All operands
// are evaluated, right to left, before the operator is applied.
#include "engine/evaluator.h"

#include <cmath>

#include "engine/body.h"
#include "engine/executor.h"
#include "engine/messages.h"
#include "engine/opcodes.h"
#include "primitives/builtins.h"

double ALPHA = 0.0;

int round_half_up(double v, int32_t *out) {
    double c = std::ceil(v);
    if (c - v > 0.5) c -= 1.0;
    // Not a number, or beyond the 32-bit range: no integer to give.
    if (!(c >= -2147483648.0 && c <= 2147483647.0)) return 0;
    *out = static_cast<int32_t>(c);
    return 1;
}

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

bool is_true(double v) { return std::fabs(v) >= EPS; }

// Slots first .. first + size - 1 lie within the body's own frame.
bool within_frame(const Body *body, int32_t first, int32_t size) {
    return first >= 0 && size >= 0 && static_cast<int64_t>(first) + size <= body->frame_size;
}

}  // namespace

const char *power(double L, double R, double *out) {
    if (std::fabs(L) < EPS) {  // the base counts as zero
        if (R > EPS) {
            *out = 0.0;
            return nullptr;
        }
        return MSG_ZERO_POWER_BASE;
    }
    if (R - std::floor(R) < EPS) {  // an integer exponent, or less than EPS above one
        double magnitude = std::fabs(R);
        double value = 1.0;
        int32_t n = 0;
        if (round_half_up(magnitude, &n)) {
            if (!spend_work(n)) return MSG_WORK_BUDGET_EXHAUSTED;
            for (int32_t i = 0; i < n; i++) value *= L;
        } else {
            // An exponent beyond the 32-bit range cannot be counted out in
            // multiplications; the library's power of the rounded exponent
            // gives the same value.
            double rounded = std::ceil(magnitude);
            if (rounded - magnitude > 0.5) rounded -= 1.0;
            value = std::pow(L, rounded);
        }
        if (R < 0) value = 1.0 / value;
        *out = value;
        return nullptr;
    }
    if (L < 0) return MSG_NEGATIVE_POWER_BASE;
    *out = std::exp(R * std::log(L));
    return nullptr;
}

namespace {

// The integer quotient of the rounded arguments, truncated toward zero.
const char *integer_quotient(double first, double second, double *out) {
    int32_t dividend = 0;
    int32_t divisor = 0;
    // A divisor that rounds to 0 or cannot be represented, or a dividend
    // that cannot, has no quotient.
    if (!round_half_up(second, &divisor) || divisor == 0 || !round_half_up(first, &dividend))
        return MSG_DIVISION_BY_ZERO;
    // In 64 bits the most negative integer divided by -1 does not overflow.
    *out = static_cast<double>(static_cast<int64_t>(dividend) / divisor);
    return nullptr;
}

}  // namespace

const char *binary(int32_t op, double L, double R, double *out) {
    switch (static_cast<Opcode>(op)) {
        case OP_AND: *out = is_true(L) && is_true(R) ? 1.0 : 0.0; return nullptr;
        case OP_OR: *out = is_true(L) || is_true(R) ? 1.0 : 0.0; return nullptr;
        case OP_LT: *out = L < R ? 1.0 : 0.0; return nullptr;
        case OP_GT: *out = L > R ? 1.0 : 0.0; return nullptr;
        case OP_LE: *out = L <= R ? 1.0 : 0.0; return nullptr;
        case OP_GE: *out = L >= R ? 1.0 : 0.0; return nullptr;
        case OP_EQ: *out = std::fabs(L - R) < EPS ? 1.0 : 0.0; return nullptr;
        case OP_NE: *out = std::fabs(L - R) >= EPS ? 1.0 : 0.0; return nullptr;
        case OP_ADD: *out = L + R; return nullptr;
        case OP_SUB: *out = L - R; return nullptr;
        case OP_MUL: *out = L * R; return nullptr;
        case OP_DIV:
            if (std::fabs(R) < EPS) return MSG_DIVISION_BY_ZERO;
            *out = L / R;
            return nullptr;
        case OP_POW: return power(L, R, out);
        case OP_INTERSECT_AT:
        case OP_INTERSECT:
            if (ALPHA < 0.0 || ALPHA > 1.0) return MSG_ALPHA_RANGE;
            *out = (L + R - std::sqrt(std::fabs(L * L + R * R - 2 * ALPHA * L * R))) / (1 + ALPHA);
            return nullptr;
        case OP_UNION:
            if (ALPHA < 0.0 || ALPHA > 1.0) return MSG_ALPHA_RANGE;
            *out = (L + R + std::sqrt(std::fabs(L * L + R * R - 2 * ALPHA * L * R))) / (1 + ALPHA);
            return nullptr;
        case OP_DIFFERENCE:
            if (ALPHA < 0.0 || ALPHA > 1.0) return MSG_ALPHA_RANGE;
            *out = (L - R - std::sqrt(std::fabs(L * L + R * R + 2 * ALPHA * L * R))) / (1 + ALPHA);
            return nullptr;
        default: return MSG_BAD_CODE;  // not a binary operator
    }
}

namespace {

// The unary operators 29 to 32.
double unary(int32_t op, double V) {
    if (op == OP_NOT) return is_true(V) ? 0.0 : 1.0;
    if (op == OP_PLUS) return V;
    return -V;  // OP_NEGATE, OP_COMPLEMENT
}

}  // namespace

const char *mathematical(int32_t op, const double *args, double *out) {
    const double V = args[0];
    switch (static_cast<Opcode>(op)) {
        case OP_SQRT:
            if (V < 0) return MSG_NEGATIVE_SQRT;
            *out = std::sqrt(V);
            return nullptr;
        case OP_EXP: *out = std::exp(V); return nullptr;
        case OP_LOG:
            if (V <= 0) return MSG_NEGATIVE_LOG;
            *out = std::log(V);
            return nullptr;
        case OP_LOGD:
            if (V <= 0) return MSG_NEGATIVE_LOG;
            *out = std::log10(V);
            return nullptr;
        case OP_SIN: *out = std::sin(V); return nullptr;
        case OP_COS: *out = std::cos(V); return nullptr;
        case OP_TAN:
            if (std::fabs(std::cos(V)) < EPS) return MSG_TAN_UNDEFINED;
            *out = std::tan(V);
            return nullptr;
        case OP_ASIN:
            if (std::fabs(V) > 1) return MSG_ARGUMENT_RANGE;
            *out = std::asin(V);
            return nullptr;
        case OP_ACOS:
            if (std::fabs(V) > 1) return MSG_ARGUMENT_RANGE;
            *out = std::acos(V);
            return nullptr;
        case OP_ATAN: *out = std::atan(V); return nullptr;
        case OP_ABS: *out = std::fabs(V); return nullptr;
        case OP_SINH: *out = std::sinh(V); return nullptr;
        case OP_COSH: *out = std::cosh(V); return nullptr;
        case OP_TANH: *out = std::tanh(V); return nullptr;
        case OP_SIGN: *out = V < 0 ? -1.0 : 1.0; return nullptr;
        case OP_MOD: return integer_quotient(args[1], args[0], out);
        case OP_MAX: *out = args[1] > args[0] ? args[1] : args[0]; return nullptr;
        case OP_MIN: *out = args[1] < args[0] ? args[1] : args[0]; return nullptr;
        case OP_ATAN2: *out = std::atan2(args[1], args[0]); return nullptr;
        default: return MSG_BAD_CODE;  // not a mathematical built-in
    }
}

namespace {

// A built-in call at word m: arguments, call-site number, opcode. Kept out
// of evaluate so that the argument buffer costs stack only for calls, not
// for every level of a deep operator chain.
[[gnu::noinline]] int eval_builtin(const Body *body, EvalError *error, int32_t *position, double *frame,
                                   int32_t *unassigned, double *out, int32_t m, int32_t op) {
    const BuiltinEntry &entry = BuiltinTable[op - FIRST_BUILTIN_OPCODE];
    if (m < 1) return report_error(error, body, MSG_BAD_CODE, m);
    const int32_t call_site = body->code.items[m - 1];
    double args[MAX_BUILTIN_ARGS];
    int32_t p = m - 1;
    for (int32_t k = 0; k < entry.arg_count; k++) {
        p -= 1;
        if (!evaluate(body, error, &p, frame, unassigned, &args[k])) return 0;
    }
    *position = p;
    if (op < FIRST_PRIMITIVE_OPCODE) {
        const char *message = mathematical(op, args, out);
        return message ? report_error(error, body, message, m) : 1;
    }
    current_call_site = call_site;
    if (entry.arg_check && !entry.arg_check(args, &body->strings, error, body, m)) return 0;
    if (!entry.handler) return report_error(error, body, MSG_NOT_IMPLEMENTED, m);
    *out = entry.handler(args, &body->strings);
    return 1;
}

// OP_ELEMENT at m: index expression, size, base, mark, 9.
int eval_element(const Body *body, EvalError *error, int32_t *position, double *frame, int32_t *unassigned,
                 double *out, int32_t m) {
    if (m < 4) return report_error(error, body, MSG_BAD_CODE, m);
    const int32_t *code = body->code.items;
    const int32_t base = code[m - 2];
    const int32_t size = code[m - 3];
    if (!within_frame(body, base, size)) return report_error(error, body, MSG_BAD_CODE, m);
    int32_t p = m - 4;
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

// OP_ARRAY_REF at m: size, base, 10. The value is m itself.
int eval_array_ref(const Body *body, EvalError *error, int32_t *position, const int32_t *unassigned, double *out,
                   int32_t m) {
    if (m < 2) return report_error(error, body, MSG_BAD_CODE, m);
    const int32_t base = body->code.items[m - 1];
    const int32_t size = body->code.items[m - 2];
    if (!within_frame(body, base, size)) return report_error(error, body, MSG_BAD_CODE, m);
    *position = m - 2;
    for (int32_t i = 0; i < size; i++)
        if (unassigned[base + i]) return report_error(error, body, MSG_ARRAY_ITEMS_UNASSIGNED, m - 2);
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

// OP_CALL_BODY at m: abase, xbase, n, 11. The callee's frame is the tail of
// this body's frame, from slot frame_size on.
int eval_call(const Body *body, EvalError *error, int32_t *position, double *frame, int32_t *unassigned,
              double *out, int32_t m) {
    if (m < 3) return report_error(error, body, MSG_BAD_CODE, m);
    const int32_t *code = body->code.items;
    const Body *callee = find_callee(&body->callees, code[m - 1]);
    const int32_t xbase = code[m - 2];
    const int32_t abase = code[m - 3];
    if (!callee || !within_frame(body, xbase, callee->x_size) || !within_frame(body, abase, callee->a_size) ||
        static_cast<int64_t>(callee->frame_size) + callee->call_reserve > body->call_reserve)
        return report_error(error, body, MSG_BAD_CODE, m);
    *position = m - 3;
    const int32_t F = body->frame_size;
    if (!pass_array(body, error, frame, unassigned, xbase, F, callee->x_size, m - 2)) return 0;
    if (!pass_array(body, error, frame, unassigned, abase, F + callee->x_size, callee->a_size, m - 3)) return 0;
    const IntVector *saved_code = current_code;
    double *saved_frame = current_frame;
    const int ok = run_body(callee, frame + F, unassigned + F, out, error);
    current_code = saved_code;
    current_frame = saved_frame;
    return ok;
}

}  // namespace

int evaluate(const Body *body, EvalError *error, int32_t *position, double *frame, int32_t *unassigned,
             double *out) {
    const int32_t m = *position;
    if (m < 0 || m >= body->code.count) return report_error(error, body, MSG_BAD_CODE, m);
    const int32_t op = body->code.items[m];

    if (op < 0) {  // OP_VAR: a local scalar
        const int32_t slot = body->x_size + body->a_size + (-(op + 1));
        if (!within_frame(body, slot, 1)) return report_error(error, body, MSG_BAD_CODE, m);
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
                case OP_INT_LITERAL:
                    if (m < 1) return report_error(error, body, MSG_BAD_CODE, m);
                    *position = m - 1;
                    *out = static_cast<double>(body->code.items[m - 1]);
                    return 1;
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
