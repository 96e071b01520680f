// The statement executor: walks the statement code of one body forwards,
// handing every expression to the evaluator.
#include "engine/reference/executor.h"

#include "engine/code/body.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"
#include "engine/reference/evaluator.h"

namespace {

// OP_ARRAY_INIT: the local array at off gets constants k .. k + n - 1.
int run_array_init(const Body *body, double *frame, int32_t *unassigned, EvalError *error, const StatementWords &w,
                   int32_t s) {
    const int32_t n = w.count, off = w.off, k = w.first;
    if (n < 1 || k < 0 || static_cast<int64_t>(k) + n > body->constants.count || local_slot(body, off, 0) < 0 ||
        local_slot(body, off, n - 1) < 0)
        return report_error(error, body, MSG_BAD_CODE, s);
    const int32_t first = local_slot(body, off, 0);
    for (int32_t i = 0; i < n; i++) {
        frame[first + i] = body->constants.items[k + i];
        unassigned[first + i] = 0;
    }
    return 1;
}

// OP_ASSIGN_ELEMENT: element round(index) of the array at off gets the
// value. The index's error is reported at the word that holds its end.
int run_assign_element(const Body *body, double *frame, int32_t *unassigned, EvalError *error, const StatementWords &w,
                       int32_t s) {
    double index = 0.0;
    int32_t p = w.expression;
    if (!evaluate(body, error, &p, frame, unassigned, &index)) return 0;
    int32_t k = 0;
    if (!round_half_up(index, &k) || k < 1 || k > w.size)
        return report_error(error, body, MSG_INDEX_OUT_OF_RANGE, w.expression_word);
    const int32_t slot = local_slot(body, w.off, k - 1);
    if (slot < 0 || !w.value_known) return report_error(error, body, MSG_BAD_CODE, s);
    double value = 0.0;
    p = w.value;
    if (!evaluate(body, error, &p, frame, unassigned, &value)) return 0;
    frame[slot] = value;
    unassigned[slot] = 0;
    return 1;
}

}  // namespace

int run_body(const Body *body, double *frame, int32_t *unassigned, double *result, EvalError *error) {
    current_code = &body->code;
    current_frame = frame;
    reset_unassigned(body, unassigned);

    int32_t c = 0;
    while (c >= 0 && c < body->code.count) {
        const int32_t s = c;
        // A statement cut short by the end of the code is bad code at its opcode.
        if (!statement_at(body, s)) return report_error(error, body, MSG_BAD_CODE, s);
        const StatementWords w = read_statement(body, s);
        double value = 0.0;
        int32_t p = w.expression;
        switch (w.op) {
            case OP_ARRAY_INIT:
                if (!run_array_init(body, frame, unassigned, error, w, s)) return 0;
                break;
            case OP_ASSIGN: {
                const int32_t slot = local_slot(body, w.off, 0);
                if (slot < 0) return report_error(error, body, MSG_BAD_CODE, s);
                if (!evaluate(body, error, &p, frame, unassigned, &value)) return 0;
                frame[slot] = value;
                unassigned[slot] = 0;
                break;
            }
            case OP_ASSIGN_ELEMENT:
                if (!run_assign_element(body, frame, unassigned, error, w, s)) return 0;
                break;
            case OP_JUMP: c = w.target; continue;
            case OP_IF:
            case OP_IF_ELSE:
            case OP_WHILE:
                if (!evaluate(body, error, &p, frame, unassigned, &value)) return 0;
                if (!is_true(value)) {
                    c = w.target;
                    continue;
                }
                if (w.op == OP_WHILE && !spend_work(1)) return report_error(error, body, MSG_WORK_BUDGET_EXHAUSTED, s);
                break;
            case OP_RETURN: return evaluate(body, error, &p, frame, unassigned, result);
            default:  // not a statement opcode
                return report_error(error, body, MSG_BAD_CODE, s);
        }
        c = w.next;
    }
    return report_error(error, body, MSG_BAD_CODE, c);
}
