// korvatel render: a shaded picture, one row of pixels per chunk in
// forked workers, written as PNG, or with --tile K/N the K-th band of
// rows as a tile file for korvatel merge.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/commands.h"
#include "tools/output.h"
#include "tools/png_io.h"
#include "tools/progress.h"
#include "tools/render.h"
#include "tools/session.h"
#include "tools/tiling.h"
#include "tools/workers.h"

namespace {

// Checks the render options into a RenderJob, renders a band of rows in forked workers, and writes
// the band as a tile file or the picture as PNG. Both kinds of output take the same path:
// render_run_tile fills a TileData, and command_render decides how to store it. render_prepare has
// to come first, since the rendering relies on the ranges it has checked. Without --tile it leaves
// the job's tile and tiles as they were initialised, and the PNG branch needs those to cover all
// rows.
constexpr int MAX_SIDE = 8192;

// The trailing %c detects leftover text: "512x512" converts two items and passes, "512x512a"
// converts three and is refused. The sides are looked at only after both were read.
int parse_size(const std::string &text, int *w, int *h) {
    char extra;
    return std::sscanf(text.c_str(), "%dx%d%c", w, h, &extra) == 2 && *w >= 1 && *h >= 1 && *w <= MAX_SIDE &&
           *h <= MAX_SIDE;
}

}  // namespace

// Returns 0, or the exit status after fail has printed the reason; the job may then be partly
// filled. The size is parsed before the tile option, whose limit is the picture's height.
int render_prepare(const RenderOptions &o, RenderJob *job, int with_output) {
    std::vector<double> box, view;
    if (!parse_numbers(o.bounds, 6, &box))
        return fail(EXIT_USAGE, "--bounds takes six numbers X0,Y0,Z0,X1,Y1,Z1");
    // The negated comparison refuses NaN along with equal or reversed bounds.
    for (int i = 0; i < 3; i++)
        if (!(box[i] < box[i + 3]) || !std::isfinite(box[i]) || !std::isfinite(box[i + 3]))
            return fail(EXIT_USAGE, "--bounds: each lower bound must be below its upper bound");
    if (!parse_size(o.size, &job->width, &job->height))
        return fail(EXIT_USAGE, "--size takes WIDTHxHEIGHT, each from 1 to " + std::to_string(MAX_SIDE));
    // The order matters: view has two elements to look at only once parse_numbers has succeeded.
    if (!parse_numbers(o.view, 2, &view) || !std::isfinite(view[0]) || !std::isfinite(view[1]))
        return fail(EXIT_USAGE, "--view takes AZIMUTH,ELEVATION in degrees");
    for (int i = 0; i < 3; i++) {
        job->lo[i] = box[i];
        job->hi[i] = box[i + 3];
    }
    const double *lo = job->lo, *hi = job->hi;
    const double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                      (hi[2] - lo[2]) * (hi[2] - lo[2]));
    // Zero passes and selects the default step below. For a unit cube the diagonal is about 1.732,
    // so a step of 1e-6 would mean some 1.7 million steps and is refused.
    if (o.step < 0.0 || !std::isfinite(o.step) || (o.step > 0.0 && diagonal / o.step > 1e6))
        return fail(EXIT_USAGE, "--step must be positive and give at most a million steps across the box");
    job->step = o.step > 0.0 ? o.step : diagonal / 256.0;
    job->azimuth = view[0];
    job->elevation = view[1];
    job->tiled = !o.tile.empty();
    // With no more tiles than rows, each band gets at least one row.
    if (job->tiled && (!parse_tile_option(o.tile, &job->tile, &job->tiles) || job->tiles > job->height))
        return fail(EXIT_USAGE, "--tile takes K/N with K from 1 to N and N at most the picture's " +
                                    std::to_string(job->height) + " rows");
    // A caller that passes with_output as 0 skips both extension checks, so it needs no output
    // name.
    if (with_output && job->tiled && !has_extension(o.output, TILE_EXTENSION))
        return fail(EXIT_USAGE, "-o: with --tile the picture's rows are written as a tile file, .kvtile, for korvatel merge");
    if (with_output && !job->tiled && !has_extension(o.output, ".png"))
        return fail(EXIT_USAGE, "-o: the picture is written as .png");
    if (o.jobs < 0) return fail(EXIT_USAGE, "--jobs must be at least 1");
    return 0;
}

// Renders band tile of tiles, counted from 1, into out and returns 0 with *error set when memory
// is short. It does not set the header's model and model_name; those belong to the caller.
int render_run_tile(Session *s, const RenderJob &job, int32_t tile, int32_t tiles, int jobs, int progress,
                    TileData *out, std::string *error) {
    const int width = job.width, height = job.height;
    // A band's end is the next band's first row, so bands join without gap or overlap: 100 rows in
    // 3 tiles give 0 to 32, 33 to 65 and 66 to 99. Multiplying before dividing spreads the
    // remainder.
    const int32_t first = static_cast<int32_t>(static_cast<int64_t>(tile - 1) * height / tiles);
    const int32_t end = static_cast<int32_t>(static_cast<int64_t>(tile) * height / tiles);
    // Made for the full picture rather than the band, so that separately rendered bands fit
    // together.
    const Camera camera = camera_make(job.lo, job.hi, job.azimuth, job.elevation, width, height);
    const size_t rows = static_cast<size_t>(end - first);
    const size_t rgb_bytes = static_cast<size_t>(width) * rows * 3, slope_bytes = sizeof(double) * rows;
    // Workers are separate processes, so pixels and slopes must be in shared memory to reach the
    // parent.
    unsigned char *rgb = static_cast<unsigned char *>(shared_alloc(rgb_bytes));
    double *slopes = static_cast<double *>(shared_alloc(slope_bytes));
    WorkerPlan plan{s->field, s->field.kind == FIELD_TEST ? nullptr : &s->workspace, {}, jobs, progress};
    int64_t evaluations = 0;
    int ok = rgb && slopes;
    if (!ok) *error = "not enough memory for the picture";
    // A chunk is a row of the whole picture.
    if (ok)
        ok = run_chunks(&plan, "rendering", static_cast<int64_t>(rows),
                        [&](int64_t r, FieldSource *field) {
                            // Each row gathers its own maximum and stores it in its own slot,
                            // which avoids a shared maximum that processes would have to lock.
                            RayStats stats{0.0};
                            // Two row numbers are in use: row is the place in the whole picture
                            // and goes to the camera, while r counts from the band's start and
                            // addresses the buffer.
                            const int row = first + static_cast<int>(r);
                            for (int px = 0; px < width; px++)
                                render_pixel(field, camera, job.lo, job.hi, job.step, px, row,
                                             rgb + 3 * (static_cast<size_t>(r) * width + px), &stats);
                            slopes[r] = stats.largest_slope;
                        },
                        &evaluations, error);
    if (ok) {
        TileHeader &h = out->header;
        h.kind = TILE_PICTURE;
        h.tile = tile;
        h.tiles = tiles;
        for (int i = 0; i < 3; i++) {
            h.lo[i] = job.lo[i];
            h.hi[i] = job.hi[i];
        }
        h.size[0] = width;
        h.size[1] = height;
        h.first = first;
        h.end = end;
        h.view[0] = job.azimuth;
        h.view[1] = job.elevation;
        h.view[2] = job.step;
        h.largest_slope = 0.0;
        // The rows' maxima are combined after the workers are done. A NaN slope is passed over,
        // because std::max keeps its first argument when the comparison is false.
        for (size_t r = 0; r < rows; r++) h.largest_slope = std::max(h.largest_slope, slopes[r]);
        h.evaluations = evaluations;
        // The pixels are copied out here because the shared block is freed just below.
        out->rgb.assign(rgb, rgb + rgb_bytes);
    }
    shared_free(rgb, rgb_bytes);
    shared_free(slopes, slope_bytes);
    return ok;
}

int command_render(const RenderOptions &o) {
    RenderJob job;
    // Nothing is open yet, so a bad option can return directly.
    if (int status = render_prepare(o, &job, 1)) return status;
    Session s;
    int status = session_open(&s, o.model, FIELD_PLUGIN);
    if (status) {
        session_close(&s);
        return status;
    }
    OutputFile out;
    std::string error;
    // Opening the output before rendering reports an unusable path early.
    if (!output_open(&out, o.output, &error)) {
        session_close(&s);
        return fail(EXIT_USAGE, error);
    }
    const double started = seconds_now();
    const int jobs = o.jobs > 0 ? o.jobs : processor_count();
    TileData tile;
    // Set before the rendering, which fills the other header fields and leaves these two alone.
    tile.header.model = model_fingerprint(s, o.model, &tile.header.model_name);
    int ok = render_run_tile(&s, job, job.tile, job.tiles, jobs, !o.model.quiet, &tile, &error);
    if (ok && job.tiled) {
        std::string bytes;
        tile_encode(tile, &bytes);
        // A short write counts as a failure, so an incomplete tile is abandoned instead of
        // committed.
        ok = std::fwrite(bytes.data(), 1, bytes.size(), out.file) == bytes.size();
    } else if (ok) {
        ok = png_write_rgb(out.file, tile.rgb.data(), job.width, job.height);
    }
    // An error that is still empty here is put down to the writing, since rendering reports its
    // own reason.
    if (!ok && error.empty()) error = "cannot write " + o.output;
    session_close(&s);
    if (!ok) {
        output_abandon(&out);
        return fail(EXIT_MODEL_FAILED, error);
    }
    // The file is committed only after everything was written; failure above abandons it instead.
    if (!output_commit(&out, &error)) return fail(EXIT_USAGE, error);
    const double seconds = seconds_now() - started;
    const long long evaluations = static_cast<long long>(tile.header.evaluations);
    // The header's end is exclusive, so the last row shown is one less: first 33 and end 66 print
    // as rows 33 to 65.
    const std::string rows = job.tiled ? ", tile " + std::to_string(job.tile) + "/" + std::to_string(job.tiles) +
                                             " (rows " + std::to_string(tile.header.first) + " to " +
                                             std::to_string(tile.header.end - 1) + ")"
                                       : "";
    if (!o.model.quiet)
        std::fprintf(stderr,
                     "render: %lld evaluations in %.2f s (%.0f per second), %dx%d pixels%s, %d job%s, step %.4g, largest "
                     "change of f per unit length between steps %.4g -> %s\n",
                     evaluations, seconds, evaluations / (seconds > 0 ? seconds : 1e-9), job.width, job.height,
                     rows.c_str(), jobs, jobs == 1 ? "" : "s", job.step, tile.header.largest_slope, o.output.c_str());
    return 0;
}
