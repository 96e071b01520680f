// Binary glTF (.glb) through tinygltf: one mesh of one primitive, its
// positions single-precision floats with their bounds and its triangles
// 32-bit indices, in one buffer; a node and a scene show it. glTF has no
// unit of its own choosing (its readers take metres), so the coordinates
// are written as they are.
#pragma once
#include <cstdio>
#include <string>

#include "mesh/mesh.h"

// Writes mesh as a binary glTF file; 1, or 0 with *why set.
int mesh_write_glb(FILE *file, const Mesh &mesh, std::string *why);
// Reads the bytes of a binary glTF file's first mesh primitive (triangles,
// float positions, unsigned indices); 1, or 0 with *why set.
int mesh_read_glb(const std::string &bytes, Mesh *mesh, std::string *why);
