// Model loading: the body of initialize. Scans the load line,
// reads and compiles the library and model files, selects and links the
// named body, prepares its frame and stores the state in the host's
// record; on failure writes the one-message report "Korvatel.err".
#pragma once

#include "korvatel/host.h"

// 1 on success with record->state set (a state it held before released);
// 0 on failure with record->state untouched.
int load_model(HostFunctionRecord *record);
