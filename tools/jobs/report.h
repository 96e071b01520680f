// The end of a run, shared by mesh, render, merge and korvatel-mpi: the
// totals of its tiles (a run without --tile is one tile), the warnings and
// hints about its result, and the report of the points where the model
// failed, with the exit status they make. Texts only: the commands print
// them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/status.h"
#include "tiles/tile_file.h"

struct RunTotals {
    uint32_t kind = TILE_MESH;
    int64_t evaluations = 0;
    int64_t failures = 0;
    int64_t first_failure = -1;  // the place of the first failure in the run, -1 for none
    double failure_point[3] = {0, 0, 0};
    std::string failure_text;  // why the first failed
    int64_t nan_points = 0;    // where f was NaN
    int64_t first_nan = -1;    // the place of the first, -1 for none
    double nan_point[3] = {0, 0, 0};
    double largest_slope = 0.0;
    double largest_value = -HUGE_VAL;                                 // mesh
    int64_t inside_points = 0, boundary_points = 0, thin_points = 0;  // mesh
    int64_t grid_points = 0;                                          // mesh
    double cell = 0.0;                                                // mesh: the longest side of a cell
    int32_t resolution = 0;                                           // mesh
    int32_t width = 0;                                                // picture
    double step = 0.0;                                                // picture
    int64_t rays_per_pixel = 1;                                       // picture
    int64_t box_rays = 0, surface_rays = 0, cut_rays = 0, near_misses = 0, isolated_pixels = 0;  // picture
    MissedPieces missed;  // the pieces the grid cannot see, the tiles' together
};

// Adds up the counts of tiles that make one run (or the one tile of a run
// without --tile); 1, or 0 with *error set when a sum overflows, as no
// tiles of one run can.
int run_totals(const std::vector<TileData> &tiles, RunTotals *totals, Error *error);

// Warnings and hints about the whole result, each line ended: pieces of
// the solid the grid or the steps cannot see (where, and what samples
// them), no surface
// in the box, the solid filling it, small pieces beside a large one, a
// solid likely thinner than a cell or than the step. pieces: the triangle
// counts of the mesh's pieces (mesh_pieces), none for a picture.
std::string result_warnings(const RunTotals &t, const std::vector<int64_t> *pieces);

// The report of the failed points (empty when none failed): how many, and
// the first explained; an error, or with allow_failures a warning. Then a
// warning of the points where f was NaN, with the first. tile: the run
// made one tile of several.
std::string failure_report(const RunTotals &t, int allow_failures, int tile);
// 0, or EXIT_MODEL_FAILED when points failed and allow_failures is not set.
int failure_status(const RunTotals &t, int allow_failures);
struct RunSummary;
struct SearchFacts;
// A run's summary, its command and output named, its failed points from
// the totals.
RunSummary summary_begin(const char *command, const std::string &output, const RunTotals &totals);
// A run's jobs: "15 jobs", or where memory was short "6 of 15 jobs" and
// ", proving on 3 of the 15 threads (the model's intervals take 460 MiB on
// each; the memory holds no more)"; and the workers and proving threads
// as counts. pruned: the intervals proved boxes.
void summary_jobs(RunSummary *s, int jobs, int workers, int proving_threads, int64_t interval_bytes, int pruned);
// The facts that end every run's summary: the largest change of f between
// (grid points or steps), what the search did (none for merge) and found,
// and the failed points.
void summary_end(RunSummary *s, const char *between, double largest_slope, const SearchFacts *search,
                 const RunTotals &totals);
// ", N failed points, M points of NaN" for a summary line, or empty.
std::string failure_summary(const RunTotals &t);
