// One run of korvatel mesh over an open session, shared by korvatel and
// korvatel-mpi: checking the options, and meshing the whole grid or one
// tile (a slab of it) of the run. The blocks of the grid that the model's
// intervals prove outside or inside are not sampled; the rest are sampled
// in forked workers, and the job's mesher (--mesher) makes the mesh.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/output.h"
#include "host/session.h"
#include "host/status.h"
#include "jobs/meshers.h"
#include "jobs/search.h"
#include "jobs/summary.h"
#include "mesh/grid.h"
#include "mesh/mesh_file.h"
#include "tiles/tile_file.h"

struct MeshOptions {
    ModelOptions model;
    std::string bounds;  // six numbers, or auto (auto:S)
    int resolution = 64;
    std::string output;           // "-": standard output
    std::string format;           // --format stl|obj|ply|3mf|glb; empty: by -o's extension (STL for -)
    std::string unit;             // --unit of a 3MF file; empty: millimetres
    std::string jobs;             // --jobs as written; empty: the default (one per processor, or per rank)
    std::string tile;             // --tile K/N: only the K-th of N slabs, as a tile file
    bool allow_failures = false;  // failed points do not make the exit status 1
    bool no_prune = false;        // sample every grid point
    std::string mesher;           // --mesher as written; empty: the default
    std::string tolerance;        // --tolerance as written; empty: the default
    std::string memory;           // --memory as written; empty: the machine's figures
    bool watch = false;           // run again on every save (korvatel only)
    std::string accuracy;         // --accuracy as written; empty: --resolution says
    SummaryOptions summary;       // --verbose, --json
};

struct MeshJob {
    MeshGrid g;                       // once the bounds are known
    MeshFormat format;                // of -o without --tile
    MeshUnit unit = MESH_MILLIMETRE;  // a 3MF file's
    // Of the coordinates written: the format's, or a tile's doubles.
    GridPrecision precision = PRECISION_DOUBLE;
    int32_t tile = 1, tiles = 1;
    int tiled = 0;  // --tile was given
    int jobs = 1;   // worker processes, and threads
    int resolution = 64;
    int automatic = 0;       // --bounds auto: the grid waits for mesh_find_bounds
    double search = 1000.0;  // the half side of the cube it searches
    int prune = 1;           // let the intervals skip blocks
    TileMesher mesher = DEFAULT_MESHER;
    DualSettings dual{DUAL_DEFAULT_TOLERANCE, DUAL_DEFAULT_LEVELS};
    int64_t memory = -1;    // --memory in bytes; -1: the machine's figures
    double accuracy = 0.0;  // --accuracy: the resolution follows from the box; 0: --resolution
};

// The resolution at which the dual mesh with tolerance (in cells) keeps
// within accuracy of the surface: the largest cell side at most accuracy
// over the larger of the tolerance and ACCURACY_CELLS, on the box lo .. hi.
// Depends on nothing but these, so every tile and rank finds the same.
constexpr double ACCURACY_CELLS = 0.05;
int64_t mesh_accuracy_resolution(const double lo[3], const double hi[3], double accuracy, double tolerance);

// Checks the options; 1, or 0 with *error set. with_output: -o must name
// a mesh file, or a tile file with --tile. default_jobs: the workers
// without --jobs.
int mesh_prepare(const MeshOptions &o, MeshJob *job, int with_output, int default_jobs, Error *error);
// Makes the grid on the box and checks it against the options (every side
// a cell at least, --tile's N at most the layers); 1, or 0 with *error set.
int mesh_grid(MeshJob *job, const double lo[3], const double hi[3], Error *error);
// For --bounds auto: finds the box (run_options.h) and makes the grid on
// it; 1, or 0 with *error set. Nothing to do for a box given.
int mesh_find_bounds(Session *s, MeshJob *job, Error *error);

// The format a mesh is written to output in: format (a name of MESH_FORMATS)
// when given, which must then agree with output's extension if that
// names a mesh format; else by the extension, STL for standard output
// ("-"). 1, or 0 with *error set.
int mesh_output_format(const std::string &output, const std::string &format, MeshFormat *out, Error *error);
// Whether g's cells are coarse enough for their coordinates to place
// vertices apart, in doubles and in precision (that of the file written);
// 1, or 0 with *error set (a usage error: "WHAT x side is too short ...",
// with the double formats offered where the file's floats are the
// trouble).
int mesh_precise_enough(const MeshGrid &g, GridPrecision precision, const std::string &what, int32_t resolution,
                        Error *error);
// --unit as written (empty: millimetres), which only a 3MF file names and
// a tile does not hold; 1, or 0 with *error set.
int mesh_unit_parse(const std::string &unit, MeshFormat format, int tiled, MeshUnit *out, Error *error);
// What the mesh or its tile is, for the output's checks.
OutputWhat mesh_output_what(const MeshJob &job);

// What a run did, for its summary.
struct MeshReport {
    int64_t samples = 0;      // evaluations sampling the grid
    int64_t placing = 0;      // evaluations placing vertices
    int64_t grid_points = 0;  // the samples the full grid (of the tile) needs
    int64_t blocks = 0, blocks_pruned = 0;
    std::string pruning_off;  // why every point is sampled, or empty
    int64_t vertices = 0, triangles = 0;
    double proving = 0.0, sampling = 0.0, placing_time = 0.0, writing = 0.0;  // seconds
    int proving_threads = 0;     // the threads that proved blocks, fewer than the jobs where memory was short
    int64_t interval_bytes = 0;  // what the model's intervals take on each of them
    int workers = 0;             // the workers that sampled, fewer than --jobs where memory was short
    std::string evaluated;       // how the grid's samples were evaluated (field_path_text)
    // The run's need in all its processes: foreseen before the samples,
    // and once the crossings were found (TileSamples).
    int64_t memory_foreseen = 0, memory_found = 0;
    SearchFacts search;  // the search for pieces the grid cannot see
};

// Meshes tile of tiles of the grid into out, with the job's mesher; 1, or
// 0 with *error set. The header gets the tile's counts and statistics: its
// failed points, the first of them explained (session_failure_text), the
// inside points and the largest value and change of f.
int mesh_run_tile(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, TileData *out,
                  MeshReport *report, Error *error);
// Meshes the whole grid and writes the mesh to file in the job's format
// (the tetrahedral mesher as it is made, never holding all its
// triangles): out gets the header only, pieces the triangle counts of the
// mesh's pieces (mesh_pieces). 1, or 0 with *error set, and *write_failed
// set when writing the file failed.
int mesh_run_whole(Session *s, const MeshJob &job, int progress, FILE *file, TileData *out, MeshReport *report,
                   std::vector<int64_t> *pieces, int *write_failed, Error *error);
