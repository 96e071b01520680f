// The search for pieces of the solid between the grid points: a cell
// whose points and neighbours are all outside is split on its widest side
// while its interval may be positive, depth first, the half whose interval
// reaches higher first (the lower on a tie), so the point found is the
// same on every run.
#include "jobs/search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/interval/interval.h"
#include "host/numbers.h"
#include "host/progress.h"
#include "jobs/summary.h"

namespace {

// Sub-boxes down to 1/64 of the cell along each axis.
constexpr int FINEST_LEVEL = 6;
// Interval evaluations one cell may take: a thin wall or pin needs a
// narrow path of a few dozen; a model whose intervals stay loose near the
// surface would split a cell into thousands, and the cell is left.
constexpr int CELL_WORK = 256;
// Steps that grow a box proven inside along one side, halving and
// doubling, to measure the piece.
constexpr int GROW_STEPS = 10;
// A cell is searched when no grid point within CLEAR cells of it is
// inside (three: a bump of the surface between grid points, or the tip of
// a cone, is no lost piece, and a piece shorter than that is a detail the
// mesh may round off); the points a block's cells and those around them span along an
// axis: 4a - CLEAR .. 4a + 4 + CLEAR.
constexpr int CLEAR = 3;
constexpr int AROUND = BLOCK_SIDE + 1 + 2 * CLEAR;

struct SubBox {
    double lo[3], hi[3];
    int level[3];  // halvings along each axis
};

struct Found {
    double point[3];
    double finer;
};

enum CellResult { CELL_NONE, CELL_FOUND, CELL_SLIVER, CELL_WHOLE_LINE, CELL_UNFINISHED };

bool whole_line(const IntervalBounds &b) { return b.gave_up || (b.lo == -HUGE_VAL && b.hi == HUGE_VAL); }

IntervalBounds bounds_of(IntervalState *state, const SubBox &b) { return interval_evaluate(state, b.lo, b.hi); }

// How many times finer than the cell a grid must be to put a point in the
// piece around *grow (proven inside, or a point inside): the box grown
// while it stays proven inside, at most a cell beyond each side, every
// side a step in turn (doubling while it holds, halving where it fails)
// so that a piece across the axes keeps a box of some width along each;
// then the cell's side against the grown box's along the axis where it is
// thinnest.
double finer_for(IntervalState *state, SubBox *grow, const double side[3]) {
    SubBox &b = *grow;
    double step[6], grown[6] = {0, 0, 0, 0, 0, 0};
    for (int e = 0; e < 6; e++)
        step[e] = std::max(b.hi[e / 2] - b.lo[e / 2], std::ldexp(side[e / 2], -FINEST_LEVEL - 1));
    for (int round = 0; round < GROW_STEPS; round++) {
        for (int e = 0; e < 6; e++) {
            const int a = e / 2;
            if (step[e] < std::ldexp(side[a], -FINEST_LEVEL - 1)) continue;
            if (grown[e] + step[e] > side[a]) {
                step[e] *= 0.5;
                continue;
            }
            SubBox t = b;
            if (e % 2 == 0)
                t.lo[a] -= step[e];
            else
                t.hi[a] += step[e];
            if (interval_proven_inside(bounds_of(state, t))) {
                b = t;
                grown[e] += step[e];
                step[e] *= 2.0;
            } else {
                step[e] *= 0.5;
            }
        }
    }
    double finer = 1.0;
    for (int a = 0; a < 3; a++)
        finer = std::max(finer, side[a] / std::max(b.hi[a] - b.lo[a], std::ldexp(side[a], -FINEST_LEVEL)));
    return finer;
}

// The decimal with the fewest digits in lo .. hi, for a point a person
// reads; mid itself where none is shorter.
double shortest_within(double lo, double hi) {
    const double mid = 0.5 * (lo + hi);
    for (int digits = 1; digits < 17; digits++) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, mid);
        const double v = std::strtod(text, nullptr);
        if (v >= lo && v <= hi) return v;
    }
    return mid;
}

// The piece found in b (proven inside, or a point inside): a short point
// of it and how much finer a grid samples it; 0 for a sliver, which no box
// of 1/64 of the cell proven inside holds (the thin end of a wedge, the
// tip of a cone: the mesh ends them within a cell of where they thin out).
int found_in(IntervalState *state, SubBox b, const SubBox &cell, Found *found) {
    double side[3];
    for (int a = 0; a < 3; a++) side[a] = cell.hi[a] - cell.lo[a];
    found->finer = finer_for(state, &b, side);
    for (int a = 0; a < 3; a++) {
        if (b.hi[a] - b.lo[a] < std::ldexp(side[a], -FINEST_LEVEL)) return 0;
        // The point stays in its own cell, the box grown beyond it or not.
        found->point[a] = shortest_within(std::max(b.lo[a], cell.lo[a]), std::min(b.hi[a], cell.hi[a]));
    }
    return 1;
}

// The first piece in the cell, depth first.
CellResult search_cell(IntervalState *state, const SubBox &cell, Found *found) {
    const IntervalBounds root = bounds_of(state, cell);
    if (whole_line(root)) return CELL_WHOLE_LINE;
    if (interval_proven_outside(root)) return CELL_NONE;
    SubBox stack[3 * FINEST_LEVEL + 2];
    int depth = 0, work = 1;
    stack[depth++] = cell;
    while (depth > 0) {
        const SubBox b = stack[--depth];
        int axis = 0;
        for (int a = 1; a < 3; a++)
            if (b.level[a] < b.level[axis]) axis = a;
        if (b.level[axis] >= FINEST_LEVEL) {
            SubBox centre = b;
            for (int a = 0; a < 3; a++) centre.lo[a] = centre.hi[a] = 0.5 * (b.lo[a] + b.hi[a]);
            if (++work > CELL_WORK) return CELL_UNFINISHED;
            if (interval_proven_inside(bounds_of(state, centre)))
                return found_in(state, centre, cell, found) ? CELL_FOUND : CELL_SLIVER;
            continue;
        }
        const double middle = 0.5 * (b.lo[axis] + b.hi[axis]);
        SubBox half[2] = {b, b};
        half[0].hi[axis] = half[1].lo[axis] = middle;
        half[0].level[axis] = half[1].level[axis] = b.level[axis] + 1;
        int open[2];
        double top[2];
        for (int h = 0; h < 2; h++) {
            if (++work > CELL_WORK) return CELL_UNFINISHED;
            const IntervalBounds r = bounds_of(state, half[h]);
            if (interval_proven_inside(r)) return found_in(state, half[h], cell, found) ? CELL_FOUND : CELL_SLIVER;
            open[h] = !interval_proven_outside(r);
            top[h] = r.hi;
        }
        // The half that may be the more positive first (the lower on a
        // tie): a half that barely touches a piece's face would hold the
        // search in a sliver.
        const int first = top[1] > top[0] ? 1 : 0;
        if (open[1 - first]) stack[depth++] = half[1 - first];
        if (open[first]) stack[depth++] = half[first];
    }
    return CELL_NONE;
}

// What one thread found.
struct Part {
    MissedPieces missed;
    int64_t cells = 0, whole_line = 0, unfinished = 0, slivers = 0;
};

SubBox box_of(const MeshGrid &g, const int64_t lo[3], const int64_t hi[3]) {
    SubBox b{};
    blocks_box(g, lo, hi, b.lo, b.hi);
    return b;
}

// The box around the cells of a block (bits u + 4 v + 16 w) from its
// lowest point origin.
SubBox cells_box(const MeshGrid &g, const int64_t origin[3], uint64_t cells) {
    int64_t lo[3] = {BLOCK_SIDE, BLOCK_SIDE, BLOCK_SIDE}, hi[3] = {0, 0, 0};
    for (int k = 0; k < BLOCK_POINTS; k++) {
        if (!((cells >> k) & 1)) continue;
        const int c[3] = {k % BLOCK_SIDE, (k / BLOCK_SIDE) % BLOCK_SIDE, k / (BLOCK_SIDE * BLOCK_SIDE)};
        for (int a = 0; a < 3; a++) {
            lo[a] = std::min<int64_t>(lo[a], c[a]);
            hi[a] = std::max<int64_t>(hi[a], c[a] + 1);
        }
    }
    for (int a = 0; a < 3; a++) {
        lo[a] += origin[a];
        hi[a] = std::min<int64_t>(origin[a] + hi[a], g.n[a]);
    }
    return box_of(g, lo, hi);
}

// The cells of SAMPLED block index whose points within CLEAR cells of them
// are all outside, searched.
void search_block(const MeshGrid &g, const SampleBlocks &blocks, int64_t index, IntervalState *state,
                  const CellFilter &filter, const HeldSamples &held, Part *part) {
    int64_t b[3];
    blocks_coordinates(blocks, index, b);
    const int64_t origin[3] = {BLOCK_SIDE * b[0], BLOCK_SIDE * b[1], BLOCK_SIDE * b[2]};
    // The cells offered, as bits u + 4 v + 16 w.
    uint64_t offered = 0;
    for (int k = 0; k < BLOCK_POINTS; k++) {
        const int64_t c[3] = {origin[0] + k % BLOCK_SIDE, origin[1] + (k / BLOCK_SIDE) % BLOCK_SIDE,
                              origin[2] + k / (BLOCK_SIDE * BLOCK_SIDE)};
        if (c[0] < g.n[0] && c[1] < g.n[1] && c[2] < g.n[2] && filter(c)) offered |= uint64_t{1} << k;
    }
    if (!offered) return;
    // A point of the block itself inside lies within CLEAR cells of each of
    // its cells: nothing of the block is searched, and its neighbours need
    // not be read (most blocks the surface crosses end here).
    static_assert(CLEAR >= BLOCK_SIDE - 1, "a block's own points are within CLEAR cells of each of its cells");
    const int32_t own = blocks_slot(blocks, b[0], b[1], b[2]);
    if (own >= 0) {
        const float *v = blocks.values + static_cast<int64_t>(own) * BLOCK_POINTS;
        for (int k = 0; k < BLOCK_POINTS; k++)
            if (v[k] > 0.0f) return;
    }
    // Amid sampled blocks alone the intervals likely prove nothing here (a
    // primitive without an interval form): a block whose interval is the
    // whole line is skipped before its samples are read.
    bool amid = true;
    for (int nb = 0; nb < 27 && amid; nb++) {
        const int64_t n[3] = {b[0] - 1 + nb % 3, b[1] - 1 + (nb / 3) % 3, b[2] - 1 + nb / 9};
        amid = n[0] < 0 || n[1] < 0 || n[2] < 0 || n[0] >= blocks.blocks[0] || n[1] >= blocks.blocks[1] ||
               n[2] >= blocks.blocks[2] || blocks_state(blocks, n[0], n[1], n[2]) == BLOCK_SAMPLED;
    }
    if (amid && whole_line(bounds_of(state, cells_box(g, origin, offered)))) {
        part->cells += __builtin_popcountll(offered);
        part->whole_line += __builtin_popcountll(offered);
        return;
    }
    // The signs of the points 4a - CLEAR .. 4a + 4 + CLEAR along each
    // axis: beyond the grid outside, a point the caller does not hold by
    // its interval.
    constexpr int POINTS = AROUND * AROUND * AROUND;
    signed char inside[POINTS];
    // By the blocks around: each block's slot and state looked up once.
    for (int nb = 0; nb < 27; nb++) {
        const int64_t n[3] = {b[0] - 1 + nb % 3, b[1] - 1 + (nb / 3) % 3, b[2] - 1 + nb / 9};
        // The points of the neighbourhood in block n: along each axis
        // offsets -CLEAR .. -1 below, 0 .. 3 in, 4 .. 4 + CLEAR beyond.
        int from[3], to[3];
        for (int a = 0; a < 3; a++) {
            const int side = static_cast<int>(n[a] - b[a]);
            from[a] = side < 0 ? 0 : side == 0 ? CLEAR : CLEAR + BLOCK_SIDE;
            to[a] = side < 0 ? CLEAR : side == 0 ? CLEAR + BLOCK_SIDE : AROUND;
        }
        const bool in_grid = n[0] >= 0 && n[1] >= 0 && n[2] >= 0 && n[0] < blocks.blocks[0] &&
                             n[1] < blocks.blocks[1] && n[2] < blocks.blocks[2];
        const int32_t slot = in_grid ? blocks_slot(blocks, n[0], n[1], n[2]) : -1;
        const BlockState state_of = in_grid ? blocks_state(blocks, n[0], n[1], n[2]) : BLOCK_OUTSIDE;
        for (int z = from[2]; z < to[2]; z++)
            for (int y = from[1]; y < to[1]; y++)
                for (int x = from[0]; x < to[0]; x++) {
                    const int64_t c[3] = {origin[0] - CLEAR + x, origin[1] - CLEAR + y, origin[2] - CLEAR + z};
                    int s = 0;
                    if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] > g.n[0] || c[1] > g.n[1] || c[2] > g.n[2]) {
                        s = 0;  // beyond the grid
                    } else if (c[held.axis] < held.first || c[held.axis] > held.end || !in_grid ||
                               (slot < 0 && state_of != BLOCK_INSIDE && state_of != BLOCK_OUTSIDE)) {
                        s = !interval_proven_outside(bounds_of(state, box_of(g, c, c)));
                    } else if (slot < 0) {
                        s = state_of == BLOCK_INSIDE;
                    } else {
                        s = blocks.values[static_cast<int64_t>(slot) * BLOCK_POINTS + c[0] % BLOCK_SIDE +
                                          BLOCK_SIDE * (c[1] % BLOCK_SIDE + BLOCK_SIDE * (c[2] % BLOCK_SIDE))] > 0.0f;
                    }
                    inside[x + AROUND * (y + AROUND * z)] = static_cast<signed char>(s);
                }
    }
    // A cell is searched when no point within CLEAR cells of it is inside:
    // the grid sees nothing there (a cap of a smooth surface bulging
    // between the points, or the tip of a cone, is not a lost piece). The
    // points spread over the span of a cell's neighbourhood along each axis
    // in turn, so that point (u, v, w) then says whether cell (u, v, w)'s
    // neighbourhood holds one.
    constexpr int SPAN = 2 + 2 * CLEAR;
    constexpr int STRIDE[3] = {1, AROUND, AROUND * AROUND};
    for (int a = 0; a < 3; a++)
        for (int k = 0; k < POINTS; k++) {
            const int at = (k / STRIDE[a]) % AROUND;
            for (int d = 1; d < SPAN && at + d < AROUND && !inside[k]; d++) inside[k] = inside[k + d * STRIDE[a]];
        }
    uint64_t searched = 0;
    for (int k = 0; k < BLOCK_POINTS; k++) {
        const int u = k % BLOCK_SIDE, v = (k / BLOCK_SIDE) % BLOCK_SIDE, w = k / (BLOCK_SIDE * BLOCK_SIDE);
        if (((offered >> k) & 1) && !inside[u + AROUND * (v + AROUND * w)]) searched |= uint64_t{1} << k;
    }
    // The cells searched, proven outside at once where they can be: all of
    // them, then those of each octant of 2^3 cells, each group by the box
    // around its cells alone. Where the block's cells' interval is the
    // whole line (a primitive without an interval form) none is refined.
    if (!searched) return;
    const int64_t all = __builtin_popcountll(searched);
    part->cells += all;
    const IntervalBounds whole = bounds_of(state, cells_box(g, origin, searched));
    if (whole_line(whole)) {
        part->whole_line += all;
        return;
    }
    if (interval_proven_outside(whole)) return;
    for (int o = 0; o < 8; o++) {
        uint64_t cells = 0;
        for (int k = 0; k < BLOCK_POINTS; k++) {
            const int u = k % BLOCK_SIDE, v = (k / BLOCK_SIDE) % BLOCK_SIDE, w = k / (BLOCK_SIDE * BLOCK_SIDE);
            if (u / 2 == (o & 1) && v / 2 == ((o >> 1) & 1) && w / 2 == (o >> 2)) cells |= uint64_t{1} << k;
        }
        cells &= searched;
        if (!cells) continue;
        if (cells != searched) {
            const IntervalBounds r = bounds_of(state, cells_box(g, origin, cells));
            if (whole_line(r)) {
                part->whole_line += __builtin_popcountll(cells);
                continue;
            }
            if (interval_proven_outside(r)) continue;
        }
        for (int k = 0; k < BLOCK_POINTS; k++) {
            if (!((cells >> k) & 1)) continue;
            const int64_t c[3] = {origin[0] + k % BLOCK_SIDE, origin[1] + (k / BLOCK_SIDE) % BLOCK_SIDE,
                                  origin[2] + k / (BLOCK_SIDE * BLOCK_SIDE)};
            const int64_t up[3] = {c[0] + 1, c[1] + 1, c[2] + 1};
            Found found{};
            switch (search_cell(state, box_of(g, c, up), &found)) {
                case CELL_NONE: break;
                case CELL_WHOLE_LINE: part->whole_line++; break;
                case CELL_UNFINISHED: part->unfinished++; break;
                case CELL_SLIVER: part->slivers++; break;
                case CELL_FOUND: {
                    MissedPieces one;
                    one.cells = 1;
                    one.finer = found.finer;
                    one.first[0].cell = grid_index(g, c[0], c[1], c[2]);
                    std::copy(found.point, found.point + 3, one.first[0].point);
                    missed_add(&part->missed, one);
                    break;
                }
            }
        }
    }
}

}  // namespace

void search_cells(const MeshGrid &g, const SampleBlocks &blocks, const ModelIntervals &intervals,
                  const ParallelFor &threads, int jobs, const CellFilter &filter, const HeldSamples &held,
                  MissedPieces *out, SearchFacts *facts) {
    const double started = seconds_now();
    *out = MissedPieces{};
    std::vector<Part> parts(static_cast<size_t>(std::max(jobs, 1)));
    threads(static_cast<int64_t>(blocks.sampled.size()), [&](int64_t i, int thread) {
        search_block(g, blocks, blocks.sampled[static_cast<size_t>(i)], intervals.states[static_cast<size_t>(thread)],
                     filter, held, &parts[static_cast<size_t>(thread)]);
    });
    for (const Part &p : parts) {
        missed_add(out, p.missed);
        facts->cells += p.cells;
        facts->whole_line += p.whole_line;
        facts->unfinished += p.unfinished;
        facts->slivers += p.slivers;
    }
    facts->seconds += seconds_now() - started;
}

void search_summary(RunSummary *s, const SearchFacts &f) {
    std::string text;
    if (!f.off.empty()) {
        text = "no search for pieces between the grid points: " + f.off;
    } else {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", f.seconds);
        text = "searched " + std::to_string(f.cells) + " cells for pieces between the grid points in " + seconds +
               " s (" + std::to_string(f.whole_line) + " skipped where the intervals prove nothing, " +
               std::to_string(f.unfinished) + " left unfinished, " + std::to_string(f.slivers) +
               " slivers thinner than 1/64 of a cell)";
    }
    summary_json(s, "search",
                 "{\"cells\":" + std::to_string(f.cells) + ",\"whole_line\":" + std::to_string(f.whole_line) +
                     ",\"unfinished\":" + std::to_string(f.unfinished) + ",\"slivers\":" + std::to_string(f.slivers) +
                     ",\"samples\":" + std::to_string(f.samples) + ",\"seconds\":" + shortest(f.seconds) +
                     ",\"off\":" + json_string(f.off) + "}",
                 text);
}

void missed_summary(RunSummary *s, const MissedPieces &m) {
    std::vector<std::string> points;
    for (int i = 0; i < TILE_MISSED_SHOWN && i < m.cells; i++) {
        const double *p = m.first[i].point;
        points.push_back(json_list({shortest(p[0]), shortest(p[1]), shortest(p[2])}));
    }
    summary_json(s, "missed",
                 "{\"cells\":" + std::to_string(m.cells) + ",\"finer\":" + shortest(m.finer) +
                     ",\"points\":" + json_list(points) + "}");
}
