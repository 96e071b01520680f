#include "bench/native/natives.h"

void native_setup() {
    native_setup_solids();
    native_setup_blobs();
    native_setup_skeleton();
    native_setup_mesh();
    native_setup_spline();
    native_setup_calls3();
}
