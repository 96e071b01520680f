// The specification line: the host's one line of text naming the library
// and model files, the body to evaluate and the elements of x that carry
// the point's coordinates, as key=value pairs.
#pragma once
#include <cstdint>

struct SpecLine {
    char *library;  // owned, lower case; none when absent
    char *program;  // owned, lower case; none when absent
    char *object;   // owned, lower case; none when absent
    int32_t x;      // element of x receiving the point's x, 0 when absent
    int32_t y;
    int32_t z;
};

void spec_line_reset(SpecLine *spec);
void spec_line_release(SpecLine *spec);  // frees the names and resets

// Scans line into spec; 1 on success, 0 when the line is malformed (names
// stored before the fault stay in spec for the caller to release).
int scan_spec_line(const char *line, SpecLine *spec);

// The first of the checks after a scan that fails: its message, or none.
const char *spec_line_problem(int scanned, const SpecLine *spec);
