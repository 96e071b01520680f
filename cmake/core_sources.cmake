# The core's sources: everything the plug-in is built from, listed once for
# the main project (CMakeLists.txt) and the fuzz project
# (tests/fuzz/CMakeLists.txt). The including project sets KORVATEL_ROOT to
# the source tree's root; KORVATEL_CORE_SOURCES is then the list of full
# paths. A new source file of engine/, frontend/, primitives/ or plugin/ is
# added here.
if(NOT DEFINED KORVATEL_ROOT)
  message(FATAL_ERROR "core_sources.cmake needs KORVATEL_ROOT, the root of the source tree")
endif()

set(KORVATEL_CORE_SOURCES
  engine/code/arithmetic.cpp
  engine/code/body.cpp
  engine/code/calling.cpp
  engine/code/containers.cpp
  engine/reference/evaluator.cpp
  engine/reference/executor.cpp
  engine/fast/fast_code.cpp
  engine/fast/fast_expressions.cpp
  engine/fast/fast_flow.cpp
  engine/fast/fast_run.cpp
  engine/code/globals.cpp
  engine/interval/interval_arithmetic.cpp
  engine/interval/interval_bounds.cpp
  engine/interval/interval_functions.cpp
  engine/interval/interval_primitives.cpp
  engine/interval/interval_run.cpp
  engine/interval/interval_state.cpp
  engine/jit/jit_code.cpp
  engine/jit/jit_plan.cpp
  engine/jit/jit_registers.cpp
  engine/jit/jit_x86.cpp
  engine/jit/jit_x86_ops.cpp
  engine/interval/lasting_state.cpp
  engine/code/memory.cpp
  engine/code/opcodes.cpp
  frontend/declarations.cpp
  frontend/expressions.cpp
  frontend/lexer.cpp
  frontend/parse_state.cpp
  frontend/parser.cpp
  frontend/statements.cpp
  frontend/symbols.cpp
  primitives/blends.cpp
  primitives/builtins.cpp
  primitives/convolution.cpp
  primitives/skeletons.cpp
  primitives/solids.cpp
  primitives/splines.cpp
  primitives/transformations.cpp
  plugin/exports.cpp
  plugin/load_line.cpp
  plugin/loader.cpp
  plugin/model_access.cpp
  plugin/model_state.cpp
  plugin/source_file.cpp)
list(TRANSFORM KORVATEL_CORE_SOURCES PREPEND ${KORVATEL_ROOT}/)
