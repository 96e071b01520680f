// The table of mesh formats, the writers of the formats encoded piece by
// piece, and the reader of the PLY files they write. STL and PLY store
// single-precision little-endian values; OBJ stores text with 9
// significant digits, enough to give back the same single-precision
// values. The double formats store each coordinate as the double it is:
// PLY's 8-byte values, OBJ's text with 17 significant digits. 3MF and
// glTF are written by their libraries (mesh_3mf.cpp, mesh_gltf.cpp).
#include "mesh/mesh_file.h"

#include "mesh/mesh_3mf.h"
#include "mesh/mesh_gltf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

void put_u32(std::string *out, uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; i++) b[i] = static_cast<char>(v >> (8 * i));
    out->append(b, 4);
}

void put_f32(std::string *out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put_u32(out, v);
}

void put_f64(std::string *out, double f) {
    uint64_t v;
    std::memcpy(&v, &f, 8);
    put_u32(out, static_cast<uint32_t>(v));
    put_u32(out, static_cast<uint32_t>(v >> 32));
}

// A list of names as a sentence: "a, b or c".
std::string names_text(const std::string *names, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++) text += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + names[i];
    return text;
}

}  // namespace

const MeshFormatRow &mesh_format_row(MeshFormat format) {
    return MESH_FORMATS[format == MESH_UNKNOWN ? MESH_STL : format];
}

int mesh_unit_of(const std::string &word, MeshUnit *unit) {
    static const struct {
        const char *word;
        MeshUnit unit;
    } units[] = {{"micron", MESH_MICROMETRE}, {"mm", MESH_MILLIMETRE}, {"cm", MESH_CENTIMETRE},
                 {"inch", MESH_INCH},         {"ft", MESH_FOOT},       {"m", MESH_METRE}};
    for (const auto &u : units)
        if (word == u.word) {
            *unit = u.unit;
            return 1;
        }
    return 0;
}

MeshFormat mesh_format_of(const std::string &path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return MESH_STL;
    std::string ext;
    for (char c : path.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const MeshFormatRow &row : MESH_FORMATS)
        if (row.by_extension && ext == row.extension) return row.format;
    return MESH_UNKNOWN;
}

MeshFormat mesh_format_named(const std::string &name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const MeshFormatRow &row : MESH_FORMATS)
        if (lower == row.name) return row.format;
    return MESH_UNKNOWN;
}

std::string mesh_format_names() {
    std::string names[MESH_FORMAT_COUNT];
    for (size_t i = 0; i < MESH_FORMAT_COUNT; i++) names[i] = MESH_FORMATS[i].name;
    return names_text(names, MESH_FORMAT_COUNT);
}

std::string mesh_extension_names() {
    std::string names[MESH_FORMAT_COUNT];
    size_t count = 0;
    for (const MeshFormatRow &row : MESH_FORMATS)
        if (row.by_extension) names[count++] = std::string(".") + row.extension;
    return names_text(names, count);
}

std::string mesh_double_format_names() {
    std::string names[MESH_FORMAT_COUNT];
    size_t count = 0;
    for (const MeshFormatRow &row : MESH_FORMATS)
        if (row.precision == PRECISION_DOUBLE) names[count++] = row.name;
    return names_text(names, count);
}

int mesh_countable(int64_t vertices, int64_t triangles, std::string *why) {
    if (vertices > MESH_MOST_VERTICES) {
        *why = "the mesh would have " + std::to_string(vertices) + " vertices, more than the " +
               std::to_string(MESH_MOST_VERTICES) + " mesh and tile files can number";
        return 0;
    }
    if (triangles > MESH_MOST_TRIANGLES) {
        *why = "the mesh would have " + std::to_string(triangles) + " triangles, more than the " +
               std::to_string(MESH_MOST_TRIANGLES) + " an STL file can count";
        return 0;
    }
    return 1;
}

void mesh_encode_head(MeshFormat format, int64_t vertices, int64_t triangles, std::string *out) {
    char text[512];
    switch (format) {
        case MESH_STL: {
            char header[80] = {};
            std::snprintf(header, sizeof header, "korvatel mesh, %lld triangles", static_cast<long long>(triangles));
            out->append(header, 80);
            put_u32(out, static_cast<uint32_t>(triangles));
            return;
        }
        case MESH_OBJ:
        case MESH_OBJ_DOUBLE: out->append("# korvatel mesh\n"); return;
        case MESH_PLY:
        case MESH_PLY_DOUBLE: {
            const char *type = format == MESH_PLY ? "float" : "double";
            std::snprintf(text, sizeof text,
                          "ply\nformat binary_little_endian 1.0\ncomment korvatel mesh\n"
                          "element vertex %lld\nproperty %s x\nproperty %s y\nproperty %s z\n"
                          "element face %lld\nproperty list uchar int vertex_indices\nend_header\n",
                          static_cast<long long>(vertices), type, type, type, static_cast<long long>(triangles));
            out->append(text);
            return;
        }
        case MESH_3MF:
        case MESH_GLB:
        case MESH_UNKNOWN: return;
    }
}

void mesh_encode_vertex(MeshFormat format, const double p[3], std::string *out) {
    char text[96];
    switch (format) {
        case MESH_STL: return;
        case MESH_OBJ: {
            const int n = std::snprintf(text, sizeof text, "v %.9g %.9g %.9g\n",
                                        static_cast<double>(static_cast<float>(p[0])),
                                        static_cast<double>(static_cast<float>(p[1])),
                                        static_cast<double>(static_cast<float>(p[2])));
            out->append(text, static_cast<size_t>(n));
            return;
        }
        case MESH_OBJ_DOUBLE: {
            const int n = std::snprintf(text, sizeof text, "v %.17g %.17g %.17g\n", p[0], p[1], p[2]);
            out->append(text, static_cast<size_t>(n));
            return;
        }
        case MESH_PLY:
            for (int i = 0; i < 3; i++) put_f32(out, static_cast<float>(p[i]));
            return;
        case MESH_PLY_DOUBLE:
            for (int i = 0; i < 3; i++) put_f64(out, p[i]);
            return;
        case MESH_3MF:
        case MESH_GLB:
        case MESH_UNKNOWN: return;
    }
}

void mesh_encode_triangle(MeshFormat format, const int64_t v[3], const double *const p[3], std::string *out) {
    char text[96];
    switch (format) {
        case MESH_STL: {
            double e1[3], e2[3], n[3];
            for (int i = 0; i < 3; i++) {
                e1[i] = p[1][i] - p[0][i];
                e2[i] = p[2][i] - p[0][i];
            }
            n[0] = e1[1] * e2[2] - e1[2] * e2[1];
            n[1] = e1[2] * e2[0] - e1[0] * e2[2];
            n[2] = e1[0] * e2[1] - e1[1] * e2[0];
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Little-endian floats, as the machines this runs on store them.
            static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "STL is little-endian");
            float values[12];
            for (int i = 0; i < 3; i++) values[i] = length > 0.0 ? static_cast<float>(n[i] / length) : 0.0f;
            for (int k = 0; k < 3; k++)
                for (int i = 0; i < 3; i++) values[3 + 3 * k + i] = static_cast<float>(p[k][i]);
            char bytes[50] = {};
            std::memcpy(bytes, values, sizeof values);
            out->append(bytes, sizeof bytes);
            return;
        }
        case MESH_OBJ:
        case MESH_OBJ_DOUBLE: {
            const int n = std::snprintf(text, sizeof text, "f %lld %lld %lld\n", static_cast<long long>(v[0] + 1),
                                        static_cast<long long>(v[1] + 1), static_cast<long long>(v[2] + 1));
            out->append(text, static_cast<size_t>(n));
            return;
        }
        case MESH_PLY:
        case MESH_PLY_DOUBLE:
            out->push_back(3);
            for (int k = 0; k < 3; k++) put_u32(out, static_cast<uint32_t>(v[k]));
            return;
        case MESH_3MF:
        case MESH_GLB:
        case MESH_UNKNOWN: return;
    }
}

int mesh_write(FILE *file, const Mesh &mesh, MeshFormat format, MeshUnit unit, std::string *why) {
    if (format == MESH_UNKNOWN) return 0;
    std::string refused;
    if (format == MESH_3MF) return mesh_write_3mf(file, mesh, unit, why ? why : &refused);
    if (format == MESH_GLB) return mesh_write_glb(file, mesh, why ? why : &refused);
    const int64_t vertices = static_cast<int64_t>(mesh.positions.size() / 3);
    const int64_t triangles = static_cast<int64_t>(mesh.triangles.size() / 3);
    std::string out;
    mesh_encode_head(format, vertices, triangles, &out);
    int ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // In pieces of about a mebibyte.
    constexpr int64_t PIECE = 16384;
    for (int64_t v = 0; ok && v < vertices; v += PIECE) {
        out.clear();
        for (int64_t k = v; k < std::min(vertices, v + PIECE); k++)
            mesh_encode_vertex(format, &mesh.positions[static_cast<size_t>(3 * k)], &out);
        ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    }
    for (int64_t t = 0; ok && t < triangles; t += PIECE) {
        out.clear();
        for (int64_t k = t; k < std::min(triangles, t + PIECE); k++) {
            int64_t v[3];
            const double *p[3];
            for (int i = 0; i < 3; i++) {
                v[i] = mesh.triangles[static_cast<size_t>(3 * k + i)];
                p[i] = &mesh.positions[static_cast<size_t>(3 * v[i])];
            }
            mesh_encode_triangle(format, v, p, &out);
        }
        ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    }
    return ok && !std::ferror(file);
}

namespace {

uint32_t get_u32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

struct PlyHeader {
    uint64_t vertices = 0, faces = 0;
    size_t data = 0;          // offset of the first vertex
    uint64_t coordinate = 4;  // bytes: 4 float, 8 double
};

int read_ply_header(const std::string &ply, PlyHeader *h, std::string *error) {
    const size_t end = ply.find("end_header\n");
    if (ply.compare(0, 4, "ply\n") != 0 || end == std::string::npos) {
        *error = "not a PLY file";
        return 0;
    }
    h->data = end + std::strlen("end_header\n");
    std::istringstream lines(ply.substr(4, end - 4));
    std::string line;
    std::vector<std::string> expected = {"format binary_little_endian 1.0",
                                         "element vertex",
                                         "property float x",
                                         "property float y",
                                         "property float z",
                                         "element face",
                                         "property list uchar int vertex_indices"};
    size_t next = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("comment", 0) == 0 || line.rfind("obj_info", 0) == 0) continue;
        // The coordinates are all floats or all doubles, as the first says.
        if (next == 2 && line == "property double x") {
            h->coordinate = 8;
            for (size_t i = 2; i < 5; i++) expected[i].replace(9, 5, "double");
        }
        if (next == expected.size() || line.rfind(expected[next], 0) != 0) {
            *error = "unexpected PLY header line '" + line + "'";
            return 0;
        }
        if (next == 1 || next == 5) {
            std::istringstream count(line.substr(expected[next].size()));
            uint64_t n = 0;
            if (!(count >> n)) {
                *error = "bad PLY element count in '" + line + "'";
                return 0;
            }
            (next == 1 ? h->vertices : h->faces) = n;
        } else if (line != expected[next]) {
            *error = "unexpected PLY header line '" + line + "'";
            return 0;
        }
        next++;
    }
    if (next != expected.size()) {
        *error = "incomplete PLY header";
        return 0;
    }
    return 1;
}

}  // namespace

int mesh_read_ply(const std::string &ply, Mesh *mesh, std::string *error) {
    PlyHeader h;
    if (!read_ply_header(ply, &h, error)) return 0;
    const uint64_t limit = UINT32_MAX / 3;
    const uint64_t vertex_bytes = 3 * h.coordinate;
    if (h.vertices > limit || h.faces > limit || ply.size() - h.data != vertex_bytes * h.vertices + 13 * h.faces) {
        *error = "the PLY data does not match its header";
        return 0;
    }
    const unsigned char *data = reinterpret_cast<const unsigned char *>(ply.data()) + h.data;
    mesh->positions.resize(3 * h.vertices);
    for (uint64_t i = 0; i < 3 * h.vertices; i++) {
        const unsigned char *at = data + h.coordinate * i;
        if (h.coordinate == 8) {
            const uint64_t bits = get_u32(at) | static_cast<uint64_t>(get_u32(at + 4)) << 32;
            std::memcpy(&mesh->positions[i], &bits, 8);
        } else {
            const uint32_t bits = get_u32(at);
            float f;
            std::memcpy(&f, &bits, 4);
            mesh->positions[i] = f;
        }
    }
    mesh->triangles.resize(3 * h.faces);
    const unsigned char *face = data + vertex_bytes * h.vertices;
    for (uint64_t f = 0; f < h.faces; f++, face += 13) {
        if (face[0] != 3) {
            *error = "a PLY face is not a triangle";
            return 0;
        }
        for (int k = 0; k < 3; k++) {
            const uint32_t index = get_u32(face + 1 + 4 * k);
            if (index >= h.vertices) {
                *error = "a PLY face names a vertex that is not there";
                return 0;
            }
            mesh->triangles[3 * f + k] = static_cast<int32_t>(index);
        }
    }
    return 1;
}
