// The fixed messages of initialize, by number; exactly one is written to the
// report file when loading a model fails.
#pragma once

#include "korvatel/host.h"

inline constexpr char MSG_WRONG_LOAD_LINE[] = "Wrong Korvatel specification line";             // 1
inline constexpr char MSG_X_ABSENT[] = "X is absent";                                          // 2
inline constexpr char MSG_Y_ABSENT[] = "Y is absent";                                          // 3
inline constexpr char MSG_Z_ABSENT[] = "Z is absent";                                          // 4
inline constexpr char MSG_FILE_NAME_ABSENT[] = "File name is absent";                          // 5
inline constexpr char MSG_FUNCTION_NAME_ABSENT[] = "Function name is absent";                  // 6
inline constexpr char MSG_CANNOT_LOAD_LIBRARY[] = "Can not load Korvatel library file";        // 7
inline constexpr char MSG_NO_MEMORY_FOR_PARSING[] = "Do not enough memory for parsing";        // 8
inline constexpr char MSG_LIBRARY_SYNTAX_ERROR[] = "Syntax error in Korvatel library file";    // 9
inline constexpr char MSG_CANNOT_LOAD_INPUT[] = "Can not load Korvatel input file";            // 10
inline constexpr char MSG_INPUT_SYNTAX_ERROR[] = "Syntax error in Korvatel input file";        // 11
inline constexpr char MSG_OBJECT_NOT_FOUND[] = "Object not found in the Korvatel input file";  // 12
inline constexpr char MSG_MEMORY_ALLOCATION[] = "Memory allocation error";                     // 13
inline constexpr char MSG_BAD_COMPONENTS[] =
    "X, Y, Z must be unique and in range from 1 to the dimension of X for the selected object";  // 14

// The report file, in the host's current directory.
inline constexpr char REPORT_FILE_NAME[] = KORVATEL_REPORT_FILE;
