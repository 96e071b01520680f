// korvatel render: a shaded picture, one row of pixels per chunk in
// forked workers, written as PNG.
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
#include "tools/workers.h"

namespace {

constexpr int MAX_SIDE = 8192;

int parse_size(const std::string &text, int *w, int *h) {
    char extra;
    return std::sscanf(text.c_str(), "%dx%d%c", w, h, &extra) == 2 && *w >= 1 && *h >= 1 && *w <= MAX_SIDE &&
           *h <= MAX_SIDE;
}

}  // namespace

int command_render(const RenderOptions &o) {
    std::vector<double> box, view;
    if (!parse_numbers(o.bounds, 6, &box))
        return fail(EXIT_USAGE, "--bounds takes six numbers X0,Y0,Z0,X1,Y1,Z1");
    for (int i = 0; i < 3; i++)
        if (!(box[i] < box[i + 3]) || !std::isfinite(box[i]) || !std::isfinite(box[i + 3]))
            return fail(EXIT_USAGE, "--bounds: each lower bound must be below its upper bound");
    int width, height;
    if (!parse_size(o.size, &width, &height))
        return fail(EXIT_USAGE, "--size takes WIDTHxHEIGHT, each from 1 to " + std::to_string(MAX_SIDE));
    if (!parse_numbers(o.view, 2, &view) || !std::isfinite(view[0]) || !std::isfinite(view[1]))
        return fail(EXIT_USAGE, "--view takes AZIMUTH,ELEVATION in degrees");
    const double *lo = box.data(), *hi = box.data() + 3;
    const double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                      (hi[2] - lo[2]) * (hi[2] - lo[2]));
    if (o.step < 0.0 || !std::isfinite(o.step) || (o.step > 0.0 && diagonal / o.step > 1e6))
        return fail(EXIT_USAGE, "--step must be positive and give at most a million steps across the box");
    const double step = o.step > 0.0 ? o.step : diagonal / 256.0;
    std::string ext = o.output.size() >= 4 ? o.output.substr(o.output.size() - 4) : "";
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".png") return fail(EXIT_USAGE, "-o: the picture is written as .png");
    if (o.jobs < 0) return fail(EXIT_USAGE, "--jobs must be at least 1");

    Session s;
    int status = session_open(&s, o.model, FIELD_PLUGIN);
    if (status) {
        session_close(&s);
        return status;
    }
    OutputFile out;
    std::string error;
    if (!output_open(&out, o.output, &error)) {
        session_close(&s);
        return fail(EXIT_USAGE, error);
    }
    const double started = seconds_now();
    const Camera camera = camera_make(lo, hi, view[0], view[1], width, height);
    const size_t rgb_bytes = static_cast<size_t>(width) * height * 3, slope_bytes = sizeof(double) * height;
    unsigned char *rgb = static_cast<unsigned char *>(shared_alloc(rgb_bytes));
    double *slopes = static_cast<double *>(shared_alloc(slope_bytes));
    WorkerPlan plan{s.field, s.field.kind == FIELD_TEST ? nullptr : &s.workspace, {},
                    o.jobs > 0 ? o.jobs : processor_count(), !o.model.quiet};
    int64_t evaluations = 0;
    int ok = rgb && slopes;
    if (!ok) error = "not enough memory for the picture";
    if (ok)
        ok = run_chunks(&plan, "rendering", height,
                        [&](int64_t row, FieldSource *field) {
                            RayStats stats{0.0};
                            for (int px = 0; px < width; px++)
                                render_pixel(field, camera, lo, hi, step, px, static_cast<int>(row),
                                             rgb + 3 * (static_cast<size_t>(row) * width + px), &stats);
                            slopes[row] = stats.largest_slope;
                        },
                        &evaluations, &error);
    double largest = 0.0;
    if (ok) {
        for (int r = 0; r < height; r++) largest = std::max(largest, slopes[r]);
        ok = png_write_rgb(out.file, rgb, width, height);
        if (!ok) error = "cannot write " + o.output;
    }
    shared_free(rgb, rgb_bytes);
    shared_free(slopes, slope_bytes);
    session_close(&s);
    if (!ok) {
        output_abandon(&out);
        return fail(EXIT_MODEL_FAILED, error);
    }
    if (!output_commit(&out, &error)) return fail(EXIT_USAGE, error);
    const double seconds = seconds_now() - started;
    if (!o.model.quiet)
        std::fprintf(stderr,
                     "render: %lld evaluations in %.2f s (%.0f per second), %dx%d pixels, %d job%s, step %.4g, largest "
                     "change of f per unit length between steps %.4g -> %s\n",
                     static_cast<long long>(evaluations), seconds, evaluations / (seconds > 0 ? seconds : 1e-9), width,
                     height, plan.jobs, plan.jobs == 1 ? "" : "s", step, largest, o.output.c_str());
    return 0;
}
