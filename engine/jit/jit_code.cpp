// The machine-code compiler's entry points (jit_code.h): the switch, the
// plan, the emission and the release; the hand-over to the fast executor
// for a called body that is not compiled.
#include "engine/jit/jit_code.h"

#include "engine/code/globals.h"
#include "engine/code/memory.h"
#include "engine/fast/fast_code.h"
#include "engine/fast/fast_ops.h"

#if defined(KORVATEL_JIT) && defined(__x86_64__)
#define KORVATEL_JIT_BUILT 1
#include "engine/jit/jit_emit.h"
#include "engine/jit/jit_plan.h"
#endif

namespace {
int enabled = 1;
uint64_t declined_operations = 0;
}  // namespace

void jit_set_enabled(int on) { enabled = on != 0; }
int jit_enabled() { return enabled; }
void jit_set_declined_operations(uint64_t mask) { declined_operations = mask; }

#ifdef KORVATEL_JIT_BUILT

// The code rounds indices with roundsd, an SSE4.1 instruction (every x86-64
// processor has SSE2, the rest of what the code uses).
int jit_available() { return __builtin_cpu_supports("sse4.1") ? 1 : 0; }

namespace jit {

int run_on_fast_executor(const FastProgram *program, double *out, EvalError *error) {
    const CallerFrame caller;
    return fast_run_program(program, out, error);
}

}  // namespace jit

JitCode *jit_code_create(const FastCode *fast, int32_t *unassigned, const JitExport *exported) {
    if (!enabled || !fast || !unassigned || !jit_available()) return nullptr;
    jit::Plan plan;
    if (!jit::plan_create(&plan, fast, unassigned, declined_operations)) return nullptr;
    JitCode *code = static_cast<JitCode *>(kv_malloc(sizeof(JitCode)));
    if (code) {
        *code = JitCode{nullptr, nullptr, nullptr, EvalError{nullptr, 0, 0}, nullptr, nullptr, 0, 0, 0};
        code->functions = plan.functions.count;
        code->errors = exported && exported->error ? exported->error : &code->error;
        for (int32_t i = 0; i < fast->program_count; i++) code->compiled_bodies += plan.programs[i].compiled;
        if (!jit::emit_code(plan, exported, code)) {
            kv_free(code);
            code = nullptr;
        }
    }
    jit::plan_release(&plan);
    return code;
}

void jit_code_release(JitCode **place) {
    if (!place || !*place) return;
    jit::release_memory(*place);
    kv_free(*place);
    *place = nullptr;
}

#else

int jit_available() { return 0; }

JitCode *jit_code_create(const FastCode *, int32_t *, const JitExport *) { return nullptr; }

void jit_code_release(JitCode **place) {
    if (place) *place = nullptr;  // there is never any compiled code
}

#endif
