// One run of korvatel render over an open session, shared by korvatel and
// korvatel-mpi: checking the options, and rendering one tile (a band of
// rows) of the picture in forked workers, a row per chunk.
#pragma once
#include <cstdint>
#include <string>

#include "host/session.h"
#include "host/status.h"
#include "jobs/search.h"
#include "jobs/summary.h"
#include "render/trace.h"
#include "tiles/tile_file.h"

// Rays across a pixel's side unless --samples says: 3, so 9 rays a pixel.
constexpr int DEFAULT_SAMPLES = 3;

struct RenderOptions {
    ModelOptions model;
    std::string bounds;
    std::string output;  // "-": standard output
    std::string size = "512x512";
    std::string view;               // empty: 30,25
    std::string frame;              // --frame solid|bounds; empty: solid
    int samples = DEFAULT_SAMPLES;  // rays across a pixel's side
    std::string camera;             // --camera D, or EX,EY,EZ,TX,TY,TZ; empty: fitted
    std::string background;         // --background R,G,B or #RRGGBB; empty: the default
    std::string colour;             // --colour of the solid, as --background
    double step = 0.0;              // 0: the box diagonal / 256
    std::string jobs;               // --jobs as written; empty: the default
    std::string tile;               // --tile K/N: only the K-th of N bands of rows, as a tile file
    bool allow_failures = false;    // failed points do not make the exit status 1
    bool no_prune = false;          // evaluate every step
    bool watch = false;             // run again on every save (korvatel only)
    std::string memory;             // --memory as written; empty: the machine's figures
    SummaryOptions summary;         // --verbose, --json
};

struct RenderJob {
    double lo[3], hi[3];  // once the bounds are known
    int width, height;
    double azimuth, elevation, step;  // the angles from 0 up to 360 degrees; the step once the bounds are known
    double step_given = 0.0;          // --step, 0 for the default
    int32_t tile = 1, tiles = 1;
    int tiled = 0;
    int jobs = 1;
    int automatic = 0;       // --bounds auto: the box waits for render_find_bounds
    double search = 1000.0;  // the half side of the cube it searches
    int prune = 1;           // skip the steps in boxes proven outside
    int64_t memory = -1;     // --memory in bytes; -1: the machine's figures
    // How the picture is taken (the tiles record it): the frame, the
    // camera given and the look.
    TilePicture picture;
    PictureLook look;
};

// Checks the options; 1, or 0 with *error set. with_output: -o must name
// a PNG file, or a tile file with --tile. default_jobs: the workers
// without --jobs.
int render_prepare(const RenderOptions &o, RenderJob *job, int with_output, int default_jobs, Error *error);

// For --bounds auto: finds the box (run_options.h) and the step on it; 1,
// or 0 with *error set. Nothing to do for a box given.
int render_find_bounds(Session *s, RenderJob *job, Error *error);

// What a run did, for its summary.
struct RenderReport {
    int64_t skipped_steps = 0;            // steps not evaluated, in boxes proven outside
    int64_t boxes = 0, boxes_proven = 0;  // the boxes the steps are looked up in, and those proven outside or inside
    std::string pruning_off;              // why every step is evaluated, or empty
    double proving = 0.0;                 // seconds
    int proving_threads = 0;              // the threads that proved boxes, fewer than the jobs where memory was short
    int64_t interval_bytes = 0;           // what the model's intervals take on each of them
    int workers = 0;                      // the workers that rendered, fewer than the jobs where memory was short
    MissedPieces missed;                  // of the tile's share of the boxes (search.h)
    SearchFacts search;
};

// Renders the rows of tile of tiles; 1 with *out filled, or 0 with *error
// set. The header gets the rows' counts: what the rays met, the failed
// points and the first of them explained (session_failure_text). The
// steps that lie in boxes the model's intervals prove outside are not
// evaluated: the picture is the same.
int render_run_tile(Session *s, const RenderJob &job, int32_t tile, int32_t tiles, int jobs, int progress,
                    TileData *out, RenderReport *report, Error *error);
