// korvatel-mpi: korvatel mesh and korvatel render split among the ranks of
// an MPI job. Every rank opens the model once (its own working directory,
// the plug-in loaded once) and runs its share of the tiles, tile K going to
// rank (K - 1) mod P; the ranks send their tiles, in the tile file's
// encoding, to rank 0, which checks and joins them exactly as korvatel
// merge does and writes the output. Nothing of the network is our own:
// MPI carries the bytes.
#include <mpi.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>

#include "cli/options.h"
#include "cli/parse.h"
#include "host/cleanup.h"
#include "host/messages.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/status.h"
#include "jobs/fingerprint.h"
#include "jobs/merge.h"
#include "jobs/mesh_job.h"
#include "jobs/render_job.h"
#include "jobs/report.h"
#include "mesh/slab.h"
#include "tiles/tiles.h"

namespace {

// MPI counts are ints: large tiles travel in pieces.
constexpr size_t PIECE = size_t{1} << 30;
constexpr int TAG_SIZE = 1, TAG_PIECE = 2;

struct Rank {
    int rank, ranks;
};

int status_max(int status) {
    int all = 0;
    MPI_Allreduce(&status, &all, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    return all;
}

void send_tile(const std::string &bytes) {
    const unsigned long long size = bytes.size();
    MPI_Send(&size, 1, MPI_UNSIGNED_LONG_LONG, 0, TAG_SIZE, MPI_COMM_WORLD);
    for (size_t at = 0; at < bytes.size(); at += PIECE) {
        const int n = static_cast<int>(std::min(PIECE, bytes.size() - at));
        MPI_Send(bytes.data() + at, n, MPI_BYTE, 0, TAG_PIECE, MPI_COMM_WORLD);
    }
}

// 1 with the tile's bytes, 0 when its rank could not make it.
int receive_tile(int from, std::string *bytes) {
    unsigned long long size = 0;
    MPI_Recv(&size, 1, MPI_UNSIGNED_LONG_LONG, from, TAG_SIZE, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    bytes->assign(size, '\0');
    for (size_t at = 0; at < size; at += PIECE) {
        const int n = static_cast<int>(std::min<size_t>(PIECE, size - at));
        MPI_Recv(bytes->data() + at, n, MPI_BYTE, from, TAG_PIECE, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    }
    return size > 0;
}

// Opens the model on every rank: rank 0 first, so that a model that does
// not load is reported once; then the others, each of which reports its
// own trouble (a file its machine cannot see).
int open_everywhere(const Rank &r, Session *s, const ModelOptions &model) {
    Error error;
    int status = 0;
    if (r.rank == 0 && !session_open(s, model, FIELD_CORE, &error)) status = error_report(error);
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (status) return status;
    if (r.rank != 0 && !session_open(s, model, FIELD_CORE, &error)) status = error_report(error);
    return status_max(status);
}

// Rank 0, which writes the output at the end, checks before any work that
// it can; the status, the same on every rank.
int check_output(const Rank &r, const std::string &path, const OutputWhat &what, const Session &s) {
    Error error;
    int status = 0;
    if (r.rank == 0 && !output_check(path, what, session_inputs(s), &error)) status = error_report(error);
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return status;
}

using RunTile = std::function<int(int32_t tile, TileData *out, Error *error)>;

// This rank's tiles, K from rank + 1 in steps of the ranks, each as its
// bytes (none for a tile not made); after the first failure the rest are
// not made. The status.
int run_own_tiles(const Rank &r, int32_t tiles, const RunTile &run,
                  std::vector<std::pair<int32_t, std::string>> *mine) {
    int status = 0;
    for (int32_t k = r.rank + 1; k <= tiles; k += r.ranks) {
        TileData tile;
        std::string bytes;
        Error error;
        if (!status && run(k, &tile, &error)) {
            tile_encode(tile, &bytes);
        } else if (!status) {
            error.message = "rank " + std::to_string(r.rank) + ", tile " + std::to_string(k) + ": " + error.message;
            status = error_report(error);
        }
        mine->push_back({k, std::move(bytes)});
    }
    return status;
}

// On rank 0: every tile, its own and those the others send, decoded into
// decoded with its name in names. The status (a tile missing: the model
// failed on its rank, which said so).
int gather_tiles(const Rank &r, int32_t tiles, std::vector<std::pair<int32_t, std::string>> *mine, int status,
                 std::vector<TileData> *decoded, std::vector<std::string> *names) {
    decoded->resize(static_cast<size_t>(tiles));
    names->resize(static_cast<size_t>(tiles));
    std::string message;  // of the tiles and their checks
    size_t own_next = 0;
    for (int32_t k = 1; k <= tiles; k++) {
        const int from = (k - 1) % r.ranks;
        (*names)[static_cast<size_t>(k - 1)] = "tile " + std::to_string(k) + " of rank " + std::to_string(from);
        std::string received;
        std::string *bytes = &received;
        int ok;
        if (from == 0) {
            bytes = &(*mine)[own_next++].second;
            ok = !bytes->empty();
        } else {
            ok = receive_tile(from, &received);
        }
        if (!ok) {
            status = EXIT_MODEL_FAILED;
            continue;
        }
        if (!status && !tile_decode(*bytes, (*names)[static_cast<size_t>(k - 1)],
                                    &(*decoded)[static_cast<size_t>(k - 1)], &message))
            status = error_report(error_of(ERROR_USAGE, message));
        bytes->clear();
        bytes->shrink_to_fit();
    }
    if (!status && !tiles_check(*decoded, *names, tile_name_echo, &message))
        status = error_report(error_of(ERROR_USAGE, message));
    return status;
}

// Runs this rank's tiles and gathers all of them on rank 0, which writes
// the output; the exit status, the same on every rank.
int run_split(const Rank &r, int32_t tiles, const MergeOutput &output, const RunTile &run, const char *what, int quiet,
              int allow_failures, const std::function<std::string(const std::vector<TileData> &)> &summary) {
    const double started = seconds_now();
    std::vector<std::pair<int32_t, std::string>> mine;
    int status = run_own_tiles(r, tiles, run, &mine);
    const double computed = seconds_now();
    double slowest = computed - started, own = slowest;
    MPI_Reduce(&own, &slowest, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
    if (r.rank != 0) {
        for (const auto &[k, bytes] : mine) send_tile(bytes);
        int final_status = 0;
        MPI_Bcast(&final_status, 1, MPI_INT, 0, MPI_COMM_WORLD);
        return final_status ? final_status : status;
    }
    const double gathering = seconds_now();
    std::vector<TileData> decoded;
    std::vector<std::string> names;
    status = gather_tiles(r, tiles, &mine, status, &decoded, &names);
    Error error;
    RunTotals totals;
    if (!status && !run_totals(decoded, &totals, &error)) status = error_report(error);
    totals.failure_text = tile_text_echo(totals.failure_text);
    std::vector<int64_t> pieces;
    if (!status && !tiles_write(decoded, names, output, &pieces, &error)) status = error_report(error);
    const double finished = seconds_now();
    if (!status) {
        if (!quiet) {
            const double seconds = finished - started;
            std::fprintf(stderr,
                         "%s: %lld evaluations in %.2f s (%.0f per second), %s%s, %d rank%s, %d tile%s; slowest rank "
                         "%.2f s, gathering and writing %.2f s -> %s\n",
                         what, static_cast<long long>(totals.evaluations), seconds,
                         totals.evaluations / (seconds > 0 ? seconds : 1e-9), summary(decoded).c_str(),
                         failure_summary(totals).c_str(), r.ranks, r.ranks == 1 ? "" : "s", tiles,
                         tiles == 1 ? "" : "s", slowest, finished - gathering, output_name(output.path).c_str());
        }
        std::fputs(result_warnings(totals, totals.kind == TILE_MESH ? &pieces : nullptr).c_str(), stderr);
        std::fputs(failure_report(totals, allow_failures, 0).c_str(), stderr);
        status = failure_status(totals, allow_failures);
    }
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return status;
}

// The options are checked on every rank; rank 0 reports.
int prepared(const Rank &r, int ok, const Error &error) {
    if (ok) return 0;
    if (r.rank == 0) return error_report(error);
    return exit_status(error.kind);
}

int mpi_mesh(const Rank &r, const MeshOptions &o, int32_t tiles) {
    MeshJob job;
    Error error;
    int ok = mesh_prepare(o, &job, 1, 1, &error);
    if (int status = prepared(r, ok, error)) return status;
    Session s;
    int status = open_everywhere(r, &s, o.model);
    if (!status) {
        // Every rank finds the same box: it depends on the model alone.
        ok = mesh_find_bounds(&s, &job, &error);
        const int32_t layers = ok ? job.g.n[slab_axis(job.g)] : 0;
        if (ok && (tiles < 0 || tiles > layers))
            ok = error_set(&error, ERROR_USAGE,
                           "--tiles must be from 1 to the grid's " + std::to_string(layers) +
                               " cells along its longest side");
        status = prepared(r, ok, error);
        if (!status && tiles == 0) tiles = std::min<int32_t>(r.ranks, layers);
    }
    if (!status) status = check_output(r, o.output, mesh_output_what(job), s);
    if (!status) {
        std::string name;
        TileMethod method = mesher_method(job.mesher, job.dual);
        method.flags = job.automatic ? TILE_BOUNDS_AUTO : 0;
        const uint64_t model = model_fingerprint(s, o.model, method, &name);
        status = run_split(
            r, tiles, MergeOutput{o.output, o.format, o.unit, session_inputs(s), 0},
            [&](int32_t k, TileData *out, Error *error) {
                out->header.method = method;
                out->header.model = model;
                out->header.model_name = name;
                out->header.size[0] = job.resolution;
                MeshReport report;
                return mesh_run_tile(&s, job, k, tiles, 0, out, &report, error);
            },
            "mesh", o.model.quiet, o.allow_failures,
            [&](const std::vector<TileData> &decoded) {
                double slope = 0.0;
                for (const TileData &t : decoded) slope = std::max(slope, t.header.largest_slope);
                char b[160];
                std::snprintf(b, sizeof b,
                              "grid %dx%dx%d, largest change of f per unit length between grid points %.4g", job.g.n[0],
                              job.g.n[1], job.g.n[2], slope);
                return std::string(b);
            });
    }
    session_close(&s);
    return status;
}

int mpi_render(const Rank &r, const RenderOptions &o, int32_t tiles) {
    RenderJob job;
    Error error;
    int ok = render_prepare(o, &job, 1, 1, &error);
    if (ok && (tiles < 0 || tiles > job.height))
        ok = error_set(&error, ERROR_USAGE,
                       "--tiles must be from 1 to the picture's " + std::to_string(job.height) + " rows");
    if (int status = prepared(r, ok, error)) return status;
    if (tiles == 0) tiles = std::min(r.ranks, job.height);
    Session s;
    int status = open_everywhere(r, &s, o.model);
    // Every rank finds the same box: it depends on the model alone.
    if (!status) status = prepared(r, render_find_bounds(&s, &job, &error), error);
    if (!status) status = check_output(r, o.output, OutputWhat{"the picture", 1}, s);
    if (!status) {
        std::string name;
        TileMethod method;
        method.flags = job.automatic ? TILE_BOUNDS_AUTO : 0;
        const uint64_t model = model_fingerprint(s, o.model, method, &name, &job.picture);
        status = run_split(
            r, tiles, MergeOutput{o.output, "", "", session_inputs(s), 0},
            [&](int32_t k, TileData *out, Error *error) {
                out->header.method = method;
                out->header.model = model;
                out->header.model_name = name;
                RenderReport report;
                return render_run_tile(&s, job, k, tiles, job.jobs, 0, out, &report, error);
            },
            "render", o.model.quiet, o.allow_failures,
            [&](const std::vector<TileData> &decoded) {
                double slope = 0.0;
                for (const TileData &t : decoded) slope = std::max(slope, t.header.largest_slope);
                char b[128];
                std::snprintf(b, sizeof b, "%dx%d pixels, largest change of f per unit length between steps %.4g",
                              job.width, job.height, slope);
                return std::string(b);
            });
    }
    session_close(&s);
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    MPI_Init(&argc, &argv);
    Rank r{0, 1};
    MPI_Comm_rank(MPI_COMM_WORLD, &r.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &r.ranks);
    CLI::App
        app{"korvatel-mpi: korvatel mesh and render split among the ranks of an MPI job.\n"
            "Run it as mpirun -np P korvatel-mpi mesh|render ...; rank 0 writes the output, byte for byte\n"
            "what korvatel writes on one machine.",
            "korvatel-mpi"};
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 success; 1 the model failed (or failed at some points, unless --allow-failures);\n"
        "2 bad options, unreadable or unwritable files, or a failure of the system.");
    MeshOptions mesh;
    RenderOptions render;
    int32_t mesh_tiles = 0, render_tiles = 0;
    CLI::App *mesh_cmd = add_mesh_command(&app, &mesh, 1);
    mesh_cmd
        ->add_option("--tiles", mesh_tiles,
                     "slabs to cut the grid into, dealt out to the ranks (default: one per rank)")
        ->type_name("N");
    CLI::App *render_cmd = add_render_command(&app, &render, 1);
    render_cmd
        ->add_option("--tiles", render_tiles,
                     "bands of rows to cut the picture into, dealt out to the ranks (default: one per rank)")
        ->type_name("N");
    add_program_options(&app, "korvatel-mpi");
    int status = parse_command_line(&app, "korvatel-mpi", argc, argv, r.rank != 0);
    if (status < 0) {
        status = 0;
        // A rank the system gives no more memory ends the job: the others
        // would wait for it for ever.
        try {
            if (mesh_cmd->parsed()) status = mpi_mesh(r, mesh, mesh_tiles);
            if (render_cmd->parsed()) status = mpi_render(r, render, render_tiles);
        } catch (const std::bad_alloc &) {
            cleanup_now();
            MPI_Abort(MPI_COMM_WORLD, error_report(error_of(ERROR_SYSTEM, MSG_OUT_OF_MEMORY)));
        }
    }
    MPI_Finalize();
    return status;
}
