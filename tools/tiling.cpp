// The model's fingerprint, and checking and joining a set of tiles.
#include "tools/tiling.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tools/output.h"
#include "tools/png_io.h"

namespace {

uint64_t add_text(uint64_t hash, const std::string &text) {
    const uint64_t size = text.size();
    hash = fingerprint_add(hash, &size, sizeof size);
    return fingerprint_add(hash, text.data(), text.size());
}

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
    char b[160];
    std::snprintf(b, sizeof b, "%dx%d pixels, view %.17g,%.17g, step %.17g", h.size[0], h.size[1], h.view[0],
                  h.view[1], h.view[2]);
    return b;
}

}  // namespace

int has_extension(const std::string &path, const std::string &extension) {
    if (path.size() < extension.size()) return 0;
    std::string tail = path.substr(path.size() - extension.size());
    for (char &c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == extension;
}

uint64_t model_fingerprint(const Session &s, const ModelOptions &o, std::string *name) {
    uint64_t hash = FINGERPRINT_START;
    if (s.field.kind == FIELD_TEST) {
        *name = "--test-field " + o.test_field;
        return add_text(hash, *name);
    }
    std::string model, library, ignored;
    if (!s.request.spec.empty()) {
        *name = "--spec \"" + s.request.spec + "\"";
        // The files as the line names them, from the user's directory.
        read_file(s.workspace.spec_program, &model, &ignored);
        if (!s.workspace.spec_library.empty()) read_file(s.workspace.spec_library, &library, &ignored);
        hash = add_text(hash, s.request.spec);
    } else {
        std::string object;
        for (char c : s.request.object) object += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        *name = s.request.model_path + " " + s.request.object;
        if (!s.request.library_path.empty()) *name += " (library " + s.request.library_path + ")";
        read_file(s.request.model_path, &model, &ignored);
        if (!s.request.library_path.empty()) read_file(s.request.library_path, &library, &ignored);
        hash = add_text(hash, object);
        hash = fingerprint_add(hash, s.request.xyz, sizeof s.request.xyz);
    }
    hash = add_text(hash, model);
    hash = add_text(hash, library);
    for (double v : s.field.parameters) hash = fingerprint_add(hash, &v, sizeof v);
    return hash;
}

int write_whole_file(const std::string &path, const std::string &bytes, std::string *error) {
    OutputFile out;
    if (!output_open(&out, path, error)) return 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size()) {
        output_abandon(&out);
        *error = "cannot write " + path;
        return 0;
    }
    return output_commit(&out, error);
}

int tiles_check(const std::vector<TileData> &tiles, const std::vector<std::string> &names, std::string *error) {
    if (tiles.empty()) {
        *error = "no tiles to merge";
        return 0;
    }
    const TileHeader &a = tiles[0].header;
    const std::string &first = names[0];
    for (size_t t = 1; t < tiles.size(); t++) {
        const TileHeader &b = tiles[t].header;
        const std::string pair = first + " and " + names[t];
        if (b.kind != a.kind) {
            *error = pair + " are not both mesh tiles or both picture tiles";
            return 0;
        }
        if (b.model != a.model) {
            *error = pair + " are tiles of different models (" + a.model_name + "; " + b.model_name + ")";
            return 0;
        }
        if (a.kind == TILE_MESH && (a.size[0] != b.size[0] || a.size[1] != b.size[1] || a.size[2] != b.size[2] ||
                                    a.size[3] != b.size[3])) {
            *error = pair + " are tiles of different grids (" + grid_text(a) + "; " + grid_text(b) + ")";
            return 0;
        }
        if (a.kind == TILE_PICTURE &&
            (a.size[0] != b.size[0] || a.size[1] != b.size[1] ||
             std::memcmp(a.view, b.view, sizeof a.view) != 0)) {
            *error = pair + " are tiles of different pictures (" + picture_text(a) + "; " + picture_text(b) + ")";
            return 0;
        }
        if (std::memcmp(a.lo, b.lo, sizeof a.lo) != 0 || std::memcmp(a.hi, b.hi, sizeof a.hi) != 0) {
            *error = pair + " are tiles of different bounds (" + numbers(a.lo, 3) + "," + numbers(a.hi, 3) + "; " +
                     numbers(b.lo, 3) + "," + numbers(b.hi, 3) + ")";
            return 0;
        }
        if (b.tiles != a.tiles) {
            *error = pair + " come from different splits: tile " + std::to_string(a.tile) + "/" +
                     std::to_string(a.tiles) + " and tile " + std::to_string(b.tile) + "/" + std::to_string(b.tiles);
            return 0;
        }
    }
    std::vector<size_t> holder(static_cast<size_t>(a.tiles), tiles.size());
    for (size_t t = 0; t < tiles.size(); t++) {
        size_t &at = holder[static_cast<size_t>(tiles[t].header.tile - 1)];
        if (at != tiles.size()) {
            *error = names[at] + " and " + names[t] + " are both tile " + std::to_string(tiles[t].header.tile) + "/" +
                     std::to_string(a.tiles);
            return 0;
        }
        at = t;
    }
    std::string missing;
    int count = 0;
    for (size_t k = 0; k < holder.size(); k++)
        if (holder[k] == tiles.size()) {
            if (count < 10) missing += (count ? ", " : "") + std::to_string(k + 1);
            count++;
        }
    if (count) {
        *error = std::string(count == 1 ? "tile " : "tiles ") + missing + (count > 10 ? ", ..." : "") + " of " +
                 std::to_string(a.tiles) + (count == 1 ? " is" : " are") + " missing";
        return 0;
    }
    return 1;
}

int tiles_write(const std::vector<TileData> &tiles, const std::vector<std::string> &names, const std::string &output,
                std::string *error) {
    const TileHeader &h = tiles[0].header;
    const MeshFormat format = mesh_format_of(output);
    if (h.kind == TILE_MESH && (has_extension(output, ".png") || has_extension(output, TILE_EXTENSION) ||
                                format == MESH_UNKNOWN)) {
        *error = "-o: mesh tiles are merged into .stl, .obj or .ply";
        return EXIT_USAGE;
    }
    if (h.kind == TILE_PICTURE && !has_extension(output, ".png")) {
        *error = "-o: picture tiles are merged into .png";
        return EXIT_USAGE;
    }
    OutputFile out;
    if (!output_open(&out, output, error)) return EXIT_USAGE;
    int ok = 1;
    if (h.kind == TILE_MESH) {
        std::vector<const TileMesh *> parts(tiles.size());
        for (const TileData &t : tiles) parts[static_cast<size_t>(t.header.tile - 1)] = &t.mesh;
        Mesh mesh;
        size_t first = 0, second = 0;
        if (!weld_tiles(parts, &mesh, &first, &second)) {
            std::string a, b;
            for (size_t t = 0; t < tiles.size(); t++) {
                if (static_cast<size_t>(tiles[t].header.tile - 1) == first) a = names[t];
                if (static_cast<size_t>(tiles[t].header.tile - 1) == second) b = names[t];
            }
            output_abandon(&out);
            *error = a + " and " + b +
                     " disagree where their slabs meet: they were made by different builds of the plug-in or differ "
                     "in a way their headers do not show";
            return EXIT_USAGE;
        }
        ok = mesh_write(out.file, mesh, format);
    } else {
        const size_t row_bytes = 3 * static_cast<size_t>(h.size[0]);
        std::vector<unsigned char> rgb(row_bytes * static_cast<size_t>(h.size[1]));
        for (const TileData &t : tiles)
            std::memcpy(rgb.data() + row_bytes * static_cast<size_t>(t.header.first), t.rgb.data(), t.rgb.size());
        ok = png_write_rgb(out.file, rgb.data(), h.size[0], h.size[1]);
    }
    if (!ok) {
        output_abandon(&out);
        *error = "cannot write " + output;
        return EXIT_USAGE;
    }
    if (!output_commit(&out, error)) return EXIT_USAGE;
    return 0;
}
