// What mesh, render, merge and the MPI driver share to split a run into
// tiles: checking the options, running one tile of a mesh or a picture
// with an open session, the model's fingerprint, and putting tiles
// together into the output file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/mesh_io.h"
#include "tools/mesher.h"
#include "tools/session.h"
#include "tools/tile_file.h"

struct MeshJob {
    MeshGrid g;
    MeshFormat format;   // of -o without --tile
    int32_t tile = 1, tiles = 1;
    int tiled = 0;       // --tile was given
};

// Checks the options; 0, or the exit status after a message. with_output:
// -o must name a mesh file, or a tile file with --tile.
int mesh_prepare(const MeshOptions &o, MeshJob *job, int with_output);

struct RenderJob {
    double lo[3], hi[3];
    int width, height;
    double azimuth, elevation, step;
    int32_t tile = 1, tiles = 1;
    int tiled = 0;
};

int render_prepare(const RenderOptions &o, RenderJob *job, int with_output);

// A fingerprint of everything that makes the model's values: its files,
// the body, the coordinate elements and the parameters; *name describes it
// for messages.
uint64_t model_fingerprint(const Session &s, const ModelOptions &o, std::string *name);

struct MeshTimes {
    double sampling = 0.0, vertices = 0.0;
};

// Meshes tile of tiles of the grid; 1 with *out filled, or 0 with *error set.
int mesh_run_tile(Session *s, const MeshGrid &g, int32_t tile, int32_t tiles, int jobs, int progress, TileData *out,
                  MeshTimes *times, std::string *error);
// Renders the rows of tile of tiles; 1, or 0 with *error set.
int render_run_tile(Session *s, const RenderJob &job, int32_t tile, int32_t tiles, int jobs, int progress,
                    TileData *out, std::string *error);

// The extension of a tile file.
constexpr char TILE_EXTENSION[] = ".kvtile";
int has_extension(const std::string &path, const std::string &extension);

// Writes bytes to path through a temporary; 1, or 0 with *error set.
int write_whole_file(const std::string &path, const std::string &bytes, std::string *error);

// Checks that tiles (read from files called names) make one whole mesh or
// picture: same kind, version, model, grid or picture and bounds, each
// tile once and none missing. 1, or 0 with *error set.
int tiles_check(const std::vector<TileData> &tiles, const std::vector<std::string> &names, std::string *error);
// Puts checked tiles together into output (.stl, .obj, .ply for meshes,
// .png for pictures); 0, or the exit status after *error is set.
int tiles_write(const std::vector<TileData> &tiles, const std::vector<std::string> &names, const std::string &output,
                std::string *error);
