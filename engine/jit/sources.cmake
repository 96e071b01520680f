# The machine-code room's sources, listed once for its CMakeLists.txt and for the fuzz
# project (tests/fuzz/CMakeLists.txt), which compiles them again with
# its own instrumentation. A new source file of the room is added here.
set(KORVATEL_JIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/jit_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jit_lanes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jit_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jit_registers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jit_x86.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jit_x86_lanes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jit_x86_lane_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jit_x86_lane_transforms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jit_x86_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jit_x86_transforms.cpp)
