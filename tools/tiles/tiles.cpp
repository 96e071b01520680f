// Checking and joining a set of tiles.
#include "tiles/tiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mesh/topology.h"
#include "mesh/weld.h"
#include "tiles/messages.h"
#include "tiles/tile_check.h"

namespace {

// --tile's largest N.
constexpr long MAX_SPLIT = 1000000;
// Missing tiles named in a message.
constexpr int MISSING_NAMED = 10;

std::string numbers(const double *v, int count) {
    std::string text;
    for (int i = 0; i < count; i++) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%.17g", i ? "," : "", v[i]);
        text += b;
    }
    return text;
}

std::string grid_text(const TileHeader &h) {
    return "resolution " + std::to_string(h.size[0]) + ", grid " + std::to_string(h.size[1]) + "x" +
           std::to_string(h.size[2]) + "x" + std::to_string(h.size[3]);
}

std::string picture_text(const TileHeader &h) {
    const TilePicture &p = h.picture;
    char b[400];
    std::snprintf(b, sizeof b,
                  "%dx%d pixels, view %.17g,%.17g, step %.17g, frame %s, samples %u, camera %u %.17g,%.17g,%.17g,"
                  "%.17g,%.17g,%.17g, background #%06x, colour #%06x",
                  h.size[0], h.size[1], h.view[0], h.view[1], h.view[2], p.frame == FRAME_SOLID ? "solid" : "bounds",
                  p.samples, p.camera, p.camera_values[0], p.camera_values[1], p.camera_values[2], p.camera_values[3],
                  p.camera_values[4], p.camera_values[5], p.background, p.colour);
    return b;
}

// Whether two tiles take their pictures the same way.
int same_look(const TilePicture &a, const TilePicture &b) {
    return a.frame == b.frame && a.samples == b.samples && a.camera == b.camera && a.background == b.background &&
           a.colour == b.colour && std::memcmp(a.camera_values, b.camera_values, sizeof a.camera_values) == 0;
}

std::string method_text(const TileHeader &h) {
    const TileMesherRow *row = tile_mesher(h.method.mesher);
    std::string text = row ? row->name : "mesher " + std::to_string(h.method.mesher);
    if (h.method.tolerance != 0.0) {
        // The shortest text that reads back as the tolerance.
        char b[32];
        for (int digits = 1; digits <= 17; digits++) {
            std::snprintf(b, sizeof b, "%.*g", digits, h.method.tolerance);
            if (std::strtod(b, nullptr) == h.method.tolerance) break;
        }
        text += std::string(", tolerance ") + b;
    }
    return text;
}

std::string bounds_found_text(const TileHeader &h) {
    return h.method.flags & TILE_BOUNDS_AUTO ? SET_BOUNDS_AUTO : SET_BOUNDS_GIVEN;
}

// "a", "a and b", "a, b and c".
std::string names_text(const std::vector<std::string> &names) {
    std::string text;
    for (size_t i = 0; i < names.size(); i++) text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// The first mismatch between two tiles' headers, or "".
std::string mismatch(const TileHeader &a, const TileHeader &b, TileEcho echo) {
    if (b.kind != a.kind) return SET_KINDS;
    if (b.method.mesher != a.method.mesher || std::memcmp(&a.method.tolerance, &b.method.tolerance, sizeof(double)))
        return std::string(SET_METHODS) + " (" + method_text(a) + "; " + method_text(b) + ")";
    if (b.method.flags != a.method.flags)
        return std::string(SET_BOUNDS_FOUND) + " (" + bounds_found_text(a) + "; " + bounds_found_text(b) + ")";
    // Pictures taken another way first: the fingerprint covers that too.
    if (a.kind == TILE_PICTURE && !same_look(a.picture, b.picture))
        return std::string(SET_PICTURES) + " (" + picture_text(a) + "; " + picture_text(b) + ")";
    if (b.model != a.model)
        return std::string(SET_MODELS) + " (" + echo(a.model_name) + "; " + echo(b.model_name) + ")";
    if (a.kind == TILE_MESH && std::memcmp(a.size, b.size, sizeof a.size) != 0)
        return std::string(SET_GRIDS) + " (" + grid_text(a) + "; " + grid_text(b) + ")";
    if (a.kind == TILE_PICTURE && (a.size[0] != b.size[0] || a.size[1] != b.size[1] ||
                                   std::memcmp(a.view, b.view, sizeof a.view) != 0 || !same_look(a.picture, b.picture)))
        return std::string(SET_PICTURES) + " (" + picture_text(a) + "; " + picture_text(b) + ")";
    if (std::memcmp(a.lo, b.lo, sizeof a.lo) != 0 || std::memcmp(a.hi, b.hi, sizeof a.hi) != 0)
        return std::string(SET_BOUNDS) + " (" + numbers(a.lo, 3) + "," + numbers(a.hi, 3) + "; " + numbers(b.lo, 3) +
               "," + numbers(b.hi, 3) + ")";
    if (b.tiles != a.tiles)
        return std::string(SET_SPLITS) + " tile " + std::to_string(a.tile) + "/" + std::to_string(a.tiles) +
               " and tile " + std::to_string(b.tile) + "/" + std::to_string(b.tiles);
    return "";
}

// The files whose tiles hold every identity of ids.
std::vector<std::string> holders(const std::vector<TileData> &tiles, const std::vector<std::string> &names,
                                 const std::vector<VertexId> &ids) {
    std::vector<std::string> out;
    for (size_t t = 0; t < tiles.size(); t++) {
        bool all = true;
        for (VertexId id : ids) all = all && std::binary_search(tiles[t].mesh.ids.begin(), tiles[t].mesh.ids.end(), id);
        if (all) out.push_back(names[t]);
    }
    return out;
}

// Tile t's position of the vertex of identity id, which it holds.
const double *position_of(const TileData &t, VertexId id) {
    const auto at = std::lower_bound(t.mesh.ids.begin(), t.mesh.ids.end(), id);
    return &t.mesh.positions[3 * static_cast<size_t>(at - t.mesh.ids.begin())];
}

std::string weld_message(const std::vector<TileData> &tiles, const std::vector<std::string> &names,
                         const std::vector<size_t> &file_of, const WeldFault &f) {
    const size_t a = file_of[f.first], b = file_of[f.second];
    const std::string pair = names[a] + " and " + names[b] + " " + JOIN_DISAGREE + " ";
    switch (f.kind) {
        case WELD_JOINED: return "";
        case WELD_VERTEX_MOVED:
            return pair + vertex_text(tiles[a].header, f.key) + ": " + numbers(position_of(tiles[a], f.key), 3) +
                   " in " + names[a] + ", " + numbers(position_of(tiles[b], f.key), 3) + " in " + names[b];
        case WELD_ORDER_TWICE: return pair + "triangle order " + std::to_string(f.key) + ", " + JOIN_BOTH_HOLD_ORDER;
        case WELD_TOO_MANY_VERTICES: return JOIN_TOO_MANY_VERTICES;
    }
    return "";
}

std::string check_message(const std::vector<TileData> &tiles, const std::vector<std::string> &names,
                          const std::vector<VertexId> &ids, const MeshCheck &c) {
    const TileHeader &h = tiles[0].header;
    const char *kind = JOIN_NOT_MANIFOLD, *what = "";
    bool edge = false;
    switch (c.fault) {
        case MESH_SOUND: return "";
        case MESH_VERTEX_NUMBER: return std::string(JOIN_NOT_A_MESH) + " " + JOIN_NUMBER;
        case MESH_REPEATED_VERTEX: kind = JOIN_NOT_A_MESH, what = JOIN_REPEATED; break;
        case MESH_LONE_VERTEX: kind = JOIN_NOT_A_MESH, what = JOIN_LONE; break;
        case MESH_OPEN_EDGE: kind = JOIN_NOT_CLOSED, what = JOIN_OPEN_EDGE, edge = true; break;
        case MESH_EDGE_SAME_WAY: kind = JOIN_NOT_ORIENTED, what = JOIN_SAME_WAY, edge = true; break;
        case MESH_CROWDED_EDGE: kind = JOIN_NOT_MANIFOLD, what = JOIN_CROWDED_EDGE, edge = true; break;
        case MESH_PINCHED_VERTEX: kind = JOIN_NOT_MANIFOLD, what = JOIN_PINCHED; break;
    }
    const VertexId a = ids[static_cast<size_t>(c.a)];
    std::vector<std::string> held;
    std::string place = vertex_text(h, a);
    if (edge) {
        const VertexId b = ids[static_cast<size_t>(c.b)];
        held = holders(tiles, names, {a, b});
        place = std::string(PLACE_EDGE_BETWEEN) + " " + place + " and " + vertex_text(h, b);
    }
    if (held.empty()) held = holders(tiles, names, {a});
    return std::string(kind) + " in " + names_text(held) + ", " + place + " " + what;
}

}  // namespace

int parse_tile_option(const std::string &text, int32_t *tile, int32_t *tiles) {
    long k = 0, n = 0;
    char extra;
    if (std::sscanf(text.c_str(), "%ld/%ld%c", &k, &n, &extra) != 2) return 0;
    if (n < 1 || n > MAX_SPLIT || k < 1 || k > n) return 0;
    *tile = static_cast<int32_t>(k);
    *tiles = static_cast<int32_t>(n);
    return 1;
}

int tiles_check(const std::vector<TileData> &tiles, const std::vector<std::string> &names, TileEcho echo,
                std::string *error) {
    if (tiles.empty()) {
        *error = SET_EMPTY;
        return 0;
    }
    const TileHeader &a = tiles[0].header;
    for (size_t t = 1; t < tiles.size(); t++) {
        const std::string why = mismatch(a, tiles[t].header, echo);
        if (!why.empty()) {
            *error = names[0] + " and " + names[t] + " " + why;
            return 0;
        }
    }
    // Each tile once, from what the files hold: nothing is sized by N.
    std::vector<std::pair<int32_t, size_t>> held(tiles.size());
    for (size_t t = 0; t < tiles.size(); t++) held[t] = {tiles[t].header.tile, t};
    std::sort(held.begin(), held.end());
    const std::string of = std::string("/") + std::to_string(a.tiles);
    for (size_t i = 1; i < held.size(); i++)
        if (held[i].first == held[i - 1].first) {
            *error = names[held[i - 1].second] + " and " + names[held[i].second] + " " + SET_BOTH_TILE + " " +
                     std::to_string(held[i].first) + of;
            return 0;
        }
    const int64_t missing = a.tiles - static_cast<int64_t>(held.size());
    if (missing == 0) return 1;
    std::string listed;
    int count = 0;
    size_t next = 0;
    for (int64_t k = 1; k <= a.tiles && count < MISSING_NAMED; k++) {
        if (next < held.size() && held[next].first == k) {
            next++;
            continue;
        }
        listed += std::string(count++ ? ", " : "") + std::to_string(k);
    }
    *error = std::string(missing == 1 ? "tile " : "tiles ") + listed + (missing > MISSING_NAMED ? ", ..." : "") +
             " of " + std::to_string(a.tiles) + " " + (missing == 1 ? SET_ONE_MISSING : SET_SOME_MISSING);
    return 0;
}

int tiles_join_mesh(const std::vector<TileData> &tiles, const std::vector<std::string> &names, Mesh *mesh,
                    std::string *error) {
    std::vector<const TileMesh *> parts(tiles.size());
    std::vector<size_t> file_of(tiles.size());
    for (size_t t = 0; t < tiles.size(); t++) {
        const size_t k = static_cast<size_t>(tiles[t].header.tile - 1);
        parts[k] = &tiles[t].mesh;
        file_of[k] = t;
    }
    std::vector<VertexId> ids;
    WeldFault fault;
    if (!weld_tiles(parts, mesh, &ids, &fault)) {
        *error = weld_message(tiles, names, file_of, fault);
        return 0;
    }
    const MeshCheck c = mesh_check(*mesh);
    if (c.fault == MESH_SOUND) return 1;
    *error = check_message(tiles, names, ids, c);
    return 0;
}

void tiles_join_picture(const std::vector<TileData> &tiles, std::vector<unsigned char> *rgb) {
    const TileHeader &h = tiles[0].header;
    const size_t row_bytes = 3 * static_cast<size_t>(h.size[0]);
    rgb->assign(row_bytes * static_cast<size_t>(h.size[1]), 0);
    for (const TileData &t : tiles)
        std::memcpy(rgb->data() + row_bytes * static_cast<size_t>(t.header.first), t.rgb.data(), t.rgb.size());
}
