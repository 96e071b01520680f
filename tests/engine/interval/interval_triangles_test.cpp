// The interval forms of the triangle convolution surfaces (kvconvtriangle,
// kvconvmesh) against the handler's point values: random boxes and small
// boxes on the surface over each form's edge cases, boxes of one point,
// and how the bounds close in on the values as boxes shrink.
#include <gtest/gtest.h>

#include "support/interval_forms.h"

namespace {

// Each entry gives a name, a model text and a flag that this file reads as analytic, and only in
// the last test. A triangle takes nine numbers of v and one strength, so v[27] goes with s[3].
// Where w holds two strengths but v only nine numbers, the second triangle has no corners. Mesh
// faces count vertices from 1: v[9] holds three, so the 4 in fa = [1, 2, 4] names one that is
// absent. Array sizes and strengths must therefore change together, unless the mismatch is the
// point of the case.
const FormCase CASES[] = {
    {"a triangle, its corners in every order",
     "array v[27], s[3]; v = [0, 0, 0, 1, 0.2, 0, 0.3, 1, 0.4,  0.3, 1, 0.4, 0, 0, 0, 1, 0.2, 0,"
     "  1, 0.2, 0, 0.3, 1, 0.4, 0, 0, 0]; s = [2, 2, 2]; f = kvconvtriangle(x, v, s, 1);",
     true},
    {"a thin triangle and a right-angled one, strong",
     "array v[18], s[2]; v = [-1, 0, 0, 1, 0, 0, 0, 0.01, 0.002,  0, 0, 0.5, 0.8, 0, 0.5, 0, 0.6, 0.5]; s = [8, 5];"
     " f = kvconvtriangle(x, v, s, 0.5);",
     true},
    {"a sliver a millionth high and a triangle far out, whose frames amplify their rounding",
     "array v[18], s[2]; v = [-1, 0.3, 0, 1, 0.3, 0, 0.2, 0.300001, 0.0000005,  1000, 1000, 1000, 1001.5, 1000, 1000,"
     "  1000, 1000.25, 1000.5]; s = [6, 3]; f = kvconvtriangle(x, v, s, 0.3);",
     false},
    {"triangles of strength 0 (no value anywhere) and negative",
     "array v[18], s[2], z[1]; v = [0, 0, 0, 1, 0, 0, 0, 1, 0,  0, 0, 1, 1, 1, 1, -1, 0.5, 0]; s = [-2, 1.5]; z = [0];"
     " f = kvconvtriangle(x, v, s, 0.5) + kvconvtriangle(x, v, z, 0);",
     false},
    {"degenerate triangles: collinear and coincident corners",
     "array v[18], s[2]; v = [0, 0, 0, 1, 1, 1, 2, 2, 2,  0.5, 0, 0, 0.5, 0, 0, 0, 1, 0]; s = [2, 2];"
     " f = kvconvtriangle(x, v, s, 0.2);",
     false},
    {"a triangle whose corner follows the point, and corners too few",
     "array v[9], s[1], w[2]; v = [0, 0, 0, 1, 0, 0, 0, 1, 0]; v[9] = 0.2 * x[1]; s = [2]; w = [1, 1];"
     " f = kvconvtriangle(x, v, s, 0.5) + kvconvtriangle(x, v, w, 0);",
     false},
    {"the gallery's pebble: a tetrahedron's faces and a point",
     "array vertices[12], faces[12], strength[4], top[3], blob[1]; vertices = [1, 1, 1, -1, -1, 1, 1, -1, -1, -1, 1, -1];"
     " faces = [1, 2, 3, 1, 3, 4, 1, 4, 2, 2, 4, 3]; strength = [2, 2, 2, 2]; top = [0, 0, 1.2]; blob = [2];"
     " f = kvconvmesh(x, vertices, faces, strength, 3) | kvconvpoint(x, top, blob, 0.3);",
     true},
    {"a mesh whose face entries are not whole numbers",
     "array v[12], fa[6], s[2]; v = [0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1]; fa = [1.9, 2.9, 3.9, 1, 2.5, 4.99]; s = [3, 3];"
     " f = kvconvmesh(x, v, fa, s, 1);",
     true},
    {"a mesh naming a vertex it lacks, or one that follows the point",
     "array v[9], fa[3], s[1], g[3]; v = [0, 0, 0, 1, 0, 0, 0, 1, 0]; fa = [1, 2, 4]; s = [3]; g = [1, 2, 3];"
     " g[3] = 2 + x[1]; f = kvconvmesh(x, v, fa, s, 1) + kvconvmesh(x, v, g, s, 0);",
     false},
};

// Runs every entry whatever its flag, so the bounds must hold the point values even for degenerate
// triangles and bad indices. A new entry in CASES joins this test with no further code.
TEST(IntervalTriangles, HoldsThePointValuesOfTrianglesAndMeshes) {
    for (const FormCase &c : CASES) check_form_case(c, 2000, 600);
}

TEST(IntervalTriangles, BoxesOfOnePointGiveThePointValue) {
    for (const FormCase &c : CASES) check_single_points(c, 300);
}

// Only entries flagged true are held to closing bounds. The degenerate, far-out and
// point-following cases are flagged false and stay covered by the two tests above.
TEST(IntervalTriangles, BoundsCloseInOnTheValuesAsBoxesShrink) {
    for (const FormCase &c : CASES)
        if (c.analytic) check_shrinking_boxes(c, 200);
}

}  // namespace
