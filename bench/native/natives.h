// The native twins of the benchmark models: each computes, as plain C++,
// the function its model file in bench/models defines. A twin takes the
// point as the evaluation export does and is defined in its own file, so a
// benchmark calls it through a function pointer and pays a call per point
// as a host pays one for the plug-in. Their data (centres, control values)
// is held in memory, filled once by native_setup from the same literal texts
// as the model files, so that the compiler cannot fold it into the code.
#pragma once

typedef double (*NativeFunction)(const double *point);

void native_setup();

double native_sphere(const double *point);
double native_sphere_arith(const double *point);
double native_spheres64(const double *point);
double native_spheres64_loop(const double *point);
double native_spheres64_nested(const double *point);
double native_blobs32(const double *point);
double native_twisted(const double *point);
double native_transformed(const double *point);
double native_skeleton(const double *point);
double native_mesh(const double *point);
double native_spline(const double *point);
double native_calls3(const double *point);

// The R-functions with the set operations' parameter at its value 0.
inline double r_union(double l, double r) { return l + r + __builtin_sqrt(l * l + r * r); }
inline double r_intersection(double l, double r) { return l + r - __builtin_sqrt(l * l + r * r); }
inline double r_difference(double l, double r) { return l - r - __builtin_sqrt(l * l + r * r); }

// The data of each group, set by native_setup.
void native_setup_solids();
void native_setup_blobs();
void native_setup_skeleton();
void native_setup_mesh();
void native_setup_spline();
void native_setup_calls3();
