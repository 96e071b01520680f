// Closedness, orientation and manifoldness, vertex by vertex: the corners
// of the triangles are sorted by their vertex (a counting sort), and each
// vertex's corners, as the pairs of the next and the previous vertex of
// their triangle, are checked against each other.
#include "mesh/topology.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A corner of a triangle at some vertex v: the triangle runs v -> next and
// previous -> v.
struct Corner {
    int32_t next, previous;
};

// Sorts a vertex's few corners or neighbours: most vertices have six or so.
template <typename T, typename Less>
void sort_few(T *first, size_t n, Less less) {
    if (n > 16) {
        std::sort(first, first + n, less);
        return;
    }
    for (size_t i = 1; i < n; i++) {
        const T item = first[i];
        size_t k = i;
        for (; k > 0 && less(item, first[k - 1]); k--) first[k] = first[k - 1];
        first[k] = item;
    }
}

// The fault of the n corners around vertex v, or MESH_SOUND; the corners
// are sorted by next here, and previous is scratch space.
MeshCheck vertex_check(int32_t v, Corner *corners, size_t n, std::vector<int32_t> &previous) {
    sort_few(corners, n, [](const Corner &x, const Corner &y) { return x.next < y.next; });
    previous.resize(n);
    for (size_t i = 0; i < n; i++) previous[i] = corners[i].previous;
    sort_few(previous.data(), n, [](int32_t x, int32_t y) { return x < y; });
    // Each neighbour must follow v in exactly one triangle (the edge
    // v -> x) and precede it in exactly one (x -> v).
    for (size_t i = 0, k = 0; i < n || k < n;) {
        const int32_t x = i < n && (k == n || corners[i].next <= previous[k]) ? corners[i].next : previous[k];
        size_t out = 0, in = 0;
        while (i < n && corners[i].next == x) i++, out++;
        while (k < n && previous[k] == x) k++, in++;
        if (out == 1 && in == 1) continue;
        const MeshFault fault = out + in == 1 ? MESH_OPEN_EDGE : out + in == 2 ? MESH_EDGE_SAME_WAY : MESH_CROWDED_EDGE;
        return MeshCheck{fault, v, x};
    }
    // Then following each triangle to the one across its edge previous -> v
    // is a permutation of the corners: one cycle is one fan.
    size_t at = 0, steps = 0;
    do {
        const int32_t wanted = corners[at].previous;
        at = static_cast<size_t>(
            std::lower_bound(corners, corners + n, wanted, [](const Corner &c, int32_t x) { return c.next < x; }) -
            corners);
        steps++;
    } while (at != 0);
    if (steps != n) return MeshCheck{MESH_PINCHED_VERTEX, v, -1};
    return MeshCheck{};
}

}  // namespace

MeshCheck mesh_check(const Mesh &mesh) {
    const size_t vertices = mesh.positions.size() / 3, triangles = mesh.triangles.size() / 3;
    const std::vector<int32_t> &t = mesh.triangles;
    // The corners at v will be start[v] .. start[v + 1] - 1; first each
    // vertex's count.
    std::vector<size_t> start(vertices + 1, 0);
    for (size_t i = 0; i < 3 * triangles; i++) {
        if (t[i] < 0 || static_cast<size_t>(t[i]) >= vertices) return MeshCheck{MESH_VERTEX_NUMBER, -1, -1};
        start[static_cast<size_t>(t[i]) + 1]++;
    }
    for (size_t f = 0; f < triangles; f++) {
        const int32_t *v = &t[3 * f];
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0])
            return MeshCheck{MESH_REPEATED_VERTEX, v[0] == v[1] || v[0] == v[2] ? v[0] : v[1], -1};
    }
    // start[v]: where the corners at v begin.
    for (size_t v = 0; v < vertices; v++) {
        if (start[v + 1] == 0) return MeshCheck{MESH_LONE_VERTEX, static_cast<int32_t>(v), -1};
        start[v + 1] += start[v];
    }
    // Filling moves each start to the next vertex's; one shift puts them
    // back.
    std::vector<Corner> corners(3 * triangles);
    for (size_t f = 0; f < triangles; f++)
        for (size_t k = 0; k < 3; k++)
            corners[start[static_cast<size_t>(t[3 * f + k])]++] = Corner{t[3 * f + (k + 1) % 3],
                                                                         t[3 * f + (k + 2) % 3]};
    for (size_t v = vertices; v > 0; v--) start[v] = start[v - 1];
    start[0] = 0;
    std::vector<int32_t> previous;
    for (size_t v = 0; v < vertices; v++) {
        const MeshCheck c = vertex_check(static_cast<int32_t>(v), &corners[start[v]], start[v + 1] - start[v],
                                         previous);
        if (c.fault != MESH_SOUND) return c;
    }
    return MeshCheck{};
}
