// The meshers a mesh tile may come from, by their number in the tile file,
// and what korvatel mesh says of them (--mesher, --tolerance, its
// summary). The rows run in the order of their numbers, from 0, so that
// the rooms above keep tables of their own indexed by the same number (the
// jobs room's runs, jobs/mesh_job.cpp); a mesher's rules of vertices and
// triangles are tile_check.cpp's switches. docs/meshers.md says how a
// mesher is added.
#pragma once
#include <cstddef>
#include <cstdint>

enum TileMesher { MESHER_TETRAHEDRA = 0, MESHER_DUAL = 1 };
struct TileMesherRow {
    TileMesher mesher;
    const char *name;       // as --mesher names it
    const char *about;      // for --mesher's help
    const char *summary;    // how korvatel mesh's summary names it before its counts; "": not at all
    double max_tolerance;   // its tolerance is from 0 to this (not -0); 0: it takes none, and its tolerance is 0
    int64_t failure_steps;  // a failure placing a vertex is numbered grid points + edge key * this + its step
};
inline constexpr TileMesherRow TILE_MESHERS[] = {
    {MESHER_TETRAHEDRA, "tetra", "marching tetrahedra, vertices on the surface along grid edges", "", 0.0, 4},
    {MESHER_DUAL, "dual",
     "dual contouring, vertices on the solid's sharp edges and corners, cells merged where the surface is flat",
     "dual mesher", 1.0, 18},
};
constexpr size_t MESHER_COUNT = sizeof TILE_MESHERS / sizeof TILE_MESHERS[0];

constexpr bool meshers_in_order() {
    for (size_t i = 0; i < MESHER_COUNT; i++)
        if (static_cast<size_t>(TILE_MESHERS[i].mesher) != i) return false;
    return true;
}
static_assert(meshers_in_order(), "TILE_MESHERS holds mesher k at row k");

// The row of mesher number `mesher`, or nullptr for one this korvatel
// does not know.
constexpr const TileMesherRow *tile_mesher(uint32_t mesher) {
    return mesher < MESHER_COUNT ? &TILE_MESHERS[mesher] : nullptr;
}
