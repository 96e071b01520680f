// Totals, warnings, hints and the failed points' report.
#include "jobs/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/memory.h"
#include "host/messages.h"
#include "host/numbers.h"
#include "jobs/search.h"
#include "jobs/summary.h"
#include "mesh/grid.h"

namespace {

// A solid is thin when more than this share of its grid points next to
// the outside have the outside on both sides along an axis: a sharp edge
// or a narrow waist makes a few per cent, a plate thinner than two cells
// all of them.
constexpr double THIN_SHARE = 0.25;
// A piece of a mesh with fewer triangles is small.
constexpr int64_t SMALL_PIECE = 100;
// Speckle worth a hint: isolated pixels (RayStats) more than this share
// of the rays that meet the surface, and at least a few. A sharp model
// shows a handful at its finest edges; a solid thinner than the step shows
// them by the thousand.
constexpr double SPECKLE_SHARE = 0.01;
constexpr int64_t SPECKLE_LEAST = 16;

// Gives 1 when the sum fits in 64 bits and 0 when it overflows. On overflow the wrapped value is
// still stored in *sum, so a total is usable only if the result was 1.
int add(int64_t *sum, int64_t v) { return !__builtin_add_overflow(*sum, v, sum); }

std::string number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4g", v);
    return b;
}

// v rounded down to two significant digits: a step that is small enough.
std::string number_below(double v) {
    // The unit is the place of the second significant digit, so v must be above 0 for the
    // logarithm. For 0.0347 the unit is 0.001, 34.7 goes down to 34, and "0.034" is printed; plain
    // %.2g would round to 0.035, a step larger than v.
    const double unit = std::pow(10.0, std::floor(std::log10(v)) - 1);
    char b[32];
    std::snprintf(b, sizeof b, "%.2g", std::floor(v / unit) * unit);
    return b;
}

std::string count_of(int64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "N cells, first at (x, y, z), ...": where the pieces the grid cannot
// see lie.
std::string missed_places(const MissedPieces &m) {
    std::string out = count_of(m.cells, "cell", "cells") + (m.cells == 1 ? ", at " : ", first at ");
    // Bounded twice: m.cells can exceed the places kept in m.first, and with fewer cells than
    // TILE_MISSED_SHOWN the remaining entries are not to be printed.
    for (int i = 0; i < TILE_MISSED_SHOWN && i < m.cells; i++) {
        const double *p = m.first[i].point;
        out += std::string(i ? ", " : "") + "(" + shortest(p[0]) + ", " + shortest(p[1]) + ", " + shortest(p[2]) + ")";
    }
    return out;
}

// Empty when no cells were missed. Otherwise the resolution is scaled by m.finer with 1% to spare:
// 64 with a finer of 2.5 gives 160, then 162 after rounding up. The margin is clamped to
// GRID_MAX_RESOLUTION, so it cannot by itself push a reachable resolution past the limit; an exact
// figure already past it stays as it is.
std::string missed_mesh(const RunTotals &t) {
    const MissedPieces &m = t.missed;
    if (m.cells == 0) return "";
    // The grid is as fine along every axis as along its longest, with a
    // little to spare for the rounding of cells to whole numbers.
    const double exact = t.resolution * m.finer,
                 wanted = exact > GRID_MAX_RESOLUTION ? exact
                                                      : std::min<double>(std::ceil(exact * 1.01), GRID_MAX_RESOLUTION);
    // The limit is passed here only when the exact figure passed it, and then no --resolution is
    // suggested, since none that is accepted would do.
    const std::string what = wanted > GRID_MAX_RESOLUTION
                                 ? std::string(MSG_MISSED_BEYOND)
                                 : "--resolution " + std::to_string(static_cast<int64_t>(wanted)) + " (now " +
                                       std::to_string(t.resolution) + ") " + MSG_MISSED_RESOLUTION;
    return std::string("korvatel: warning: ") + MSG_MISSED_MESH + " " + missed_places(m) + ": " + what + "\n";
}

// Goes from the gravest finding to the mildest. A grid with no inside point or no outside point
// returns early, because small pieces and thin places mean something only where there is a
// surface.
std::string mesh_warnings(const RunTotals &t, const std::vector<int64_t> *pieces) {
    std::string out = missed_mesh(t);
    const std::string resolution = " (now " + std::to_string(t.resolution) + ")";
    // The most f can change across one cell at the steepest slope seen; the yardstick for whether
    // a solid could hide between grid points.
    const double across_cell = t.largest_slope * t.cell;
    if (t.inside_points == 0) {
        // A model failing (or NaN) everywhere says so in its failure report.
        if (t.failures + t.nan_points >= t.grid_points) return out;
        out += std::string("korvatel: warning: ") + MSG_NO_SURFACE_MESH + " (" +
               count_of(t.grid_points, "grid point", "grid points") + "): " + MSG_BOUNDS_MISS + "\n";
        // With no point inside, a largest value just below 0 suggests a near miss. At a slope of 2
        // and a cell of 0.1 the reach is 0.2, so a largest value of -0.05 gives the hint and -0.3
        // does not. An infinite value is no distance and is kept out.
        if (std::isfinite(t.largest_value) && -t.largest_value < across_cell)
            out += std::string("korvatel: hint: f comes within ") + number(-t.largest_value) + " of 0, " +
                   MSG_LESS_THAN_A_CELL + " (up to " + number(across_cell) + "): " + MSG_THIN_BETWEEN_POINTS +
                   resolution + " finds it\n";
        return out;
    }
    if (t.inside_points == t.grid_points) {
        out += std::string("korvatel: warning: ") + MSG_FILLS_BOX_MESH + ": " + MSG_BOUNDS_INSIDE + "\n";
        return out;
    }
    // The pieces must come largest first, as entry 0 is taken for the main body. Sizes 5000, 40
    // and 12 report two small pieces; 80 and 40 report nothing, since a mesh that is small as a
    // whole has no main body to compare with.
    if (pieces && !pieces->empty() && (*pieces)[0] >= SMALL_PIECE) {
        const int64_t small = std::count_if(pieces->begin(), pieces->end(), [](int64_t n) { return n < SMALL_PIECE; });
        if (small > 0)
            out += "korvatel: warning: the mesh has " + count_of(small, "small piece", "small pieces") + " (under " +
                   std::to_string(SMALL_PIECE) + " triangles each) beside its largest (" +
                   std::to_string((*pieces)[0]) + " triangles): " + MSG_PIECES_THIN + resolution +
                   " shows whether they join\n";
    }
    // Multiplying instead of dividing keeps this defined with no boundary points, where 0 > 0 is
    // false. Of 100 boundary points, 25 thin ones stay silent and 26 give the hint.
    if (static_cast<double>(t.thin_points) > THIN_SHARE * static_cast<double>(t.boundary_points))
        out += "korvatel: hint: the solid is less than two cells thick at " + std::to_string(t.thin_points) +
               " of its " + count_of(t.boundary_points, "grid point", "grid points") +
               " next to the outside: " + MSG_THIN_SOLID + resolution + " shows it better\n";
    return out;
}

std::string picture_warnings(const RunTotals &t) {
    std::string out;
    // Both the 1% margin and the rounding down lean towards a finer step: 0.1 with a finer of 2
    // gives 0.0495, printed as 0.049.
    if (t.missed.cells > 0)
        out += std::string("korvatel: warning: ") + MSG_MISSED_PICTURE + " " + missed_places(t.missed) + ": --step " +
               number_below(t.step / (t.missed.finer * 1.01)) + " (now " + number(t.step) + ") " +
               MSG_MISSED_RESOLUTION + "\n";
    const std::string step = " (now " + number(t.step) + ")";
    // When every evaluation failed or was NaN, the empty picture says nothing about the bounds, so
    // this stays silent and leaves the matter to failure_report.
    if (t.box_rays > 0 && t.surface_rays + t.cut_rays == 0 && t.failures + t.nan_points < t.evaluations) {
        out += std::string("korvatel: warning: ") + MSG_NO_SURFACE_PICTURE + " (" +
               count_of(t.box_rays, "ray", "rays") + "): " + MSG_BOUNDS_MISS + "\n";
        if (t.near_misses > 0)
            out += "korvatel: hint: " + count_of(t.near_misses, "ray", "rays") + " " + MSG_NEAR_MISSES + step +
                   " finds it\n";
        return out;
    }
    // Needs at least one ray in the box, or 0 == 0 would report a full box for a picture whose
    // rays all pass it by.
    if (t.box_rays > 0 && t.cut_rays == t.box_rays) {
        out += std::string("korvatel: warning: ") + MSG_FILLS_BOX_PICTURE + ": " + MSG_BOUNDS_INSIDE + "\n";
        return out;
    }
    // Ray counts are divided by the rays per pixel to compare pixels with pixels. With 90000 rays
    // hitting at 9 a pixel, that is 10000 pixels, so more than 100 isolated ones are needed; with
    // 900 rays the share is a single pixel and SPECKLE_LEAST decides.
    if (t.isolated_pixels >= SPECKLE_LEAST &&
        static_cast<double>(t.isolated_pixels) >
            SPECKLE_SHARE * static_cast<double>(t.surface_rays + t.cut_rays) / static_cast<double>(t.rays_per_pixel))
        out += "korvatel: hint: " + count_of(t.isolated_pixels, "pixel", "pixels") + " " + MSG_SPECKLE + step +
               " shows it whole\n";
    return out;
}

// Where the first failed or NaN point of a run lies, at place: "by grid
// index", "placing a vertex", "in row order (column 3, row 7)".
std::string first_place(const RunTotals &t, int64_t place) {
    // In a mesh run one numbering covers both stages: places below grid_points are grid points,
    // those from there on belong to placing vertices. A picture counts along the rows, so at width
    // 512 place 3587 is column 3, row 7.
    if (t.kind == TILE_MESH) return place < t.grid_points ? MSG_FIRST_BY_GRID_INDEX : MSG_FIRST_PLACING_VERTEX;
    const int64_t width = std::max<int64_t>(t.width, 1);
    return std::string(MSG_FIRST_IN_ROW_ORDER) + " (column " + std::to_string(place % width) + ", row " +
           std::to_string(place / width) + ")";
}

}  // namespace

// Sums the tiles of one run into *t, which is reset first; no tiles leave it at its defaults and
// succeed. Kind, size, box and picture are read from the first tile alone, so all tiles must
// belong to the same run. After an error *t may be partly summed.
int run_totals(const std::vector<TileData> &tiles, RunTotals *t, Error *error) {
    *t = RunTotals{};
    if (tiles.empty()) return 1;
    const TileHeader &first = tiles[0].header;
    t->kind = first.kind;
    int ok = 1;
    for (const TileData &tile : tiles) {
        const TileHeader &h = tile.header;
        // Once a sum overflows, ok stays 0 and the remaining additions are skipped; the error is
        // set after the loop.
        ok = ok && add(&t->evaluations, h.evaluations) && add(&t->failures, h.failures) &&
             add(&t->inside_points, h.inside_points) && add(&t->boundary_points, h.boundary_points) &&
             add(&t->thin_points, h.thin_points) && add(&t->box_rays, h.box_rays) &&
             add(&t->surface_rays, h.surface_rays) && add(&t->cut_rays, h.cut_rays) &&
             add(&t->near_misses, h.near_misses) && add(&t->isolated_pixels, h.isolated_pixels) &&
             add(&t->nan_points, h.nan_points);
        t->largest_slope = std::max(t->largest_slope, h.largest_slope);
        t->largest_value = std::max(t->largest_value, h.largest_value);
        missed_add(&t->missed, h.missed);
        // The lowest place wins whatever order the tiles come in, and a negative one means none:
        // 900, -1 and 40 give 40. Point and text are copied along with it so that they describe
        // the same failure.
        if (h.first_failure >= 0 && (t->first_failure < 0 || h.first_failure < t->first_failure)) {
            t->first_failure = h.first_failure;
            std::copy(h.failure_point, h.failure_point + 3, t->failure_point);
            t->failure_text = h.failure_text;
        }
        if (h.first_nan >= 0 && (t->first_nan < 0 || h.first_nan < t->first_nan)) {
            t->first_nan = h.first_nan;
            std::copy(h.nan_point, h.nan_point + 3, t->nan_point);
        }
    }
    if (!ok) return error_set(error, ERROR_USAGE, MSG_COUNTS_OVERFLOW);
    if (first.kind == TILE_MESH) {
        // The sizes count cells, and points are one more along each axis: 2 by 3 by 4 cells have
        // 60 points. The leading int64_t makes the product 64 bits wide.
        t->grid_points = int64_t{first.size[1] + 1} * (first.size[2] + 1) * (first.size[3] + 1);
        for (int i = 0; i < 3; i++)
            t->cell = std::max(t->cell, (first.hi[i] - first.lo[i]) / std::max(first.size[i + 1], 1));
        t->resolution = first.size[0];
        // More points inside than the grid has cannot be a true count. The warnings compare the
        // two for equality to recognise a full box.
        if (t->inside_points > t->grid_points) return error_set(error, ERROR_USAGE, MSG_COUNTS_OVERFLOW);
    } else {
        t->width = first.size[0];
        t->step = first.view[2];
        t->rays_per_pixel = int64_t{first.picture.samples} * first.picture.samples;
    }
    return 1;
}

std::string result_warnings(const RunTotals &t, const std::vector<int64_t> *pieces) {
    return t.kind == TILE_MESH ? mesh_warnings(t, pieces) : picture_warnings(t);
}

// With allow_failures the same facts become a warning and the closing line about the output is
// dropped. The failure text is appended as it stands, so it must bring its own final newline.
std::string failure_report(const RunTotals &t, int allow_failures, int tile) {
    std::string out;
    const std::string of_tile = tile ? " of this tile" : "";
    if (t.failures > 0) {
        const std::string count = count_of(t.failures, "point", "points") + of_tile;
        out += allow_failures ? "korvatel: warning: the model failed at " + count + ", " + MSG_ACCEPTED
                              : "korvatel: the model failed at " + count + ", " + MSG_TAKEN_AS_OUTSIDE;
        out += "; the first, " + first_place(t, t.first_failure) + ":\n" + t.failure_text;
        if (!allow_failures) out += std::string("korvatel: ") + MSG_OUTPUT_WRITTEN_ANYWAY + "\n";
    }
    // NaN points remain a warning with or without allow_failures, and failure_status does not
    // count them.
    if (t.nan_points > 0)
        out += "korvatel: warning: the model's value is NaN at " + count_of(t.nan_points, "point", "points") + of_tile +
               ", " + MSG_NAN_AS_OUTSIDE + "; the first, " + first_place(t, t.first_nan) + ":\nat the point " +
               point_text(t.nan_point) + "\n";
    return out;
}

int failure_status(const RunTotals &t, int allow_failures) {
    return t.failures > 0 && !allow_failures ? EXIT_MODEL_FAILED : 0;
}

RunSummary summary_begin(const char *command, const std::string &output, const RunTotals &totals) {
    RunSummary s;
    s.command = command;
    s.output = output;
    s.failures = failure_summary(totals);
    return s;
}

// The wording shows a shortfall only where there is one: 3 workers for 8 jobs read "3 of 8 jobs".
// The proving threads are explained only if pruning was on, as otherwise their number says nothing
// about memory.
void summary_jobs(RunSummary *s, int jobs, int workers, int proving_threads, int64_t interval_bytes, int pruned) {
    std::string text = (workers < jobs ? std::to_string(workers) + " of " : "") + count_of(jobs, "job", "jobs");
    if (pruned && proving_threads < jobs)
        text += ", proving on " + std::to_string(proving_threads) + " of the " + std::to_string(jobs) + " threads (" +
                MSG_MEMORY_INTERVALS_EACH + " " + memory_text(interval_bytes) + " on each; " +
                MSG_MEMORY_HOLDS_NO_MORE + ")";
    summary_count(s, "jobs", jobs, text);
    summary_count(s, "workers", workers);
    summary_count(s, "proving_threads", proving_threads);
}

// A null search leaves out the search facts; the other entries are added even when they are 0.
void summary_end(RunSummary *s, const char *between, double largest_slope, const SearchFacts *search,
                 const RunTotals &totals) {
    char slope[128];
    std::snprintf(slope, sizeof slope, "largest change of f per unit length between %s %.4g", between, largest_slope);
    summary_real(s, "largest_slope", largest_slope, slope);
    if (search) search_summary(s, *search);
    missed_summary(s, totals.missed);
    summary_count(s, "failures", totals.failures);
    summary_count(s, "nan_points", totals.nan_points);
}

// Each part brings its own leading comma, so the result can be appended to a sentence and is empty
// when nothing failed: ", 1 failed point, 3 points of NaN".
std::string failure_summary(const RunTotals &t) {
    return (t.failures ? ", " + count_of(t.failures, "failed point", "failed points") : "") +
           (t.nan_points ? ", " + count_of(t.nan_points, "point of NaN", "points of NaN") : "");
}
