// Writing the tetrahedral mesher's whole mesh as it is made, for korvatel mesh
// without --tile: the triangles come block layer after block layer (four cell
// layers across z), each made and encoded in threads, and are written in
// order by a thread of their own while the next are made; the mesh is
// never held whole, but for a format its library writes whole (3MF, glTF).
// The pieces are found on the way.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/status.h"
#include "mesh/blocks.h"
#include "mesh/mesh_file.h"
#include "mesh/tetra/tetra.h"

// Writes the mesh of m (its vertices placed) to file in format, on jobs
// threads; *triangles gets their count and pieces the triangle counts of
// its pieces (mesh_pieces). 1; or 0, with *error set (a usage error) when
// no mesh file can number its vertices or triangles, else when writing
// failed.
int mesh_stream(const MeshVertices &m, const ParallelFor &threads, int jobs, FILE *file, MeshFormat format,
                MeshUnit unit, int64_t *triangles, std::vector<int64_t> *pieces, Error *error);
