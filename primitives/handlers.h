// The handlers of the 49 geometric primitives, one declaration each,
// grouped by the source file that defines them. A row of the built-in
// list names its handler once that handler exists.
#pragma once

#include "primitives/builtins.h"

// solids.cpp
double handle_kvsphere(const double *args, const StringList *strings);
double handle_kvellipsoid(const double *args, const StringList *strings);
double handle_kvtorusz(const double *args, const StringList *strings);
double handle_kvtorusx(const double *args, const StringList *strings);
double handle_kvtorusy(const double *args, const StringList *strings);
double handle_kvellcylx(const double *args, const StringList *strings);
double handle_kvellcyly(const double *args, const StringList *strings);
double handle_kvellcylz(const double *args, const StringList *strings);
double handle_kvcylinderx(const double *args, const StringList *strings);
double handle_kvcylindery(const double *args, const StringList *strings);
double handle_kvcylinderz(const double *args, const StringList *strings);
double handle_kvblock(const double *args, const StringList *strings);
double handle_kvsuperell(const double *args, const StringList *strings);
double handle_kvconex(const double *args, const StringList *strings);
double handle_kvconey(const double *args, const StringList *strings);
double handle_kvconez(const double *args, const StringList *strings);
double handle_kvellconex(const double *args, const StringList *strings);
double handle_kvellconey(const double *args, const StringList *strings);
double handle_kvellconez(const double *args, const StringList *strings);

// kvsphere on arrays already resolved (elements and counts as
// resolve_array_arg gives them), for an executor that resolves the array
// arguments of a call once instead of at every call: R^2 - |x - c|^2, with
// the point's three coordinates and the centre's at least three required.
inline double kvsphere_resolved(const double *x, int32_t x_count, const double *c, int32_t c_count, double r) {
    if (x_count != 3 || c_count < 3) return BAD_ARGUMENT_VALUE;
    const double dx = x[0] - c[0], dy = x[1] - c[1], dz = x[2] - c[2];
    return r * r - dx * dx - dy * dy - dz * dz;
}

// transformations.cpp
double handle_kvscale3d(const double *args, const StringList *strings);
double handle_kvshift3d(const double *args, const StringList *strings);
double handle_kvrotate3dz(const double *args, const StringList *strings);
double handle_kvrotate3dy(const double *args, const StringList *strings);
double handle_kvrotate3dx(const double *args, const StringList *strings);
double handle_kvtwistz(const double *args, const StringList *strings);
double handle_kvtwisty(const double *args, const StringList *strings);
double handle_kvtwistx(const double *args, const StringList *strings);
double handle_kvstretch3d(const double *args, const StringList *strings);
double handle_kvtaperz(const double *args, const StringList *strings);
double handle_kvtapery(const double *args, const StringList *strings);
double handle_kvtaperx(const double *args, const StringList *strings);

// blends.cpp
double handle_kvblenduni(const double *args, const StringList *strings);
double handle_kvblendint(const double *args, const StringList *strings);
double handle_kvblobby(const double *args, const StringList *strings);
double handle_kvmetaball(const double *args, const StringList *strings);
double handle_kvsoft(const double *args, const StringList *strings);
double handle_kvfmapblob(const double *args, const StringList *strings);
double handle_kvnoiseg(const double *args, const StringList *strings);

// convolution.cpp
double handle_kvconvpoint(const double *args, const StringList *strings);
double handle_kvconvline(const double *args, const StringList *strings);
double handle_kvconvarc(const double *args, const StringList *strings);
double handle_kvconvtriangle(const double *args, const StringList *strings);

// skeletons.cpp
double handle_kvconvliner(const double *args, const StringList *strings);
double handle_kvconvcurve(const double *args, const StringList *strings);
double handle_kvconvmesh(const double *args, const StringList *strings);

// splines.cpp
double handle_kvbezierpatch(const double *args, const StringList *strings);
double handle_kvbeziervolume(const double *args, const StringList *strings);
double handle_kvbsplinevolume(const double *args, const StringList *strings);
double handle_kvnurbsvolume(const double *args, const StringList *strings);
