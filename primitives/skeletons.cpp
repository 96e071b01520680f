// Convolution skeletons made of many elements: a list of segments with one
// common tube size (kvconvliner), a polyline (kvconvcurve) and a triangle
// mesh (kvconvmesh). The fields of single segments and triangles are in
// convolution.cpp.
#include <cmath>
#include <cstdint>

#include "primitives/convolution.h"
#include "primitives/handlers.h"

namespace {

bool holds(const ArrayArg &array, int64_t needed) { return array.count >= needed; }

double segment_length(const double *b, const double *e) {
    double dx = e[0] - b[0], dy = e[1] - b[1], dz = e[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The field of a segment of length `length` and strength s at a point at
// distance `size` from its begin, perpendicular to it: the value the
// liner's sum must reach on its surface. (1 + s^2 size^2)^(3/2) is taken as
// w * sqrt(w), the rounding of the segment field's p^3, so that such a point
// of a single segment lies exactly on the surface.
double tube_threshold(double length, double size, double s) {
    double w = 1.0 + s * s * (size * size);
    return std::atan(s * length / std::sqrt(w)) / (2.0 * s * (w * std::sqrt(w))) +
           length / (2.0 * w * (1.0 + s * s * (size * size + length * length)));
}

// A face entry names the vertex it truncates to; 0 when that is no vertex
// from 1 to `vertices` (or the entry is not a number).
int32_t vertex_number(double entry, int32_t vertices) {
    if (!(entry >= 1.0 && entry < static_cast<double>(vertices) + 1.0)) return 0;
    return static_cast<int32_t>(entry);
}

}  // namespace

// kvconvliner(X, B, E, R)
double handle_kvconvliner(const double *args, const StringList *) {
    double size = args[0];
    ArrayArg ends = array_arg(args, 1);
    ArrayArg begins = array_arg(args, 2);
    ArrayArg point = array_arg(args, 3);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    // A thin tube raises the strength so that s * R = 1; a thick one keeps 1.
    double s = size >= 1.0 ? 1.0 : 1.0 / size;
    int32_t n = ends.count / 3;
    // Every end needs its segment's begin.
    if (!holds(begins, 3 * int64_t{n})) return BAD_ARGUMENT_VALUE;
    // Without a segment nothing is inside and no threshold exists: 0.
    double sum = 0.0, threshold = 0.0;
    for (int32_t i = 0; i < n; i++) {
        const double *b = begins.elements + 3 * i, *e = ends.elements + 3 * i;
        threshold = tube_threshold(segment_length(b, e), size, s);
        double f = segment_field(point.elements, b, e, s);
        // The sum saturates at 1, so overlapping segments do not swell the tube.
        if (!(sum >= 1.0)) {
            sum = sum + f;
            if (sum > 1.0) sum = 1.0;
        }
    }
    return sum - threshold;
}

// kvconvcurve(X, V, S, T)
double handle_kvconvcurve(const double *args, const StringList *) {
    double threshold = args[0];
    ArrayArg strengths = array_arg(args, 1);
    ArrayArg points = array_arg(args, 2);
    ArrayArg point = array_arg(args, 3);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    int32_t n = strengths.count;
    // n segments run through n + 1 points.
    if (!holds(points, 3 * int64_t{n} + 3)) return BAD_ARGUMENT_VALUE;
    double sum = 0.0;
    for (int32_t i = 0; i < n; i++) {
        const double *b = points.elements + 3 * i;
        // Two equal consecutive points make a segment without direction and
        // without finite field: the curve is unusable, the renderer goes on.
        if (!(segment_length(b, b + 3) > 0.0)) return BAD_ARGUMENT_VALUE;
        sum = sum + segment_field(point.elements, b, b + 3, strengths.elements[i]);
    }
    return sum - threshold;
}

// kvconvmesh(X, V, F, S, T)
double handle_kvconvmesh(const double *args, const StringList *) {
    double threshold = args[0];
    ArrayArg strengths = array_arg(args, 1);
    ArrayArg faces = array_arg(args, 2);
    ArrayArg vertices = array_arg(args, 3);
    ArrayArg point = array_arg(args, 4);
    if (point.count != 3) return BAD_ARGUMENT_VALUE;
    int32_t n = strengths.count;
    int32_t m = vertices.count / 3;
    // Every strength needs a face of three vertex numbers.
    if (!holds(faces, 3 * int64_t{n})) return BAD_ARGUMENT_VALUE;
    double sum = 0.0;
    for (int32_t i = 0; i < n; i++) {
        const double *face = faces.elements + 3 * i;
        int32_t k1 = vertex_number(face[0], m), k2 = vertex_number(face[1], m), k3 = vertex_number(face[2], m);
        // A face naming a vertex the mesh does not have is unusable.
        if (k1 == 0 || k2 == 0 || k3 == 0) return BAD_ARGUMENT_VALUE;
        const double *v = vertices.elements;
        sum = sum + triangle_field(point.elements, v + 3 * (k1 - 1), v + 3 * (k2 - 1), v + 3 * (k3 - 1),
                                   strengths.elements[i]);
    }
    return sum - threshold;
}
