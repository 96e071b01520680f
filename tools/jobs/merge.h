// Writing a merged set of tiles: the mesh file or the picture that one run
// without --tile writes, shared by korvatel merge and korvatel-mpi.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/status.h"
#include "tiles/tile_file.h"

// Where and how the merged tiles are written.
struct MergeOutput {
    std::string path;                 // "-": standard output
    std::string format;               // mesh tiles: --format (a name of MESH_FORMATS), or empty (by the extension)
    std::string unit;                 // mesh tiles written as 3MF: --unit, or empty (millimetres)
    std::vector<std::string> inputs;  // files the run read, which the output may not replace
    int progress = 0;                 // show the phase
};

// A model's name from a tile, escaped and cut for a message.
std::string tile_name_echo(const std::string &name);
// Text from tiles that a merge prints (a failure's description) made safe:
// control bytes escaped, lines and their number cut to a sane length.
std::string tile_text_echo(const std::string &text);

// Puts checked tiles together into the output (a mesh file for
// meshes, .png for pictures); 1, or 0 with *error set, writing nothing,
// when the mesh they make is not closed, consistently oriented and
// manifold (a usage error: bad input). pieces: the triangle counts of the
// mesh's pieces (mesh_pieces), left empty for a picture.
int tiles_write(const std::vector<TileData> &tiles, const std::vector<std::string> &names, const MergeOutput &output,
                std::vector<int64_t> *pieces, Error *error);
