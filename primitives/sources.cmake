# The primitives's sources, listed once for its CMakeLists.txt and for the fuzz
# project (tests/fuzz/CMakeLists.txt), which compiles them again with
# its own instrumentation. A new source file of the room is added here.
set(KORVATEL_PRIMITIVES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/blends.cpp
  ${CMAKE_CURRENT_LIST_DIR}/builtins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convolution.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skeletons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/splines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transformations.cpp)
