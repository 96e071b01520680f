// 3MF files through lib3mf (its 1.x interface): one mesh object, built
// once, in the unit the file names. The library writes a coordinate as a
// single-precision number with six decimals. The identifiers the format
// asks for are made from the mesh itself, so the same mesh gives the same
// bytes.
#pragma once
#include <cstdio>
#include <string>

#include "mesh/mesh.h"
#include "mesh/mesh_file.h"

// Writes mesh as a 3MF file in unit; 1, or 0 with *why set (the library's
// refusal, or a write that failed).
int mesh_write_3mf(FILE *file, const Mesh &mesh, MeshUnit unit, std::string *why);

// What a 3MF file holds, read back by the library.
struct Read3mf {
    Mesh mesh;        // the first mesh object's
    int objects = 0;  // mesh objects
    int build_items = 0;
    MeshUnit unit = MESH_MILLIMETRE;
    int oriented_manifold = 0;  // as the library judges the object
};
// Reads the bytes of a 3MF file; 1, or 0 with *why set.
int mesh_read_3mf(const std::string &bytes, Read3mf *out, std::string *why);
