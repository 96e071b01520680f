// The process-wide variables every room of the core may reach (globals.h
// says who writes and who reads each, and lists the others), with their
// values before anything has run. The machine code addresses the first
// four from one base: they stay in this one file.
#include "engine/code/globals.h"

const IntVector *current_code = nullptr;
double *current_frame = nullptr;
int32_t current_call_site = 0;
int64_t work_budget = UNLIMITED_WORK;
const BodyList *current_bodies = nullptr;
const BodyList *library_bodies = nullptr;
