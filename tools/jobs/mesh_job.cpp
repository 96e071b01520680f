// korvatel mesh's work shared by its meshers: the options, the grid and
// its box, the output's format, and the table of each mesher's runs
// (tetra_job.h, dual_job.h).
#include "jobs/mesh_job.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "host/memory.h"
#include "host/messages.h"
#include "host/numbers.h"
#include "host/output.h"
#include "host/printable.h"
#include "jobs/dual_job.h"
#include "jobs/run_options.h"
#include "jobs/tetra_job.h"
#include "mesh/slab.h"
#include "tiles/tiles.h"

namespace {

// --bounds auto finds the box to within a side / this (or / the
// resolution, when finer).
constexpr int AUTO_DIVISIONS = 256;

// How each mesher runs, at its number (tiles/meshers.h): one tile of the
// grid, and the whole grid written to a file (setting *write_failed, which
// mesh_run_whole clears first, when writing failed). A row takes both runs
// or does not compile.
typedef int (*TileRun)(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, TileData *out,
                       MeshReport *report, Error *error);
typedef int (*WholeRun)(Session *s, const MeshJob &job, int progress, FILE *file, TileData *out, MeshReport *report,
                        std::vector<int64_t> *pieces, int *write_failed, Error *error);
struct MesherRun {
    constexpr MesherRun(TileMesher m, TileRun t, WholeRun w) : mesher(m), tile(t), whole(w) {}
    TileMesher mesher;
    TileRun tile;
    WholeRun whole;
};
constexpr MesherRun MESHER_RUNS[] = {
    {MESHER_TETRAHEDRA, tetra_run_tile, tetra_run_whole},
    {MESHER_DUAL, dual_run_tile, dual_run_whole},
};

constexpr bool every_mesher_runs() {
    if (sizeof MESHER_RUNS / sizeof MESHER_RUNS[0] != MESHER_COUNT) return false;
    for (size_t i = 0; i < MESHER_COUNT; i++)
        if (MESHER_RUNS[i].mesher != TILE_MESHERS[i].mesher) return false;
    return true;
}
static_assert(every_mesher_runs(), "every mesher of TILE_MESHERS has its two runs here, in the same order");

}  // namespace

int mesh_prepare(const MeshOptions &o, MeshJob *job, int with_output, int default_jobs, Error *error) {
    BoundsOption bounds;
    if (!bounds_parse(o.bounds, &bounds, error)) return 0;
    if (o.resolution < 2 || o.resolution > GRID_MAX_RESOLUTION)
        return error_set(error, ERROR_USAGE, "--resolution must be from 2 to " + std::to_string(GRID_MAX_RESOLUTION));
    job->resolution = o.resolution;
    job->prune = !o.no_prune;
    job->automatic = bounds.automatic;
    job->search = bounds.size;
    job->tiled = !o.tile.empty();
    if (job->tiled && !parse_tile_option(o.tile, &job->tile, &job->tiles))
        return error_set(error, ERROR_USAGE, "--tile takes K/N with K from 1 to N");
    job->format = MESH_STL;
    job->precision = with_output && !job->tiled ? PRECISION_SINGLE : PRECISION_DOUBLE;
    if (with_output && job->tiled && !o.format.empty())
        return error_set(error, ERROR_USAGE,
                         "--format: with --tile the mesh's part is a tile file; give --format to korvatel merge");
    if (with_output && job->tiled && o.output != "-" && !has_extension(o.output, TILE_EXTENSION))
        return error_set(error, ERROR_USAGE,
                         "-o: with --tile the mesh's part is written as a tile file, .kvtile, for korvatel merge");
    if (with_output && !job->tiled) {
        if (!mesh_output_format(o.output, o.format, &job->format, error)) return 0;
        job->precision = mesh_format_row(job->format).precision;
    }
    if (with_output && !mesh_unit_parse(o.unit, job->format, job->tiled, &job->unit, error)) return 0;
    if (!mesher_parse(o.mesher, o.tolerance, &job->mesher, &job->dual, error)) return 0;
    if (!memory_option(o.memory, &job->memory, error)) return 0;
    if (!o.accuracy.empty()) {
        if (tile_mesher(job->mesher)->max_tolerance == 0.0) return error_set(error, ERROR_USAGE, MSG_ACCURACY_TETRA);
        std::string why;
        if (!parse_real(o.accuracy, &job->accuracy, &why) || !(job->accuracy > 0.0) || !std::isfinite(job->accuracy))
            return error_set(error, ERROR_USAGE,
                             std::string(MSG_ACCURACY_RANGE) + ", not " + printable_quoted(o.accuracy));
    }
    if (!job->automatic && !mesh_grid(job, bounds.lo, bounds.hi, error)) return 0;
    return jobs_parse(o.jobs, default_jobs, &job->jobs, error);
}

int64_t mesh_accuracy_resolution(const double lo[3], const double hi[3], double accuracy, double tolerance) {
    double longest = 0.0;
    for (int i = 0; i < 3; i++) longest = std::max(longest, hi[i] - lo[i]);
    // A quotient a rounding above a whole number asks for that number.
    const double cells = std::ceil(longest * std::max(tolerance, ACCURACY_CELLS) / accuracy * (1.0 - 1e-12));
    return cells < 2.0 ? 2 : cells > 1e15 ? INT64_C(1000000000000000) : static_cast<int64_t>(cells);
}

int mesh_grid(MeshJob *job, const double lo[3], const double hi[3], Error *error) {
    if (job->accuracy > 0.0) {
        const int64_t r = mesh_accuracy_resolution(lo, hi, job->accuracy, job->dual.tolerance);
        if (r > GRID_MAX_RESOLUTION)
            return error_set(error, ERROR_USAGE,
                             "--accuracy " + shortest(job->accuracy) + " on this box " + MSG_ACCURACY_FINE + ", " +
                                 std::to_string(GRID_MAX_RESOLUTION) + " (" + std::to_string(r) + ")");
        job->resolution = static_cast<int>(r);
    }
    job->g = grid_make(lo, hi, job->resolution);
    // grid_make gives every axis at least one cell: a side far shorter
    // than a cell would be stretched into one.
    double longest = 0.0;
    for (int i = 0; i < 3; i++) longest = std::max(longest, hi[i] - lo[i]);
    if (const int i = grid_flat_axis(lo, hi, job->resolution); i >= 0)
        return error_set(error, ERROR_USAGE,
                         std::string("--bounds: the box's ") + "xyz"[i] + " " + MSG_BOUNDS_FLAT + " (" +
                             shortest(longest / job->resolution) + ") at --resolution " +
                             std::to_string(job->resolution) + ": its grid would have no cells across it");
    // Cells finer than the coordinates can tell apart would give vertices
    // on the ends of their edges, and on one another: in the grid's
    // doubles, and in the precision of the file written.
    if (!mesh_precise_enough(job->g, job->precision, "--bounds: the box's", job->resolution, error)) return 0;
    if (job->tiled) {
        const int32_t layers = job->g.n[slab_axis(job->g)];
        if (job->tiles > layers)
            return error_set(error, ERROR_USAGE,
                             "--tile takes K/N with K from 1 to N and N at most the grid's " + std::to_string(layers) +
                                 " cells along its longest side");
    }
    return 1;
}

int mesh_find_bounds(Session *s, MeshJob *job, Error *error) {
    if (!job->automatic) return 1;
    double lo[3], hi[3];
    if (!bounds_find(s, job->search, std::max(AUTO_DIVISIONS, job->resolution), job->resolution, lo, hi, error))
        return 0;
    return mesh_grid(job, lo, hi, error);
}

int mesh_output_format(const std::string &output, const std::string &format, MeshFormat *out, Error *error) {
    const size_t slash = output.rfind('/'), dot = output.rfind('.');
    const bool extension = output != "-" && dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const MeshFormat named = extension ? mesh_format_of(output) : MESH_STL;
    if (format.empty()) {
        if (named == MESH_UNKNOWN)
            return error_set(error, ERROR_USAGE, "-o: the mesh is written as " + mesh_extension_names());
        *out = named;
        return 1;
    }
    const MeshFormat chosen = mesh_format_named(format);
    if (chosen == MESH_UNKNOWN) return error_set(error, ERROR_USAGE, "--format takes " + mesh_format_names());
    // ply-double writes .ply files, obj-double .obj ones.
    if (extension && named != MESH_UNKNOWN &&
        std::string(MESH_FORMATS[named].extension) != MESH_FORMATS[chosen].extension)
        return error_set(error, ERROR_USAGE,
                         "--format " + format + ", but -o " + output + " names another mesh format");
    *out = chosen;
    return 1;
}

int mesh_precise_enough(const MeshGrid &g, GridPrecision precision, const std::string &what, int32_t resolution,
                        Error *error) {
    const GridPrecision tried[2] = {PRECISION_DOUBLE, precision};
    for (GridPrecision p : tried) {
        const int i = grid_imprecise_axis(g, p);
        if (i < 0) continue;
        const std::string cell = " (a cell of " + shortest(g.h[i]) + " at " +
                                 shortest(std::max(std::fabs(g.lo[i]), std::fabs(g.hi[i]))) + ") at --resolution " +
                                 std::to_string(resolution);
        if (p == PRECISION_DOUBLE)
            return error_set(error, ERROR_USAGE, what + " " + "xyz"[i] + " side is " + MSG_BOUNDS_IMPRECISE + cell);
        return error_set(error, ERROR_USAGE,
                         what + " " + "xyz"[i] + " side is " +
                             message_format(MSG_BOUNDS_IMPRECISE_FILE, MSG_FILE_COORDINATES[p]) + cell + "; --format " +
                             mesh_double_format_names() + " " + MSG_WRITES_DOUBLES);
    }
    return 1;
}

OutputWhat mesh_output_what(const MeshJob &job) {
    if (job.tiled) return {"the tile", 1};
    return {"the mesh", mesh_format_row(job.format).binary};
}

int mesh_unit_parse(const std::string &unit, MeshFormat format, int tiled, MeshUnit *out, Error *error) {
    *out = MESH_MILLIMETRE;
    if (unit.empty()) return 1;
    if (!mesh_unit_of(unit, out))
        return error_set(error, ERROR_USAGE, std::string("--unit takes ") + MESH_UNIT_WORDS + ", not " + unit);
    if (tiled) return error_set(error, ERROR_USAGE, "--unit: a tile has no unit; give --unit to korvatel merge");
    if (format != MESH_3MF)
        return error_set(error, ERROR_USAGE,
                         "--unit is the unit a 3MF file names; STL, OBJ and PLY name none, and glTF's is the metre");
    return 1;
}

int mesh_run_tile(Session *s, const MeshJob &job, int32_t tile, int32_t tiles, int progress, TileData *out,
                  MeshReport *report, Error *error) {
    return MESHER_RUNS[job.mesher].tile(s, job, tile, tiles, progress, out, report, error);
}

int mesh_run_whole(Session *s, const MeshJob &job, int progress, FILE *file, TileData *out, MeshReport *report,
                   std::vector<int64_t> *pieces, int *write_failed, Error *error) {
    *write_failed = 0;
    return MESHER_RUNS[job.mesher].whole(s, job, progress, file, out, report, pieces, write_failed, error);
}
