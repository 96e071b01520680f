// The statement executor: walks the statement code of one body forwards,
// handing every expression to the evaluator.
#include "engine/reference/executor.h"

#include "engine/code/body.h"
#include "engine/reference/evaluator.h"
#include "engine/code/messages.h"
#include "engine/code/opcodes.h"

namespace {

// OP_ARRAY_INIT at s: 1, n, off, k.
int run_array_init(const Body *body, double *frame, int32_t *unassigned, EvalError *error, int32_t s) {
    const int32_t *code = body->code.items;
    const int32_t n = code[s + 1];
    const int32_t off = code[s + 2];
    const int32_t k = code[s + 3];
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

// OP_ASSIGN_ELEMENT at s: 3, off, size, e1, index, e2, value. Leaves the
// next statement's word in *next.
int run_assign_element(const Body *body, double *frame, int32_t *unassigned, EvalError *error, int32_t s,
                       int32_t *next) {
    const int32_t *code = body->code.items;
    const int32_t off = code[s + 1];
    const int32_t size = code[s + 2];
    const int32_t e1 = code[s + 3];
    double index = 0.0;
    int32_t p = e1;
    if (!evaluate(body, error, &p, frame, unassigned, &index)) return 0;
    int32_t k = 0;
    if (!round_half_up(index, &k) || k < 1 || k > size) return report_error(error, body, MSG_INDEX_OUT_OF_RANGE, s + 3);
    const int32_t slot = local_slot(body, off, k - 1);
    if (slot < 0 || e1 < 0 || e1 + 1 >= body->code.count) return report_error(error, body, MSG_BAD_CODE, s);
    const int32_t e2 = code[e1 + 1];
    double value = 0.0;
    p = e2;
    if (!evaluate(body, error, &p, frame, unassigned, &value)) return 0;
    frame[slot] = value;
    unassigned[slot] = 0;
    *next = e2 + 1;
    return 1;
}

}  // namespace

int run_body(const Body *body, double *frame, int32_t *unassigned, double *result, EvalError *error) {
    current_code = &body->code;
    current_frame = frame;
    reset_unassigned(body, unassigned);

    const int32_t *code = body->code.items;
    int32_t c = 0;
    while (c >= 0 && c < body->code.count) {
        const int32_t s = c;
        const int32_t op = code[s];
        // A statement cut short by the end of the code is bad code at its opcode.
        if (is_statement(op) && !has_words(body, s, OPCODE_INFO[op].words))
            return report_error(error, body, MSG_BAD_CODE, s);
        double value = 0.0;
        int32_t p = 0;
        switch (op) {
            case OP_ARRAY_INIT:
                if (!run_array_init(body, frame, unassigned, error, s)) return 0;
                c = s + OPCODE_INFO[op].words;
                break;
            case OP_ASSIGN: {
                const int32_t slot = local_slot(body, code[s + 1], 0);
                if (slot < 0) return report_error(error, body, MSG_BAD_CODE, s);
                p = code[s + 2];
                if (!evaluate(body, error, &p, frame, unassigned, &value)) return 0;
                frame[slot] = value;
                unassigned[slot] = 0;
                c = code[s + 2] + 1;
                break;
            }
            case OP_ASSIGN_ELEMENT:
                if (!run_assign_element(body, frame, unassigned, error, s, &c)) return 0;
                break;
            case OP_JUMP: c = code[s + 1]; break;
            case OP_IF:
            case OP_IF_ELSE:
            case OP_WHILE:
                p = code[s + 2];
                if (!evaluate(body, error, &p, frame, unassigned, &value)) return 0;
                if (!is_true(value)) {
                    c = code[s + 1];
                    break;
                }
                if (op == OP_WHILE && !spend_work(1)) return report_error(error, body, MSG_WORK_BUDGET_EXHAUSTED, s);
                c = code[s + 2] + 1;
                break;
            case OP_RETURN:
                p = code[s + 1];
                return evaluate(body, error, &p, frame, unassigned, result);
            default:  // not a statement opcode
                return report_error(error, body, MSG_BAD_CODE, s);
        }
    }
    return report_error(error, body, MSG_BAD_CODE, c);
}
