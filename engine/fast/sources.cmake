# The fast room's sources, listed once for its CMakeLists.txt and for the fuzz
# project (tests/fuzz/CMakeLists.txt), which compiles them again with
# its own instrumentation. A new source file of the room is added here.
set(KORVATEL_FAST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fast_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_expressions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_run.cpp)
