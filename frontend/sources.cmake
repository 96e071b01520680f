# The front end's sources, listed once for its CMakeLists.txt and for the fuzz
# project (tests/fuzz/CMakeLists.txt), which compiles them again with
# its own instrumentation. A new source file of the room is added here.
set(KORVATEL_FRONTEND_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/declarations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expressions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lexer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parse_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/symbols.cpp)
