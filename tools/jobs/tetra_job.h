// One tile of korvatel mesh with the tetrahedral mesher: the samples of
// the tile's own planes (tile_samples.h); the vertex on each crossed grid
// edge placed by bisection on f in fixed chunks in the workers; the mesh
// room joins them (mesh/tetra/tetra.h), kept as a tile or, for the whole
// grid, written as it is made (mesh_writer.h).
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/session.h"
#include "host/status.h"
#include "jobs/mesh_job.h"
#include "tiles/tile_file.h"

// As mesh_run_tile, with the tetrahedral mesher.
int tetra_run_tile(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, TileData *out,
                   MeshReport *report, Error *error);
// As mesh_run_whole: the mesh written as it is made, never holding all its
// triangles.
int tetra_run_whole(Session *s, const MeshJob &job, int progress, FILE *file, TileData *out, MeshReport *report,
                    std::vector<int64_t> *pieces, int *write_failed, Error *error);
