// Mesh files: binary STL (the default), Wavefront OBJ and binary PLY,
// chosen by the output's extension. A file is its head (which holds the
// counts), then its vertices (none in STL) in order, then its triangles in
// order; each part is encoded piece by piece, so that a large mesh can be
// written as it is made, its pieces encoded side by side and written in
// order.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "mesh/mesh.h"

enum MeshFormat { MESH_STL, MESH_OBJ, MESH_PLY, MESH_UNKNOWN };
// Their names and extensions, in the order of MeshFormat.
inline constexpr const char *MESH_FORMAT_NAMES[MESH_UNKNOWN] = {"stl", "obj", "ply"};

// By extension, case-insensitive; no extension means STL.
MeshFormat mesh_format_of(const std::string &path);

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

// Writes a mesh held whole; 1, or 0 when writing failed.
int mesh_write(FILE *file, const Mesh &mesh, MeshFormat format);

// Reads a binary PLY of the shape mesh_write gives it (little-endian float
// x, y, z vertices, triangle faces of int vertex numbers; comment lines
// allowed) into *mesh; 1, or 0 with *error set (a bad header, a face that
// is no triangle or names a missing vertex, data that does not match the
// header). Anything else is refused rather than guessed at.
int mesh_read_ply(const std::string &ply, Mesh *mesh, std::string *error);
