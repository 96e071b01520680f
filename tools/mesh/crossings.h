// The grid edges the surface crosses, which both meshers start from: the
// edges of a slab's sampled blocks whose ends lie on different sides, and
// the fixed chunks in which a run places their vertices.
#pragma once
#include <cstdint>
#include <vector>

#include "mesh/blocks.h"
#include "mesh/grid.h"
#include "mesh/slab.h"

// The grid edges of the slab whose ends lie on different sides (inside is
// a sample > 0), in increasing key order: the edges whose lower end lies in
// grid row (j, k) (the points (i, j, k) of every i) are keys[row_first[j +
// (ny + 1) k]] .. keys[row_first[j + (ny + 1) k + 1] - 1].
struct Crossings {
    std::vector<EdgeKey> keys;
    std::vector<int64_t> row_first;
};
// Finds them block row by block row (in parallel: each block row fills
// the grid rows of its own).
void find_crossings(const SampleBlocks &s, const ParallelFor &parallel, Crossings *out);

// The fixed chunks in which the crossings' vertices are placed for a model
// whose values depend on what it evaluated before, the same in every tile
// that shares them: the crossing edges of one sample plane, and those
// joining a plane to the next, each group in increasing key order cut into
// runs of at most per_chunk. order lists indices into keys group after
// group; chunk c is order[starts[c]] .. order[starts[c + 1] - 1].
void vertex_chunks(const Slab &s, const std::vector<EdgeKey> &keys, int64_t per_chunk, std::vector<int64_t> *order,
                   std::vector<int64_t> *starts);
