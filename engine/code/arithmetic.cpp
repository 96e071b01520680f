// The operators and the mathematical built-ins on values, with their
// run-time errors: the one definition of each that the reference evaluator
// and the fast executor both call, or inline from arithmetic.h.
#include "engine/code/arithmetic.h"

#include "engine/code/globals.h"
#include "engine/code/opcodes.h"

const char *power(double L, double R, double *out) {
    if (is_zero(L)) {  // the base counts as zero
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

double truth(bool b) { return b ? 1.0 : 0.0; }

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
    if (!is_binary_operator(op)) return MSG_BAD_CODE;
    switch (static_cast<BinaryIndex>(op - FIRST_BINARY_OPCODE)) {
        case BINARY_OP_AND: *out = truth(is_true(L) && is_true(R)); return nullptr;
        case BINARY_OP_OR: *out = truth(is_true(L) || is_true(R)); return nullptr;
        case BINARY_OP_LT: *out = truth(L < R); return nullptr;
        case BINARY_OP_GT: *out = truth(L > R); return nullptr;
        case BINARY_OP_LE: *out = truth(L <= R); return nullptr;
        case BINARY_OP_GE: *out = truth(L >= R); return nullptr;
        case BINARY_OP_EQ: *out = truth(approx_equal(L, R)); return nullptr;
        case BINARY_OP_NE: *out = truth(approx_unequal(L, R)); return nullptr;
        case BINARY_OP_ADD: *out = L + R; return nullptr;
        case BINARY_OP_SUB: *out = L - R; return nullptr;
        case BINARY_OP_MUL: *out = L * R; return nullptr;
        case BINARY_OP_DIV: return checked_divide(L, R, out);
        case BINARY_OP_POW: return power(L, R, out);
        case BINARY_OP_INTERSECT_AT:
        case BINARY_OP_INTERSECT: *out = r_intersection(L, R); return nullptr;
        case BINARY_OP_UNION: *out = r_union(L, R); return nullptr;
        case BINARY_OP_DIFFERENCE: *out = r_difference(L, R); return nullptr;
    }
    return MSG_BAD_CODE;
}

double unary(int32_t op, double V) {
    switch (static_cast<UnaryIndex>(op - FIRST_UNARY_OPCODE)) {
        case UNARY_OP_NOT: return logical_not(V);
        case UNARY_OP_PLUS: return V;
        case UNARY_OP_NEGATE:
        case UNARY_OP_COMPLEMENT: return -V;
    }
    return V;
}

const char *mathematical(int32_t op, const double *args, double *out) {
    const int32_t index = op - FIRST_BUILTIN_OPCODE;
    if (index < 0 || index >= MATH_BUILTIN_COUNT) return MSG_BAD_CODE;  // not a mathematical built-in
    const double V = args[0];
    switch (static_cast<MathIndex>(index)) {
        case MATH_SQRT: return checked_sqrt(V, out);
        case MATH_EXP: *out = std::exp(V); return nullptr;
        case MATH_LOG:
            if (V <= 0) return MSG_NEGATIVE_LOG;
            *out = std::log(V);
            return nullptr;
        case MATH_LOGD:
            if (V <= 0) return MSG_NEGATIVE_LOG;
            *out = std::log10(V);
            return nullptr;
        case MATH_SIN: *out = std::sin(V); return nullptr;
        case MATH_COS: *out = std::cos(V); return nullptr;
        case MATH_TAN:
            if (is_zero(std::cos(V))) return MSG_TAN_UNDEFINED;
            *out = std::tan(V);
            return nullptr;
        case MATH_ASIN:
            if (std::fabs(V) > 1) return MSG_ARGUMENT_RANGE;
            *out = std::asin(V);
            return nullptr;
        case MATH_ACOS:
            if (std::fabs(V) > 1) return MSG_ARGUMENT_RANGE;
            *out = std::acos(V);
            return nullptr;
        case MATH_ATAN: *out = std::atan(V); return nullptr;
        case MATH_ABS: *out = std::fabs(V); return nullptr;
        case MATH_SINH: *out = std::sinh(V); return nullptr;
        case MATH_COSH: *out = std::cosh(V); return nullptr;
        case MATH_TANH: *out = std::tanh(V); return nullptr;
        case MATH_SIGN: *out = V < 0 ? -1.0 : 1.0; return nullptr;
        case MATH_MOD: return integer_quotient(args[1], args[0], out);
        case MATH_MAX: *out = args[1] > args[0] ? args[1] : args[0]; return nullptr;
        case MATH_MIN: *out = args[1] < args[0] ? args[1] : args[0]; return nullptr;
        case MATH_ATAN2: *out = std::atan2(args[1], args[0]); return nullptr;
    }
    return MSG_BAD_CODE;
}
