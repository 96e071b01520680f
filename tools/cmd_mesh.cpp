// korvatel mesh: samples f over a grid on the box in forked workers, one
// plane of samples per chunk, places the surface's vertices by bisection
// (again in fixed chunks), and writes the closed mesh.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/commands.h"
#include "tools/mesh_io.h"
#include "tools/mesher.h"
#include "tools/output.h"
#include "tools/progress.h"
#include "tools/session.h"
#include "tools/workers.h"

namespace {

// Runs the mesh command in one pass from options to committed file: the options are checked, the
// session and the output are opened, the grid is sampled, the sign-changing edges are listed, one
// vertex is placed per edge, and the mesh is built and written. The samples and the vertex
// positions live in memory from shared_alloc, since forked workers fill them and the parent reads
// them. Each stage runs only while ok holds, so a failure falls through to one shared release of
// memory and session. The two worker passes use the same plan and the same evaluation counter.
constexpr int MAX_RESOLUTION = 1024;
// Crossings placed per chunk.
constexpr int64_t EDGES_PER_CHUNK = 2048;
// Bisection steps on the function per vertex, then a linear step inside
// the last bracket, kept off its ends so no two vertices meet.
constexpr int BISECTION_STEPS = 4;
// Relative to the last bracket, which is 1/16 of a grid edge after four halvings, so a vertex
// stays at least 1/1600 of the edge away from both grid points.
constexpr double END_MARGIN = 0.01;

// Keeps a bracket along one grid edge: f is positive at in and not positive at outside. Bisection
// narrows it, then a straight line between the two end values picks the point.
void place_vertex(FieldSource *field, const MeshGrid &g, const float *values, EdgeKey key, double out[3]) {
    int64_t a, b;
    edge_ends(g, key, &a, &b);
    // Zero, negative and NaN samples all count as outside because the test is negated. The swap
    // gives a valid bracket only if exactly one end is positive, which the list of edges has to
    // guarantee.
    if (!(values[a] > 0.0f)) std::swap(a, b);  // a inside, b outside
    double in[3], outside[3];
    grid_position(g, a, in);
    grid_position(g, b, outside);
    double f_in = values[a], f_out = values[b];
    for (int s = 0; s < BISECTION_STEPS; s++) {
        double mid[3];
        for (int i = 0; i < 3; i++) mid[i] = 0.5 * (in[i] + outside[i]);
        double f = field_evaluate(field, mid);
        // A NaN fails this test and moves the outside end, the same side the grid samples put it
        // on.
        if (f > 0.0) {
            std::memcpy(in, mid, sizeof mid);
            f_in = f;
        } else {
            std::memcpy(outside, mid, sizeof mid);
            f_out = f;
        }
    }
    // The midpoint stands when an end value is infinite or NaN, where a linear step has no
    // meaning. Otherwise f_in = 3 and f_out = -1 give t = 3 / 4, three quarters of the way to the
    // outside end.
    double t = 0.5;
    if (std::isfinite(f_in) && std::isfinite(f_out) && f_in - f_out > 0.0) t = f_in / (f_in - f_out);
    // An f_out of exactly zero gives t = 1, which would put the vertex on the grid point itself,
    // where vertices of other edges ending there could coincide with it.
    if (!(t >= END_MARGIN)) t = END_MARGIN;
    if (t > 1.0 - END_MARGIN) t = 1.0 - END_MARGIN;
    for (int i = 0; i < 3; i++) out[i] = in[i] + t * (outside[i] - in[i]);
}

}  // namespace

int command_mesh(const MeshOptions &o) {
    std::vector<double> box;
    if (!parse_numbers(o.bounds, 6, &box))
        return fail(EXIT_USAGE, "--bounds takes six numbers X0,Y0,Z0,X1,Y1,Z1");
    // Written as a negated comparison so that NaN is refused too; equal bounds fail as well, so
    // the box has volume.
    for (int i = 0; i < 3; i++)
        if (!(box[i] < box[i + 3]) || !std::isfinite(box[i]) || !std::isfinite(box[i + 3]))
            return fail(EXIT_USAGE, "--bounds: each lower bound must be below its upper bound");
    if (o.resolution < 2 || o.resolution > MAX_RESOLUTION)
        return fail(EXIT_USAGE, "--resolution must be from 2 to " + std::to_string(MAX_RESOLUTION));
    const MeshFormat format = mesh_format_of(o.output);
    if (format == MESH_UNKNOWN) return fail(EXIT_USAGE, "-o: the mesh is written as .stl, .obj or .ply");
    // Zero passes, as it is the default that stands for one job per processor.
    if (o.jobs < 0) return fail(EXIT_USAGE, "--jobs must be at least 1");

    Session s;
    // From here on each early return closes the session first, even when opening it failed.
    int status = session_open(&s, o.model, FIELD_PLUGIN);
    if (status) {
        session_close(&s);
        return status;
    }
    OutputFile out;
    std::string error;
    // The output is opened before any sampling, so a path that cannot be opened is reported
    // without a long wait.
    if (!output_open(&out, o.output, &error)) {
        session_close(&s);
        return fail(EXIT_USAGE, error);
    }
    const double started = seconds_now();
    const MeshGrid g = grid_make(box.data(), box.data() + 3, o.resolution);
    const int64_t points = grid_points(g);
    // A side of n cells has n + 1 points: 64 by 64 cells make planes of 65 * 65 = 4225 samples.
    // The cast makes the product 64 bits wide.
    const int64_t plane = static_cast<int64_t>(g.n[0] + 1) * (g.n[1] + 1);
    const size_t value_bytes = sizeof(float) * static_cast<size_t>(points);
    // Ordinary heap memory would not do: after a fork a worker's writes stay in its own copy.
    float *values = static_cast<float *>(shared_alloc(value_bytes));
    WorkerPlan plan{s.field, s.field.kind == FIELD_TEST ? nullptr : &s.workspace, {},
                    o.jobs > 0 ? o.jobs : processor_count(), !o.model.quiet};
    int64_t evaluations = 0;
    int ok = values != nullptr;
    if (!ok) error = "not enough memory for the grid";
    // Samples: one plane of constant z per chunk, rows of constant y in it.
    double sampled = started, placed = started;
    if (ok)
        ok = run_chunks(&plan, "sampling", g.n[2] + 1,
                        [&](int64_t k, FieldSource *field) {
                            // Chunk k writes only indices from k * plane up to the next plane, so
                            // workers share the array without locks.
                            for (int64_t index = k * plane; index < (k + 1) * plane; index++) {
                                double p[3];
                                grid_position(g, index, p);
                                values[index] = static_cast<float>(field_evaluate(field, p));
                            }
                        },
                        &evaluations, &error);
    sampled = seconds_now();
    std::vector<EdgeKey> keys;
    double *crossing = nullptr;
    size_t crossing_bytes = 0;
    if (ok) {
        // Runs in the parent once all planes are sampled, because an edge may join points of two
        // planes.
        find_crossings(g, values, &keys);
        crossing_bytes = sizeof(double) * 3 * keys.size();
        crossing = static_cast<double *>(shared_alloc(crossing_bytes));
        ok = crossing != nullptr;
        if (!ok) error = "not enough memory for the vertices";
    }
    const int64_t edges = static_cast<int64_t>(keys.size());
    // The count is rounded up: 5000 edges give (5000 + 2047) / 2048 = 3 chunks, and the last one
    // stops at edge 4999 through the min below.
    if (ok)
        ok = run_chunks(&plan, "vertices", (edges + EDGES_PER_CHUNK - 1) / EDGES_PER_CHUNK,
                        [&](int64_t c, FieldSource *field) {
                            const int64_t end = std::min(edges, (c + 1) * EDGES_PER_CHUNK);
                            for (int64_t e = c * EDGES_PER_CHUNK; e < end; e++)
                                place_vertex(field, g, values, keys[static_cast<size_t>(e)], crossing + 3 * e);
                        },
                        &evaluations, &error);
    placed = seconds_now();
    Mesh mesh;
    if (ok) {
        // Vertex e is the three doubles at crossing + 3 * e for keys[e], so keys must keep its
        // order from find_crossings to here.
        build_mesh(g, values, keys, crossing, &mesh);
        ok = mesh_write(out.file, mesh, format);
        if (!ok) error = "cannot write " + o.output;
    }
    // Both the success and the failure path pass here, possibly with null pointers after a failed
    // allocation.
    shared_free(values, value_bytes);
    shared_free(crossing, crossing_bytes);
    session_close(&s);
    if (!ok) {
        output_abandon(&out);
        return fail(EXIT_MODEL_FAILED, error);
    }
    // A failed commit ends with the usage status, unlike a failure while sampling or writing,
    // which counts as the model's.
    if (!output_commit(&out, &error)) return fail(EXIT_USAGE, error);
    const double seconds = seconds_now() - started;
    if (!o.model.quiet)
        std::fprintf(stderr,
                     "mesh: %lld evaluations in %.2f s (%.0f per second; sampling %.3f s, vertices %.3f s), grid %dx%dx%d, "
                     "%zu triangles, %zu vertices, %d job%s -> %s\n",
                     static_cast<long long>(evaluations), seconds, evaluations / (seconds > 0 ? seconds : 1e-9),
                     sampled - started, placed - sampled,
                     g.n[0], g.n[1], g.n[2], mesh.triangles.size() / 3, mesh.positions.size() / 3, plan.jobs, plan.jobs == 1 ? "" : "s",
                     o.output.c_str());
    return 0;
}
