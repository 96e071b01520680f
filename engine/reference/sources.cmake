# The reference room's sources, listed once for its CMakeLists.txt and for the fuzz
# project (tests/fuzz/CMakeLists.txt), which compiles them again with
# its own instrumentation. A new source file of the room is added here.
set(KORVATEL_REFERENCE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/evaluator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executor.cpp)
