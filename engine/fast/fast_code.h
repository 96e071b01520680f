// The fast executor: a linked body translated once, for the frame it will
// run on, into a private form that is cheaper to run than the code words,
// with exactly the observable behaviour of the statement executor and the
// expression evaluator (executor.h, evaluator.h): the same operations in the
// same order on the same frame, the same primitive calls with the same
// arguments and process-wide variables, the same run-time errors at the same
// words, the same work budget. The code words themselves stay as they are.
//
// The form: every body of the call tree (the selected body and each copy in
// its callees, each at its fixed place in the frame) becomes a list of
// operations in execution order, whose operands are addresses: frame slots,
// the body's constants, or private slots for intermediate values and
// argument lists. Constant indices, whole-array arguments and the frames of
// called bodies are resolved to addresses at translation. A flow analysis
// of the statements proves which locals are assigned wherever they are read;
// only the others keep their unassigned flags and checks. Local arrays that
// are only ever given the same constant values are stored once. The
// translation declines code that the front end never produces (malformed
// words): such a body runs on the reference executor.
#pragma once
#include <cstdint>

struct Body;
struct EvalError;
struct FastCode;

// Translates body for the frame and flags it will run on, which must stay
// where they are (frame_size + call_reserve slots each). None when the body
// holds code the translation declines, or memory ran out; the caller then
// runs the body with run_body.
FastCode *fast_code_create(const Body *body, double *frame, int32_t *unassigned);

// Releases *place and sets it to none; nothing happens for none.
void fast_code_release(FastCode **place);

// Runs the translated body: the same result, error and frame as
// run_body(body, frame, unassigned, result, error) for the body, frame and
// flags it was made for. Allocates nothing.
int fast_code_run(const FastCode *code, double *result, EvalError *error);
