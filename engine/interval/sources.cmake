# The interval room's sources, listed once for its CMakeLists.txt and for the fuzz
# project (tests/fuzz/CMakeLists.txt), which compiles them again with
# its own instrumentation. A new source file of the room is added here.
set(KORVATEL_INTERVAL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/interval_arcs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interval_arithmetic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interval_bounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interval_convolution.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interval_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interval_primitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interval_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interval_splines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interval_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interval_triangles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lasting_state.cpp)
