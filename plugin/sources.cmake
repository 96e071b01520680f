# The plug-in room's sources, listed once for its CMakeLists.txt and for the fuzz
# project (tests/fuzz/CMakeLists.txt), which compiles them again with
# its own instrumentation. A new source file of the room is added here.
set(KORVATEL_PLUGIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_file.cpp)
