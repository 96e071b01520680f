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

// What a mesher's run holds in the tool's process beyond the blocks and
// their samples, from what is known of a tile before it is sampled: the
// blocks to sample and, once they are found, the crossed edges the mesher
// places vertices on. The runs check it against the budget (host/memory.h)
// before they sample and again once the crossings are found.
struct MesherLoad {
    int64_t sampled;    // blocks sampled
    int64_t crossings;  // the crossed edges the mesher places vertices on; -1: not found yet
    int tiled;          // the run keeps its part as a tile, encoded whole, rather than writing it as it is made
    int64_t layers;     // the cell layers along z the tile spans
};
struct MesherMemory {
    int64_t crossings;  // as found, or foreseen from the sampled blocks
    int64_t placing;    // bytes held while the workers place the crossings' vertices
    int64_t peak;       // bytes held at the mesher's peak, after them
};
typedef MesherMemory (*MesherEstimate)(const MesherLoad &load);

// Each mesher's estimate, one function of the blocks and the crossings,
// calibrated on the benchmark models at resolutions 256 to 2048 against
// the measured peak (bench/README.md, "Memory"): when a mesher's data
// changes, its constants are measured again there.
//
// The tetrahedral mesher: the keys (8 bytes) and placed points (24,
// shared with the workers) of the crossed edges of all seven directions,
// 41 to 62 a sampled block on the benchmark's models; then the union-find
// of the pieces (8 a vertex) and the triangles (two a crossing), made and
// encoded in runs of about 2^21 while the last run is written: 52 bytes a
// crossing and 44 a triangle up to about four million of them. A tile
// holds its vertices and triangles and then their bytes: 232 a crossing.
constexpr int64_t TETRA_CROSSINGS_PER_BLOCK = 56;
constexpr int64_t TETRA_BYTES_PER_CROSSING = 52;
constexpr int64_t TETRA_STREAM_TRIANGLES = 4000000;
constexpr int64_t TETRA_BYTES_PER_STREAMED_TRIANGLE = 44;
constexpr int64_t TETRA_TILE_BYTES_PER_CROSSING = 232;
inline constexpr MesherMemory tetra_memory(const MesherLoad &l) {
    const int64_t c = l.crossings >= 0 ? l.crossings : TETRA_CROSSINGS_PER_BLOCK * l.sampled;
    const int64_t streamed = 2 * c < TETRA_STREAM_TRIANGLES ? 2 * c : TETRA_STREAM_TRIANGLES;
    return {c, 32 * c,
            l.tiled ? TETRA_TILE_BYTES_PER_CROSSING * c
                    : TETRA_BYTES_PER_CROSSING * c + TETRA_BYTES_PER_STREAMED_TRIANGLE * streamed};
}
// The dual mesher: the keys (8 bytes) and crossings with their normals and
// slopes (24, shared) of the crossed axis edges and a projected point a
// smooth piece (8), 13 to 16 edges a sampled block; then the crossings and
// points kept and the mesh made so far (48 bytes a crossing in all), and a
// window of about 160 cell layers along z of cells and merged blocks, made
// and released as the mesh goes up (163 bytes a crossing in it).
constexpr int64_t DUAL_CROSSINGS_PER_BLOCK = 16;
constexpr int64_t DUAL_BYTES_PER_CROSSING = 48;
constexpr int64_t DUAL_WINDOW_BYTES_PER_CROSSING = 163;
constexpr int64_t DUAL_WINDOW_LAYERS = 160;
inline constexpr MesherMemory dual_memory(const MesherLoad &l) {
    const int64_t c = l.crossings >= 0 ? l.crossings : DUAL_CROSSINGS_PER_BLOCK * l.sampled;
    const int64_t held = l.layers > DUAL_WINDOW_LAYERS ? DUAL_WINDOW_LAYERS : l.layers;
    return {c, 40 * c,
            DUAL_BYTES_PER_CROSSING * c + (l.layers > 0 ? DUAL_WINDOW_BYTES_PER_CROSSING * c * held / l.layers : 0)};
}

struct TileMesherRow {
    TileMesher mesher;
    const char *name;       // as --mesher names it
    const char *about;      // for --mesher's help
    const char *summary;    // how korvatel mesh's summary names it before its counts; "": not at all
    double max_tolerance;   // its tolerance is from 0 to this (not -0); 0: it takes none, and its tolerance is 0
    int64_t failure_steps;  // a failure placing a vertex is numbered grid points + edge key * this + its step
    MesherEstimate memory;  // what a tile's run of it holds (above)
};
inline constexpr TileMesherRow TILE_MESHERS[] = {
    {MESHER_TETRAHEDRA, "tetra", "marching tetrahedra, vertices on the surface along grid edges", "", 0.0, 4,
     tetra_memory},
    {MESHER_DUAL, "dual",
     "dual contouring, vertices on the solid's sharp edges and corners, cells merged where the surface is flat",
     "dual mesher", 1.0, 18, dual_memory},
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
