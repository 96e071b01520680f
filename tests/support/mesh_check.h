// Readers of the mesh files korvatel writes and the topology of a triangle
// mesh, for the command-level tests and the mesh room's own tests; and how
// those share out work on threads.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TriMesh {
    std::vector<float> positions;  // 3 per vertex
    std::vector<int> triangles;    // 3 per triangle
};

// Readers: STL vertices are merged where their coordinates are equal.
bool read_stl(const std::string &path, TriMesh *mesh);
bool read_ply(const std::string &path, TriMesh *mesh);
bool read_obj(const std::string &path, TriMesh *mesh);

struct Topology {
    long edges_not_twice;       // undirected edges not used by exactly two triangles
    long edges_same_direction;  // edges whose two triangles run it the same way
    long degenerate;            // triangles with a repeated vertex
    long euler;                 // V - E + F
    double volume;              // signed, positive for outward normals
    long vertices_not_fans;     // vertices whose triangles do not make one closed fan around them
};
Topology topology(const TriMesh &mesh);

// Runs work(item, thread) for every item on four threads, items taken in
// increasing order as threads become free (a ParallelFor of the mesh room).
void on_threads(int64_t count, const std::function<void(int64_t, int)> &work);
