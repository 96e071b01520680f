// The machine-code compiler's emitter (jit_x86.cpp) as the rest of the
// compiler sees it. Private to the compiler's files.
#pragma once
#include <cstdint>
#include <vector>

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

// Whether the call-site number item n stores is stored again before anyone
// can see it: by a later kvsphere or primitive of the same block (items up
// to end), with nothing between them that may fail, call, jump or be
// jumped to (targets: per item, whether a jump goes there).
bool site_stored_again(const Plan &plan, const std::vector<uint8_t> &targets, int32_t n, int32_t end);

}  // namespace jit
