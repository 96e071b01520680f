// The process-wide variables of the core (globals.h says who writes and
// who reads each), with their values before anything has run.
#include "engine/code/globals.h"

const IntVector *current_code = nullptr;
double *current_frame = nullptr;
int32_t current_call_site = 0;
int64_t work_budget = UNLIMITED_WORK;
const BodyList *current_bodies = nullptr;
const BodyList *library_bodies = nullptr;
