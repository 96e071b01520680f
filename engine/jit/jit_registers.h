// The machine-code compiler's allocation of registers and stack slots to
// the scalars that need no memory place (jit_plan.h). Private to the
// compiler's files.
#pragma once

#include "engine/jit/jit_plan.h"

namespace jit {

// Moves the values of the compiled programs that nothing outside their
// operations can see from their memory places into registers and stack
// slots; 0 when memory ran out.
bool allocate_registers(Plan *plan);

}  // namespace jit
