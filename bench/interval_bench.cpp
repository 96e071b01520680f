// How tight the interval evaluator's bounds are, on the benchmark models
// and the gallery: the bounds of each model cut into N^3 boxes (64^3 by
// default), and for each box whether its interval proves it outside,
// inside, neither, or gave up; beside it the boxes the surface crosses
// (some corner sample inside, some outside), which no proof can skip, and
// the cost of one interval evaluation against one point evaluation.
// A mesher that skips the proven boxes samples about the "neither" ones.
// Then the box interval_find_bounds finds in [-1000, 1000]^3 at 128
// divisions (`--bounds auto`), and how long the search takes.
//
// korvatel_interval_bench [N [MODEL...]]
//
// MODEL picks the models whose file or object name it names (all when
// none is given).
// The models are loaded through the statically linked core as a tool
// loads them (initialize on a specification line, then the interval state
// from the model's state).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/interval/interval.h"
#include "korvatel/host.h"
#include "plugin/model_access.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Subject {
    std::string folder;  // below the source tree
    std::string file;
    std::string object;
    std::string library;  // "" for none
    double bounds[6];
};

std::vector<Subject> subjects() {
    std::vector<Subject> out;
    const char *const bench[][2] = {{"m1_sphere.txt", "sphere"},
                                    {"m1_sphere_arith.txt", "spherearith"},
                                    {"m2_spheres64.txt", "spheres64"},
                                    {"m2_spheres64_loop.txt", "spheres64loop"},
                                    {"m3_blobs32.txt", "blobs32"},
                                    {"m4_twisted.txt", "twisted"},
                                    {"calls3.txt", "calls3"},
                                    {"skeleton.txt", "skeleton"},
                                    {"mesh.txt", "mesh"},
                                    {"spline.txt", "spline"}};
    for (const auto &b : bench) out.push_back({"bench/models", b[0], b[1], "", {-1.5, -1.5, -1.5, 1.5, 1.5, 1.5}});
    // The gallery's pictures, with the bounds they are drawn in.
    std::ifstream gallery(std::string(KORVATEL_SOURCE_DIR) + "/examples/gallery.txt");
    std::string line;
    while (std::getline(gallery, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        Subject s{"examples", "", "", "", {}};
        std::string library, bounds;
        in >> s.file >> s.object >> library >> bounds;
        s.library = library == "-" ? "" : library;
        if (std::sscanf(bounds.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &s.bounds[0], &s.bounds[1], &s.bounds[2],
                        &s.bounds[3], &s.bounds[4], &s.bounds[5]) == 6)
            out.push_back(s);
    }
    return out;
}

struct Row {
    long outside = 0, inside = 0, neither = 0, gave_up = 0, crossed = 0;
    double interval_ns = 0, point_ns = 0;
    int found = 0;       // the bounds search found a box
    double box[6] = {};  // lo, hi
    const char *problem = nullptr;
    double search_ms = 0;
};

int measure(const Subject &s, int n, Row *row, std::string *why) {
    if (chdir((std::string(KORVATEL_SOURCE_DIR) + "/" + s.folder).c_str()) != 0) return 0;
    std::string spec = "kv_program=" + s.file + " kv_object=" + s.object + " x=1 y=2 z=3";
    if (!s.library.empty()) spec += " kv_library=" + s.library;
    std::vector<double> parameters(KORVATEL_PARAMETER_COUNT, 0.0);
    HostFunctionRecord record{};
    record.spec_line = spec.c_str();
    record.parameters = parameters.data();
    if (initialize(&record) != 0.0) {
        *why = "initialize failed";
        return 0;
    }
    IntervalState *state = model_interval_state(&record);
    if (const char *stateful = interval_state_stateful(state)) *why = stateful;
    HostEvalRecord eval{};
    eval.function_record = &record;

    // The grid's corner coordinates, as a mesher computes them.
    std::vector<double> axis[3];
    for (int k = 0; k < 3; k++)
        for (int i = 0; i <= n; i++) axis[k].push_back(s.bounds[k] + (s.bounds[k + 3] - s.bounds[k]) * i / n);
    // Signs of the corner samples.
    std::vector<signed char> inside(static_cast<size_t>(n + 1) * (n + 1) * (n + 1));
    auto at = [n](int i, int j, int k) { return (static_cast<size_t>(i) * (n + 1) + j) * (n + 1) + k; };
    const Clock::time_point points_start = Clock::now();
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++)
            for (int k = 0; k <= n; k++) {
                const double p[3] = {axis[0][i], axis[1][j], axis[2][k]};
                const double v = Korvatel(&eval, p);
                inside[at(i, j, k)] = v > 0 ? 1 : 0;  // NaN is outside
            }
    row->point_ns = std::chrono::duration<double, std::nano>(Clock::now() - points_start).count() /
                    (double(n + 1) * (n + 1) * (n + 1));
    const Clock::time_point boxes_start = Clock::now();
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) {
                const double lo[3] = {axis[0][i], axis[1][j], axis[2][k]};
                const double hi[3] = {axis[0][i + 1], axis[1][j + 1], axis[2][k + 1]};
                const IntervalBounds b = interval_evaluate(state, lo, hi);
                if (interval_proven_outside(b))
                    row->outside++;
                else if (interval_proven_inside(b))
                    row->inside++;
                else if (b.gave_up)
                    row->gave_up++;
                else
                    row->neither++;
                int count = 0;
                for (int c = 0; c < 8; c++) count += inside[at(i + (c & 1), j + (c >> 1 & 1), k + (c >> 2))];
                if (count > 0 && count < 8) row->crossed++;
            }
    row->interval_ns = std::chrono::duration<double, std::nano>(Clock::now() - boxes_start).count() /
                       (double(n) * n * n);
    const Clock::time_point search_start = Clock::now();
    row->found = interval_find_bounds(state, 1000, 128, row->box, row->box + 3, &row->problem);
    row->search_ms = std::chrono::duration<double, std::milli>(Clock::now() - search_start).count();
    interval_state_release(&state);
    finish(&record);
    return 1;
}

}  // namespace

// Whether the subject is among those the command line names (any when none).
bool picked(const Subject &s, int argc, char **argv) {
    if (argc <= 2) return true;
    for (int i = 2; i < argc; i++)
        if (s.object == argv[i] || s.file == argv[i]) return true;
    return false;
}

int main(int argc, char **argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 64;
    if (n < 1 || n > 512) {
        std::fprintf(stderr, "usage: korvatel_interval_bench [N [MODEL...]]   (1 <= N <= 512, boxes per axis)\n");
        return 2;
    }
    const double boxes = double(n) * n * n;
    std::printf("%d^3 boxes over each model's bounds; percentages of all boxes\n\n", n);
    std::printf("| model | outside | inside | neither | gave up | crossed | interval ns | point ns | ratio |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<std::pair<std::string, Row>> rows;
    for (const Subject &s : subjects()) {
        if (!picked(s, argc, argv)) continue;
        Row row;
        std::string why;
        if (!measure(s, n, &row, &why)) {
            std::printf("| %s %s | %s |\n", s.file.c_str(), s.object.c_str(), why.c_str());
            continue;
        }
        rows.push_back({s.file + " " + s.object, row});
        std::printf("| %s %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f | %.1f |%s%s\n", s.file.c_str(),
                    s.object.c_str(), 100 * row.outside / boxes, 100 * row.inside / boxes, 100 * row.neither / boxes,
                    100 * row.gave_up / boxes, 100 * row.crossed / boxes, row.interval_ns, row.point_ns,
                    row.interval_ns / row.point_ns, why.empty() ? "" : " ", why.c_str());
    }
    std::printf("\nThe bounds search in [-1000, 1000]^3, 128 divisions\n\n");
    std::printf("| model | box found | ms |\n|---|---|---:|\n");
    for (const auto &[name, row] : rows) {
        if (row.found)
            std::printf("| %s | %.4g,%.4g,%.4g,%.4g,%.4g,%.4g | %.1f |\n", name.c_str(), row.box[0], row.box[1],
                        row.box[2], row.box[3], row.box[4], row.box[5], row.search_ms);
        else
            std::printf("| %s | %s | %.1f |\n", name.c_str(), row.problem, row.search_ms);
    }
    return 0;
}
