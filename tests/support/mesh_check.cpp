// Mesh readers and topology.
#include "support/mesh_check.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

// A file that cannot be opened gives an empty string, which both callers turn down by their own
// checks: read_stl by size, read_ply by the absent end_header.
std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

bool read_stl(const std::string &path, TriMesh *mesh) {
    std::string data = file_bytes(path);
    if (data.size() < 84) return false;
    uint32_t count;
    std::memcpy(&count, data.data() + 80, 4);
    // An 84-byte prefix ends in the triangle count, then come 50 bytes per triangle, so one
    // triangle makes exactly 134 bytes. The exact match keeps every later read inside data.
    if (data.size() != 84 + 50 * static_cast<size_t>(count)) return false;
    std::map<std::tuple<float, float, float>, int> index;
    mesh->positions.clear();
    mesh->triangles.clear();
    for (uint32_t t = 0; t < count; t++) {
        // The 12 skips the record's normal; the two bytes after the corners are passed over by the
        // stride of 50.
        const char *p = data.data() + 84 + 50 * static_cast<size_t>(t) + 12;
        for (int k = 0; k < 3; k++) {
            float v[3];
            std::memcpy(v, p + 12 * k, 12);
            auto key = std::make_tuple(v[0], v[1], v[2]);
            auto found = index.find(key);
            int id;
            if (found == index.end()) {
                // Taken before the append, so the first new corner gets 0 and the next 1.
                id = static_cast<int>(mesh->positions.size() / 3);
                index.emplace(key, id);
                mesh->positions.insert(mesh->positions.end(), v, v + 3);
            } else {
                id = found->second;
            }
            mesh->triangles.push_back(id);
        }
    }
    return true;
}

bool read_ply(const std::string &path, TriMesh *mesh) {
    std::string data = file_bytes(path);
    size_t end = data.find("end_header\n");
    if (end == std::string::npos || data.rfind("ply\nformat binary_little_endian 1.0\n", 0) != 0) return false;
    size_t vertices = 0, faces = 0;
    std::istringstream header(data.substr(0, end));
    std::string line;
    while (std::getline(header, line)) {
        // sscanf leaves its target alone when the text does not match, so both patterns can be
        // tried on every line without losing a count found earlier.
        std::sscanf(line.c_str(), "element vertex %zu", &vertices);
        std::sscanf(line.c_str(), "element face %zu", &faces);
    }
    const char *p = data.data() + end + 11;
    // A vertex is three floats; a face is a count byte and three ints. Four of each need 48 + 52 =
    // 100 bytes after the header. This must hold before the copies below.
    if (data.size() != end + 11 + 12 * vertices + 13 * faces) return false;
    mesh->positions.resize(3 * vertices);
    std::memcpy(mesh->positions.data(), p, 12 * vertices);
    p += 12 * vertices;
    mesh->triangles.resize(3 * faces);
    for (size_t f = 0; f < faces; f++, p += 13) {
        if (p[0] != 3) return false;
        std::memcpy(&mesh->triangles[3 * f], p + 1, 12);
    }
    return true;
}

bool read_obj(const std::string &path, TriMesh *mesh) {
    std::ifstream in(path);
    std::string line;
    mesh->positions.clear();
    mesh->triangles.clear();
    while (std::getline(in, line)) {
        float x, y, z;
        int a, b, c;
        if (std::sscanf(line.c_str(), "v %f %f %f", &x, &y, &z) == 3) {
            mesh->positions.insert(mesh->positions.end(), {x, y, z});
        } else if (std::sscanf(line.c_str(), "f %d %d %d", &a, &b, &c) == 3) {
            // OBJ counts vertices from 1, TriMesh from 0.
            mesh->triangles.insert(mesh->triangles.end(), {a - 1, b - 1, c - 1});
        }
    }
    return !mesh->triangles.empty();
}

Topology topology(const TriMesh &mesh) {
    Topology t{0, 0, 0, 0, 0.0, 0};
    std::map<std::pair<int, int>, int> directed;  // directed edge -> uses
    for (size_t i = 0; i < mesh.triangles.size(); i += 3) {
        const int v[3] = {mesh.triangles[i], mesh.triangles[i + 1], mesh.triangles[i + 2]};
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) t.degenerate++;
        // Triangle 0 1 2 records (0,1), (1,2), (2,0); a neighbour wound the same way records the
        // shared edge reversed.
        for (int k = 0; k < 3; k++) directed[{v[k], v[(k + 1) % 3]}]++;
        const float *a = &mesh.positions[3 * v[0]], *b = &mesh.positions[3 * v[1]], *c = &mesh.positions[3 * v[2]];
        // Signed volume of the tetrahedron from the origin to the triangle; over a closed mesh the
        // parts outside cancel. Corners (1,0,0), (0,1,0), (0,0,1) give 1/6.
        t.volume += (static_cast<double>(a[0]) * (static_cast<double>(b[1]) * c[2] - static_cast<double>(b[2]) * c[1]) -
                     static_cast<double>(a[1]) * (static_cast<double>(b[0]) * c[2] - static_cast<double>(b[2]) * c[0]) +
                     static_cast<double>(a[2]) *
                         (static_cast<double>(b[0]) * c[1] - static_cast<double>(b[1]) * c[0])) /
                    6.0;
    }
    long undirected = 0;
    for (const auto &[edge, uses] : directed) {
        const int a = edge.first, b = edge.second;
        auto reverse = directed.find({b, a});
        const int back = reverse == directed.end() ? 0 : reverse->second;
        // An edge present both ways is counted from its a < b entry, a one-way edge from its only
        // entry. An edge from a vertex to itself finds itself as reverse and is not counted.
        if (a < b || back == 0) {
            undirected++;
            // Two uses in the same direction also sum to 2 and pass here; the check on uses below
            // catches them.
            if (uses + back != 2) t.edges_not_twice++;
        }
        if (uses > 1) t.edges_same_direction++;
    }
    // Only vertices that triangles refer to count towards V. A tetrahedron gives 4 - 6 + 4 = 2.
    std::map<int, int> used;
    for (int v : mesh.triangles) used[v] = 1;
    t.euler = static_cast<long>(used.size()) - undirected + static_cast<long>(mesh.triangles.size() / 3);
    // Around each vertex, the sides of its triangles opposite it must chain
    // into one cycle: each link vertex followed once, all in one loop.
    std::map<int, std::map<int, int>> link;  // vertex -> (a -> b) for each triangle v a b
    std::map<int, int> repeats;
    for (size_t i = 0; i < mesh.triangles.size(); i += 3)
        for (int k = 0; k < 3; k++) {
            const int v = mesh.triangles[i + k], a = mesh.triangles[i + (k + 1) % 3],
                      b = mesh.triangles[i + (k + 2) % 3];
            if (!link[v].emplace(a, b).second) repeats[v] = 1;
        }
    for (const auto &[v, next] : link) {
        if (repeats.count(v)) {
            t.vertices_not_fans++;
            continue;
        }
        size_t steps = 0;
        int at = next.begin()->first;
        // An open fan ends at a missing key. The step bound stops a walk that falls into a loop
        // that never returns to its start.
        do {
            auto found = next.find(at);
            if (found == next.end()) break;
            at = found->second;
            steps++;
        } while (at != next.begin()->first && steps <= next.size());
        // Two separate fans of three triangles meeting at v return to the start after 3 steps of
        // 6, so the step count tells them from one fan.
        if (at != next.begin()->first || steps != next.size()) t.vertices_not_fans++;
    }
    return t;
}

void on_threads(int64_t count, const std::function<void(int64_t, int)> &work) {
    std::atomic<int64_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            // The atomic increment gives each item to one thread, but calls to work overlap and
            // may finish in any order.
            for (int64_t i = next++; i < count; i = next++) work(i, t);
        });
    // The threads hold references to next and work, so they must end before this returns.
    for (std::thread &t : threads) t.join();
}
