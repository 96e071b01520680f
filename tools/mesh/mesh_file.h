// Mesh files: binary STL (the default), Wavefront OBJ, binary PLY, 3MF
// and binary glTF, chosen by the output's extension. An STL, OBJ or PLY
// file is its head (which holds the counts), then its vertices (none in
// STL) in order, then its triangles in order; each part is encoded piece
// by piece, so that a large mesh can be written as it is made, its pieces
// encoded side by side and written in order. A 3MF or glTF file is made
// by its library from the mesh held whole (mesh_3mf.h, mesh_gltf.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mesh/mesh.h"

enum MeshFormat { MESH_STL, MESH_OBJ, MESH_PLY, MESH_3MF, MESH_GLB, MESH_UNKNOWN };

// Each format once: its name (the extension and the word of --format),
// whether it is binary (never written to a terminal), whether it stores
// single-precision coordinates, and whether it is encoded piece by piece
// (mesh_encode_...) or written whole by its library.
struct MeshFormatRow {
    MeshFormat format;
    const char *name;
    int binary;
    int single_precision;
    int streamed;
};
extern const MeshFormatRow MESH_FORMATS[];
extern const size_t MESH_FORMAT_COUNT;
// The row of a format (not MESH_UNKNOWN).
const MeshFormatRow &mesh_format_row(MeshFormat format);
// "stl, obj, ply, 3mf or glb" for the messages, each name after prefix.
std::string mesh_format_names(const char *prefix = "");

// By extension, case-insensitive; no extension means STL.
MeshFormat mesh_format_of(const std::string &path);

// The length unit a 3MF file names (the other formats name none).
enum MeshUnit { MESH_MICROMETRE, MESH_MILLIMETRE, MESH_CENTIMETRE, MESH_INCH, MESH_FOOT, MESH_METRE };
// The unit of --unit: micron, mm, cm, inch, ft or m; 1, or 0.
int mesh_unit_of(const std::string &word, MeshUnit *unit);
constexpr char MESH_UNIT_WORDS[] = "micron, mm, cm, inch, ft or m";

// The most vertices a mesh file numbers (PLY's and the tile file's signed
// 32-bit numbers), and the most triangles (STL's unsigned 32-bit count).
constexpr int64_t MESH_MOST_VERTICES = 2147483647;
constexpr int64_t MESH_MOST_TRIANGLES = 4294967295;
// Whether a mesh of these counts can be written; 1, or 0 with *why set.
int mesh_countable(int64_t vertices, int64_t triangles, std::string *why);

// Appends the head, one vertex, one triangle (its vertices' numbers from
// 0 and their positions) to out.
void mesh_encode_head(MeshFormat format, int64_t vertices, int64_t triangles, std::string *out);
void mesh_encode_vertex(MeshFormat format, const double p[3], std::string *out);
void mesh_encode_triangle(MeshFormat format, const int64_t v[3], const double *const p[3], std::string *out);

// Writes a mesh held whole (in unit, for a 3MF file); 1, or 0 when writing
// failed, with *why set when the format's library refused the mesh.
int mesh_write(FILE *file, const Mesh &mesh, MeshFormat format, MeshUnit unit = MESH_MILLIMETRE,
               std::string *why = nullptr);

// Reads a binary PLY of the shape mesh_write gives it (little-endian float
// x, y, z vertices, triangle faces of int vertex numbers; comment lines
// allowed) into *mesh; 1, or 0 with *error set (a bad header, a face that
// is no triangle or names a missing vertex, data that does not match the
// header). Anything else is refused rather than guessed at.
int mesh_read_ply(const std::string &ply, Mesh *mesh, std::string *error);
