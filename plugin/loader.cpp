// Model loading. Until the front end is in place no model can be loaded.
#include "plugin/loader.h"

int load_model(HostFunctionRecord *) { return 0; }
