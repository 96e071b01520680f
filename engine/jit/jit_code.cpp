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
#include "engine/jit/jit_lanes.h"
#include "engine/jit/jit_plan.h"
#endif

namespace {
int enabled = 1;
uint64_t declined_operations = 0;
int32_t lane_width = 0;
}  // namespace

void jit_set_enabled(int on) { enabled = on != 0; }
int jit_enabled() { return enabled; }
void jit_set_declined_operations(uint64_t mask) { declined_operations = mask; }
void jit_set_lane_width(int32_t width) { lane_width = width == 8 || width == 4 || width == 1 ? width : 0; }
int32_t jit_lane_width() {
    const int32_t widest = jit_lanes_available();
    return lane_width == 0 || lane_width > widest ? widest : lane_width;
}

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
        *code = JitCode{};
        code->lane_width = 1;
        code->functions = plan.functions.count;
        code->failed = exported ? exported->failed : 0.0;
        code->errors = exported && exported->error ? exported->error : &code->error;
        for (int32_t i = 0; i < fast->program_count; i++) code->compiled_bodies += plan.programs[i].compiled;
        if (!jit::emit_code(plan, exported, code)) {
            kv_free(code);
            code = nullptr;
        } else if (exported && exported->lanes && jit_lane_width() > 1) {
            code->lanes_wanted = jit_lane_width();
            code->fast = fast;
            code->unassigned = unassigned;
            code->lane_export = *exported;
            code->lane_declined = declined_operations;
        }
    }
    jit::plan_release(&plan);
    return code;
}

namespace jit {

// The lane code, from a plan made again as the scalar code's was.
void make_lanes(JitCode *code) {
    const int32_t width = code->lanes_wanted;
    code->lanes_wanted = 0;
    Plan plan;
    if (!plan_create(&plan, code->fast, code->unassigned, code->lane_declined)) return;
    emit_lanes(plan, code->lane_export, width, code);
    if (code->lanes) code->lane_width = code->lanes->width;
    plan_release(&plan);
}

}  // namespace jit

void jit_code_release(JitCode **place) {
    if (!place || !*place) return;
    jit::release_lanes(&(*place)->lanes);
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
