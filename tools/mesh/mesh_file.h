// Mesh files: binary STL (the default), Wavefront OBJ, binary PLY, 3MF
// and binary glTF, chosen by the output's extension, each in single
// precision, and PLY and OBJ in double precision, chosen by name. An STL,
// OBJ or PLY file is its head (which holds the counts), then its vertices
// (none in STL) in order, then its triangles in order; each part is
// encoded piece by piece, so that a large mesh can be written as it is
// made, its pieces encoded side by side and written in order. A 3MF or
// glTF file is made by its library from the mesh held whole (mesh_3mf.h,
// mesh_gltf.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mesh/grid.h"
#include "mesh/mesh.h"

enum MeshFormat { MESH_STL, MESH_OBJ, MESH_PLY, MESH_3MF, MESH_GLB, MESH_PLY_DOUBLE, MESH_OBJ_DOUBLE, MESH_UNKNOWN };

// The formats, by their number: what --format calls each, the extension
// its files take, whether that extension alone chooses it, the precision
// of its coordinates (the grid's check of cells against coordinates is
// made at it), and what else its writers need to know.
struct MeshFormatRow {
    MeshFormat format;
    const char *name;         // as --format names it
    const char *extension;    // of its files, without the dot
    int by_extension;         // the format an output of that extension gets
    GridPrecision precision;  // of the coordinates it stores
    int binary;               // not for a terminal
    int lists_vertices;       // its vertices come before its triangles (STL repeats them in each)
    int streamed;             // encoded piece by piece (mesh_encode_...), else written whole by its library
};
// clang-format off
inline constexpr MeshFormatRow MESH_FORMATS[] = {
    // format         name          ext    by ext  precision               binary  lists  streamed
    {MESH_STL,        "stl",        "stl", 1,      PRECISION_SINGLE,       1,      0,     1},
    {MESH_OBJ,        "obj",        "obj", 1,      PRECISION_SINGLE,       0,      1,     1},
    {MESH_PLY,        "ply",        "ply", 1,      PRECISION_SINGLE,       1,      1,     1},
    {MESH_3MF,        "3mf",        "3mf", 1,      PRECISION_SIX_DECIMALS, 1,      1,     0},
    {MESH_GLB,        "glb",        "glb", 1,      PRECISION_SINGLE,       1,      1,     0},
    {MESH_PLY_DOUBLE, "ply-double", "ply", 0,      PRECISION_DOUBLE,       1,      1,     1},
    {MESH_OBJ_DOUBLE, "obj-double", "obj", 0,      PRECISION_DOUBLE,       0,      1,     1},
};
// clang-format on
constexpr size_t MESH_FORMAT_COUNT = sizeof MESH_FORMATS / sizeof MESH_FORMATS[0];

constexpr bool mesh_formats_in_order() {
    for (size_t i = 0; i < MESH_FORMAT_COUNT; i++)
        if (static_cast<size_t>(MESH_FORMATS[i].format) != i) return false;
    return MESH_FORMAT_COUNT == MESH_UNKNOWN;
}
static_assert(mesh_formats_in_order(), "MESH_FORMATS holds format k at row k, every format but MESH_UNKNOWN");

// By extension, case-insensitive; no extension means STL, an extension
// of no format MESH_UNKNOWN.
MeshFormat mesh_format_of(const std::string &path);
// By --format's name, case-insensitive, or MESH_UNKNOWN.
MeshFormat mesh_format_named(const std::string &name);
// The row of a format (STL's for MESH_UNKNOWN).
const MeshFormatRow &mesh_format_row(MeshFormat format);
// The names --format takes, as "stl, obj, ply, 3mf, glb, ply-double or
// obj-double".
std::string mesh_format_names();
// The extensions that choose a format, as ".stl, .obj, .ply, .3mf or
// .glb".
std::string mesh_extension_names();
// The names of the formats in double precision, as "ply-double or
// obj-double", for the advice of a refused grid.
std::string mesh_double_format_names();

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
// or double x, y, z vertices, triangle faces of int vertex numbers;
// comment lines allowed) into *mesh; 1, or 0 with *error set (a bad header, a face that
// is no triangle or names a missing vertex, data that does not match the
// header). Anything else is refused rather than guessed at.
int mesh_read_ply(const std::string &ply, Mesh *mesh, std::string *error);
