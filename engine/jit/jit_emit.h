// The machine-code compiler's emitter (jit_x86.cpp) as the rest of the
// compiler sees it. Private to the compiler's files.
#pragma once
#include <cstdint>

#include "engine/jit/jit_code.h"
#include "engine/jit/jit_plan.h"

struct FastProgram;

namespace jit {

// Writes the planned code into new memory, mapped writable while it is
// written and read-and-execute afterwards, and fills code's entries,
// memory and size; 0 when the system refuses the memory or its
// protection, or memory ran out.
bool emit_code(const Plan &plan, const JitExport *exported, JitCode *code);

// Unmaps the memory of emitted code.
void release_memory(JitCode *code);

// A called body that is not compiled, run by the fast executor from
// compiled code: as the fast executor's own body call, the caller's
// current code and frame are restored after it whatever its outcome.
int run_on_fast_executor(const FastProgram *program, double *out, EvalError *error);

}  // namespace jit
