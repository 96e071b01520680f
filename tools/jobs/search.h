// Pieces of the solid the grid cannot see: after sampling, every cell whose
// grid points (and those within two cells of it) are all outside, but
// which the model's intervals do not prove outside, is refined with the
// intervals, down to 1/64 of the cell. A sub-box proven inside, or a
// finest sub-box whose centre is inside, is a piece the mesh or the
// picture loses, unless no box of 1/64 of the cell around it is proven
// inside (a sliver: the thin end of a wedge or a cone). Evaluates the model on intervals only, in threads; the
// meshes and pictures are not changed, the run warns.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "host/intervals.h"
#include "mesh/blocks.h"
#include "mesh/grid.h"
#include "tiles/tile_file.h"

// What a search did, for the verbose summary.
struct SearchFacts {
    int64_t cells = 0;       // cells searched
    int64_t whole_line = 0;  // of them, skipped: their interval is the whole line and proves nothing
    int64_t unfinished = 0;  // of them, left when the work one cell may take ran out
    int64_t slivers = 0;     // of them, holding a sliver of the solid thinner than 1/64 of the cell
    int64_t samples = 0;     // render: the grid points sampled for the search
    double seconds = 0.0;
    std::string off;  // why nothing was searched, or empty
};

// Where the samples the search reads are held: the points of blocks'
// values whose coordinate along axis lies in first .. end. At a point
// beyond them the intervals at the point decide, a point they do not
// prove outside counting as inside.
struct HeldSamples {
    int axis;
    int64_t first, end;
};
// Whether the cell with lower corner c is the caller's to search.
using CellFilter = std::function<bool(const int64_t c[3])>;

// Searches the cells of the SAMPLED blocks of blocks (over grid g) that
// filter gives, whose corners and neighbours' corners are outside (their
// samples in blocks.values where held says), in threads (one interval state each): a cell whose interval is
// the whole line is skipped, any other refined. *out gets the cells
// holding a piece, the first few by grid index and how much finer a grid
// samples them all. The result depends on the grid, the cells given and
// the model only, never on the threads.
void search_cells(const MeshGrid &g, const SampleBlocks &blocks, const ModelIntervals &intervals,
                  const ParallelFor &threads, int jobs, const CellFilter &filter, const HeldSamples &held,
                  MissedPieces *out, SearchFacts *facts);

struct RunSummary;
// The search's facts in a run's summary: what was searched (or why
// nothing); and the pieces found (their count, first points and the
// factor of a grid that samples them), for JSON.
void search_summary(RunSummary *s, const SearchFacts &facts);
void missed_summary(RunSummary *s, const MissedPieces &missed);
