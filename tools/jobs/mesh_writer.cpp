// The whole mesh written as it is made.
#include "jobs/mesh_writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "mesh/pieces.h"

namespace {

// A run of the mesh's pieces encoded, handed to a writing thread. A
// format its library writes whole gets the triangles' vertex numbers
// instead (three 32-bit numbers each), gathered in held.
struct Stream {
    Stream(const MeshVertices &vertices, FILE *to, MeshFormat f)
        : m(vertices), file(to), format(f), whole(!mesh_format_row(f).streamed) {}
    const MeshVertices &m;
    FILE *file;
    MeshFormat format;
    int whole;
    std::string held;
    std::atomic<int> ok{1};
    // The pieces handed to the writing thread, written while the next are
    // made.
    std::vector<std::string> writing;
    std::thread writer;

    void put(const std::string &bytes) {
        if (whole) held += bytes;
        if (!whole && ok.load() && !bytes.empty())
            ok.store(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    }
    void finish() {
        if (writer.joinable()) writer.join();
    }
    void hand_on(std::vector<std::string> *pieces) {
        finish();
        writing.swap(*pieces);
        try {
            writer = std::thread([this] {
                for (const std::string &b : writing) put(b);
            });
        } catch (const std::system_error &) {
            for (const std::string &b : writing) put(b);
        }
    }
    // Encodes a run of triangles, noting them for the pieces.
    void encode(const std::vector<MeshTriangle> &triangles, PieceFinder *pieces, std::string *out) const {
        out->reserve(out->size() + 50 * triangles.size());
        for (const MeshTriangle &t : triangles) {
            double position[3][3];
            const double *p[3];
            for (int k = 0; k < 3; k++) {
                mesh_vertex_position(m, t.v[k], position[k]);
                p[k] = position[k];
            }
            if (whole)
                for (int k = 0; k < 3; k++) {
                    const int32_t v = static_cast<int32_t>(t.v[k]);
                    out->append(reinterpret_cast<const char *>(&v), sizeof v);
                }
            else
                mesh_encode_triangle(format, t.v, p, out);
            pieces_add(pieces, t.v);
        }
    }
};

// About this many triangles are made and encoded at a time.
constexpr int64_t TRIANGLES_AT_ONCE = 1 << 21;
constexpr int64_t VERTICES_PER_PIECE = 1 << 15;

// The block rows with SAMPLED blocks (by index, so by layer), and the
// triangles each and each cap row makes.
struct TriangleCounts {
    std::vector<int64_t> busy, made;  // the block rows, and their triangles
    std::vector<int64_t> cap_made;    // per cap row
    int64_t total = 0;
};

void count_triangles(const SampleBlocks &s, const ParallelFor &threads, TriangleCounts *c) {
    const int64_t block_rows = s.blocks[1] * s.blocks[2];
    for (int64_t r = 0; r < block_rows; r++)
        if (s.row_first[static_cast<size_t>(r)] < s.row_first[static_cast<size_t>(r + 1)]) c->busy.push_back(r);
    c->made.resize(c->busy.size());
    threads(static_cast<int64_t>(c->busy.size()), [&](int64_t at, int) {
        int64_t counts[BLOCK_ROW_ROWS];
        block_row_counts(s, c->busy[static_cast<size_t>(at)], counts);
        int64_t sum = 0;
        for (int64_t n : counts) sum += n;
        c->made[static_cast<size_t>(at)] = sum;
    });
    c->cap_made.resize(static_cast<size_t>(cap_rows(s.slab)));
    threads(static_cast<int64_t>(c->cap_made.size()),
            [&](int64_t r, int) { c->cap_made[static_cast<size_t>(r)] = cap_row_count(s, r); });
    for (int64_t n : c->made) c->total += n;
    for (int64_t n : c->cap_made) c->total += n;
}

// The vertices, a run of pieces at a time (an STL file has none of its own).
void stream_vertices(Stream *out, const ParallelFor &threads, int jobs, int64_t vertices) {
    if (!MESH_FORMATS[out->format].lists_vertices || out->whole) return;
    const int64_t count = (vertices + VERTICES_PER_PIECE - 1) / VERTICES_PER_PIECE;
    const int64_t batch = 4 * static_cast<int64_t>(jobs);
    for (int64_t first = 0; out->ok && first < count; first += batch) {
        const int64_t n = std::min(batch, count - first);
        std::vector<std::string> bytes(static_cast<size_t>(n));
        threads(n, [&](int64_t k, int) {
            std::string &b = bytes[static_cast<size_t>(k)];
            const int64_t from = (first + k) * VERTICES_PER_PIECE, to = std::min(vertices, from + VERTICES_PER_PIECE);
            for (int64_t v = from; v < to; v++) {
                double p[3];
                mesh_vertex_position(out->m, v, p);
                mesh_encode_vertex(out->format, p, &b);
            }
        });
        out->hand_on(&bytes);
    }
}

// The cells' triangles: runs of whole block layers, each made on the
// threads and handed on in the mesh's order.
void stream_cells(Stream *out, const ParallelFor &threads, const TriangleCounts &c, PieceFinder *finder) {
    const SampleBlocks &s = *out->m.s;
    const std::vector<int64_t> &busy = c.busy;
    for (size_t first = 0; out->ok && first < busy.size();) {
        size_t end = first;
        int64_t run = 0;
        while (end < busy.size() && (end == first || run < TRIANGLES_AT_ONCE)) run += c.made[end++];
        while (end < busy.size() && busy[end] / s.blocks[1] == busy[end - 1] / s.blocks[1]) run += c.made[end++];
        std::vector<std::string> bytes((end - first) * BLOCK_ROW_ROWS);
        threads(static_cast<int64_t>(end - first), [&](int64_t at, int) {
            std::vector<MeshTriangle> rows[BLOCK_ROW_ROWS];
            block_row_triangles(out->m, busy[first + static_cast<size_t>(at)], rows);
            for (int r = 0; r < BLOCK_ROW_ROWS; r++)
                out->encode(rows[r], finder, &bytes[static_cast<size_t>(at) * BLOCK_ROW_ROWS + static_cast<size_t>(r)]);
        });
        // In the mesh's order: cell layer k = 4c + kk, then row j = 4b + jj.
        std::vector<std::string> ordered;
        ordered.reserve(bytes.size());
        for (size_t at = first; at < end;) {
            size_t layer_end = at;
            while (layer_end < end && busy[layer_end] / s.blocks[1] == busy[at] / s.blocks[1]) layer_end++;
            for (int kk = 0; kk < BLOCK_SIDE; kk++)
                for (size_t row = at; row < layer_end; row++)
                    for (int jj = 0; jj < BLOCK_SIDE; jj++) {
                        std::string &b =
                            bytes[(row - first) * BLOCK_ROW_ROWS + static_cast<size_t>(jj + BLOCK_SIDE * kk)];
                        if (!b.empty()) ordered.push_back(std::move(b));
                    }
            at = layer_end;
        }
        out->hand_on(&ordered);
        first = end;
    }
}

// The caps' triangles, runs of cap rows at a time.
void stream_caps(Stream *out, const ParallelFor &threads, const TriangleCounts &c, PieceFinder *finder) {
    const int64_t cap_count = static_cast<int64_t>(c.cap_made.size());
    for (int64_t first = 0; out->ok && first < cap_count;) {
        int64_t end = first, run = 0;
        while (end < cap_count && (end == first || run < TRIANGLES_AT_ONCE))
            run += c.cap_made[static_cast<size_t>(end++)];
        std::vector<std::string> bytes(static_cast<size_t>(end - first));
        threads(end - first, [&](int64_t at, int) {
            std::vector<MeshTriangle> row;
            cap_row_triangles(out->m, first + at, &row);
            out->encode(row, finder, &bytes[static_cast<size_t>(at)]);
        });
        out->hand_on(&bytes);
        first = end;
    }
}

// A format its library writes: the mesh put together from the held
// triangles and every vertex's position, then written whole.
int write_whole(Stream *out, const ParallelFor &threads, int64_t vertices, MeshUnit unit) {
    Mesh mesh;
    mesh.positions.resize(3 * static_cast<size_t>(vertices));
    threads(vertices,
            [&](int64_t v, int) { mesh_vertex_position(out->m, v, &mesh.positions[3 * static_cast<size_t>(v)]); });
    mesh.triangles.resize(out->held.size() / sizeof(int32_t));
    std::memcpy(mesh.triangles.data(), out->held.data(), out->held.size());
    std::string().swap(out->held);
    return mesh_write(out->file, mesh, out->format, unit);
}

}  // namespace

int mesh_stream(const MeshVertices &m, const ParallelFor &threads, int jobs, FILE *file, MeshFormat format,
                MeshUnit unit, int64_t *triangle_count, std::vector<int64_t> *pieces, Error *error) {
    TriangleCounts counts;
    count_triangles(*m.s, threads, &counts);
    *triangle_count = counts.total;
    const int64_t vertices = mesh_vertex_count(m);
    std::string why;
    if (!mesh_countable(vertices, counts.total, &why))
        return error_set(error, ERROR_USAGE, why + ": a coarser --resolution, or --tile K/N to write it in parts");

    Stream out{m, file, format};
    std::vector<std::string> head(1);
    mesh_encode_head(format, vertices, counts.total, &head[0]);
    out.hand_on(&head);
    stream_vertices(&out, threads, jobs, vertices);
    PieceFinder finder;
    pieces_begin(&finder, vertices);
    stream_cells(&out, threads, counts, &finder);
    stream_caps(&out, threads, counts, &finder);
    out.finish();
    *pieces = pieces_end(&finder);
    if (out.whole) out.ok.store(write_whole(&out, threads, vertices, unit));
    if (out.ok.load()) out.ok.store(std::fflush(file) == 0 && !std::ferror(file));
    return out.ok.load();
}
