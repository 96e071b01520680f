// The runner of the fast executor: one tight loop over a body's operations
// (fast_ops.h), dispatched through a table of labels, one indirect jump per
// operation. Its arithmetic is the evaluator's (arithmetic.h), so that
// every value has the same bits.
#include "engine/code/arithmetic.h"
#include "engine/code/messages.h"
#include "engine/fast/fast_ops.h"
#include "engine/reference/evaluator.h"
#include "engine/reference/executor.h"
#include "primitives/resolved.h"

namespace {

const void *const *published_labels = nullptr;

// A body call: the called body's run, with the caller's code and frame
// restored after it whatever its outcome. Out of the runner's loop, so that
// the loop keeps fewer registers across its operations.
[[gnu::noinline]] int run_callee(const FastOp *o, EvalError *error) {
    const CallerFrame caller;
    return fast_run_program(o->callee, o->dst, error);
}

}  // namespace

const void *const *fast_run_labels() {
    if (!published_labels) fast_run_program(nullptr, nullptr, nullptr);
    return published_labels;
}

int fast_run_program(const FastProgram *program, double *result, EvalError *error) {
    static const void *const labels[FAST_OPCODE_COUNT] = {
#define KV_FAST_OP_LABEL(id, ...) &&L_##id,
        KV_FAST_OPS(KV_FAST_OP_LABEL)
#undef KV_FAST_OP_LABEL
    };
    if (!program) {  // publishes the table for linking
        published_labels = labels;
        return 0;
    }
    const Body *body = program->body;
    current_code = &body->code;
    current_frame = program->frame;
    const FastOp *o = program->first;
    const char *message = nullptr;

#define DISPATCH() goto * o->label
#define NEXT()      \
    do {            \
        ++o;        \
        DISPATCH(); \
    } while (0)
#define FAIL(text)        \
    do {                  \
        message = (text); \
        goto failed;      \
    } while (0)

    DISPATCH();

L_FOP_JUMP:
    o = o->target;
    DISPATCH();
L_FOP_BRANCH:
    if (!is_true(*o->a)) {
        o = o->target;
        DISPATCH();
    }
    goto passed;
L_FOP_BRANCH_LT:
    if (!(*o->a < *o->b)) {
        o = o->target;
        DISPATCH();
    }
    goto passed;
L_FOP_BRANCH_GT:
    if (!(*o->a > *o->b)) {
        o = o->target;
        DISPATCH();
    }
    goto passed;
L_FOP_BRANCH_LE:
    if (!(*o->a <= *o->b)) {
        o = o->target;
        DISPATCH();
    }
    goto passed;
L_FOP_BRANCH_GE:
    if (!(*o->a >= *o->b)) {
        o = o->target;
        DISPATCH();
    }
    goto passed;
L_FOP_BRANCH_EQ:
    if (!approx_equal(*o->a, *o->b)) {
        o = o->target;
        DISPATCH();
    }
    goto passed;
L_FOP_BRANCH_NE:
    if (!approx_unequal(*o->a, *o->b)) {
        o = o->target;
        DISPATCH();
    }
    goto passed;
passed:  // a condition held: a loop pass costs one unit of work
    if (o->loop && !spend_work(1)) FAIL(MSG_WORK_BUDGET_EXHAUSTED);
    NEXT();
L_FOP_RETURN:
    *result = *o->a;
    return 1;
L_FOP_FAIL:
    FAIL(o->message);
L_FOP_MOVE:
    *o->dst = *o->a;
    NEXT();
L_FOP_COPY:
    for (int32_t i = 0; i < o->count; i++) o->dst[i] = o->a[i];
    NEXT();
L_FOP_MARK:
    for (int32_t i = 0; i < o->count; i++) o->flags[i] = 0;
    NEXT();
L_FOP_UNMARK:
    for (int32_t i = 0; i < o->count; i++) o->flags[i] = 1;
    NEXT();
L_FOP_CHECK:
    if (*o->flags) FAIL(o->message);
    NEXT();
L_FOP_CHECK_RANGE:
    for (int32_t i = 0; i < o->count; i++)
        if (o->flags[i]) FAIL(o->message);
    NEXT();
L_FOP_ELEMENT : {
    int32_t k = 0;
    if (!round_half_up(*o->a, &k) || k < 1 || k > o->count) FAIL(MSG_INDEX_OUT_OF_RANGE);
    if (o->flags && o->flags[k - 1]) {
        message = MSG_UNASSIGNED_IDENTIFIER;
        return report_error(error, body, message, o->word2);
    }
    *o->dst = o->base[k - 1];
    NEXT();
}
L_FOP_INDEX : {
    int32_t k = 0;
    if (!round_half_up(*o->a, &k) || k < 1 || k > o->count) FAIL(MSG_INDEX_OUT_OF_RANGE);
    *o->dst = k;
    NEXT();
}
L_FOP_STORE_ELEMENT : {
    const int32_t slot = static_cast<int32_t>(*o->b) - 1;
    o->base[slot] = *o->a;
    if (o->flags) o->flags[slot] = 0;
    NEXT();
}
L_FOP_ADD:
    *o->dst = *o->a + *o->b;
    NEXT();
L_FOP_SUB:
    *o->dst = *o->a - *o->b;
    NEXT();
L_FOP_MUL:
    *o->dst = *o->a * *o->b;
    NEXT();
L_FOP_DIV:
    if ((message = checked_divide(*o->a, *o->b, o->dst))) goto failed;
    NEXT();
L_FOP_NEGATE:
    *o->dst = -*o->a;
    NEXT();
L_FOP_POW_INT : {
    // The integer branch of the power with the exponent's rounding done at
    // translation: count multiplications, then the reciprocal for a
    // negative exponent; a base that counts as zero gives 0 or the error.
    const double L = *o->a;
    if (is_zero(L)) {
        if (!o->exponent_above_eps) FAIL(MSG_ZERO_POWER_BASE);
        *o->dst = 0.0;
        NEXT();
    }
    if (!spend_work(o->exponent)) FAIL(MSG_WORK_BUDGET_EXHAUSTED);
    double value = 1.0;
    for (int32_t i = 0; i < o->exponent; i++) value *= L;
    if (o->power_sign < 0) value = 1.0 / value;
    *o->dst = value;
    NEXT();
}
L_FOP_SQUARE : {
    const double L = *o->a;
    if (is_zero(L)) {
        *o->dst = 0.0;
        NEXT();
    }
    if (!spend_work(2)) FAIL(MSG_WORK_BUDGET_EXHAUSTED);
    *o->dst = L * L;
    NEXT();
}
L_FOP_INTERSECT:
    *o->dst = r_intersection(*o->a, *o->b);
    NEXT();
L_FOP_UNION:
    *o->dst = r_union(*o->a, *o->b);
    NEXT();
L_FOP_DIFFERENCE:
    *o->dst = r_difference(*o->a, *o->b);
    NEXT();
L_FOP_LT:
    *o->dst = *o->a < *o->b ? 1.0 : 0.0;
    NEXT();
L_FOP_GT:
    *o->dst = *o->a > *o->b ? 1.0 : 0.0;
    NEXT();
L_FOP_LE:
    *o->dst = *o->a <= *o->b ? 1.0 : 0.0;
    NEXT();
L_FOP_GE:
    *o->dst = *o->a >= *o->b ? 1.0 : 0.0;
    NEXT();
L_FOP_EQ:
    *o->dst = approx_equal(*o->a, *o->b) ? 1.0 : 0.0;
    NEXT();
L_FOP_NE:
    *o->dst = approx_unequal(*o->a, *o->b) ? 1.0 : 0.0;
    NEXT();
L_FOP_NOT:
    *o->dst = logical_not(*o->a);
    NEXT();
L_FOP_SQRT:
    if ((message = checked_sqrt(*o->a, o->dst))) goto failed;
    NEXT();
L_FOP_ABS:
    *o->dst = std::fabs(*o->a);
    NEXT();
L_FOP_BINARY : {
    double value = 0.0;
    if ((message = binary(o->opcode, *o->a, *o->b, &value))) goto failed;
    *o->dst = value;
    NEXT();
}
L_FOP_MATH : {
    double value = 0.0;
    if ((message = mathematical(o->opcode, o->a, &value))) goto failed;
    *o->dst = value;
    NEXT();
}
L_FOP_PRIMITIVE : {
    const PrimitiveHandler handler = *o->handler;
    current_call_site = o->call_site;
    if (!handler) FAIL(MSG_NOT_IMPLEMENTED);
    *o->dst = handler(o->a, &body->strings);
    NEXT();
}
L_FOP_SPHERE:
    current_call_site = o->call_site;
    *o->dst = kvsphere_resolved(o->x, o->x_count, o->c, o->c_count, *o->a);
    NEXT();
L_FOP_CALL:
    if (!run_callee(o, error)) return 0;
    NEXT();
failed:
    return report_error(error, body, message, o->word);
#undef DISPATCH
#undef NEXT
#undef FAIL
}
