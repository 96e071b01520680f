// Joining checked tiles, checking the mesh they make, and writing the
// result through a temporary file.
#include "jobs/merge.h"

#include "host/output.h"
#include "host/printable.h"
#include "host/progress.h"
#include "jobs/mesh_job.h"
#include "mesh/mesh_file.h"
#include "mesh/pieces.h"
#include "render/png.h"
#include "tiles/tile_check.h"
#include "tiles/tiles.h"

namespace {

// A model's name is a few paths and a body; a failure's description a
// message, a source line and its caret, with notes.
constexpr size_t NAME_ECHO = 240;
constexpr size_t TEXT_LINE_ECHO = 400, TEXT_LINES = 40;

}  // namespace

std::string tile_name_echo(const std::string &name) { return printable(name, NAME_ECHO); }

std::string tile_text_echo(const std::string &text) { return printable_lines(text, TEXT_LINE_ECHO, TEXT_LINES); }

int tiles_write(const std::vector<TileData> &tiles, const std::vector<std::string> &names, const MergeOutput &output,
                std::vector<int64_t> *pieces, Error *error) {
    pieces->clear();
    const TileHeader &h = tiles[0].header;
    const std::string &path = output.path;
    MeshFormat format = MESH_STL;
    MeshUnit unit = MESH_MILLIMETRE;
    if (h.kind == TILE_MESH) {
        if (has_extension(path, ".png") || has_extension(path, TILE_EXTENSION))
            return error_set(error, ERROR_USAGE, "-o: mesh tiles are merged into " + mesh_extension_names());
        if (!mesh_output_format(path, output.format, &format, error)) return 0;
        if (!mesh_precise_enough(tile_grid(h), MESH_FORMATS[format].precision, "the tiles' box's", h.size[0], error))
            return 0;
        if (!mesh_unit_parse(output.unit, format, 0, &unit, error)) return 0;
    }
    if (h.kind == TILE_PICTURE && !output.unit.empty())
        return error_set(error, ERROR_USAGE, "--unit is for mesh tiles written as 3MF");
    if (h.kind == TILE_PICTURE && !output.format.empty())
        return error_set(error, ERROR_USAGE, "--format is for mesh tiles; picture tiles are merged into .png");
    if (h.kind == TILE_PICTURE && path != "-" && !has_extension(path, ".png"))
        return error_set(error, ERROR_USAGE, "-o: picture tiles are merged into .png");
    // The tiles are joined and the mesh checked before anything is
    // written: a refused merge leaves no file, not even a temporary one.
    Progress writing;
    progress_begin(&writing, output.progress, "writing", 0);
    Mesh mesh;
    std::vector<unsigned char> rgb;
    if (h.kind == TILE_MESH) {
        std::string why;
        if (!tiles_join_mesh(tiles, names, &mesh, &why)) {
            progress_end(&writing);
            return error_set(error, ERROR_USAGE, why);
        }
        *pieces = mesh_pieces(mesh);
    } else {
        tiles_join_picture(tiles, &rgb);
    }
    OutputFile out;
    const OutputWhat what = h.kind == TILE_MESH ? OutputWhat{"the mesh", mesh_format_row(format).binary}
                                                : OutputWhat{"the picture", 1};
    if (!output_open(&out, path, what, output.inputs, error)) {
        progress_end(&writing);
        return 0;
    }
    int ok = h.kind == TILE_MESH ? mesh_write(out.file, mesh, format, unit)
                                 : png_write_rgb(out.file, rgb.data(), h.size[0], h.size[1]);
    ok = ok ? output_commit(&out, error) : output_failed(&out, error);
    progress_end(&writing);
    return ok;
}
