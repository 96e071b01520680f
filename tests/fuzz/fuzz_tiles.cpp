// Fuzz target: what korvatel merge does with the tile files it is given,
// without the plug-in: the decoder with every rule of a tile, the checks
// of a set of tiles, the weld, the check of the mesh they make, and the
// mesh writers. The input is one byte of flags and then the tiles, each
// beginning with its magic word "KORVTILE" (the input is cut before each);
// when the flags' lowest bit is set, each tile's length and checksum are
// written afresh first, so that mutations reach the fields behind the
// checksum. The run must never crash, never allocate beyond the limit
// (run.sh gives 1 GB), and what a merge would write must be sound: a
// joined mesh closed, oriented and manifold with finite vertices, a
// picture of its header's size.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mesh/mesh_file.h"
#include "mesh/pieces.h"
#include "mesh/topology.h"
#include "tiles/tile_file.h"
#include "tiles/tiles.h"

namespace {

constexpr char MAGIC[] = "KORVTILE";
// More tiles than this make no case the fuzzer cannot reach with fewer.
constexpr size_t MOST_TILES = 64;

std::string same(const std::string &text) { return text; }

std::vector<std::string> tiles_of(const std::string &input) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < input.size() && out.size() < MOST_TILES) {
        size_t next = input.find(MAGIC, at + 1);
        if (next == std::string::npos) next = input.size();
        out.push_back(input.substr(at, next - at));
        at = next;
    }
    return out;
}

void check_mesh(const Mesh &mesh) {
    for (double v : mesh.positions)
        if (!std::isfinite(v)) std::abort();
    if (mesh_check(mesh).fault != MESH_SOUND) std::abort();
    mesh_pieces(mesh);
    FILE *sink = std::fopen("/dev/null", "wb");
    if (!sink) std::abort();
    for (const MeshFormatRow &row : MESH_FORMATS)
        if (!mesh_write(sink, mesh, row.format)) std::abort();
    std::fclose(sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool seal = data[0] & 1;
    std::vector<std::string> files = tiles_of(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    std::vector<TileData> tiles(files.size());
    std::vector<std::string> names;
    std::string error;
    for (size_t t = 0; t < files.size(); t++) {
        if (seal) tile_seal(&files[t]);
        names.push_back("tile" + std::to_string(t));
        const int ok = tile_decode(files[t], names.back(), &tiles[t], &error);
        if (!ok && error.rfind(names.back() + " ", 0) != 0) std::abort();  // every refusal names its file
        if (!ok) return 0;
        std::string().swap(files[t]);
    }
    if (!tiles_check(tiles, names, same, &error)) return 0;
    const TileHeader &h = tiles[0].header;
    if (h.kind == TILE_MESH) {
        Mesh mesh;
        if (tiles_join_mesh(tiles, names, &mesh, &error)) check_mesh(mesh);
    } else {
        std::vector<unsigned char> rgb;
        tiles_join_picture(tiles, &rgb);
        if (rgb.size() != 3 * static_cast<size_t>(h.size[0]) * static_cast<size_t>(h.size[1])) std::abort();
    }
    return 0;
}
