// Encoding and decoding of tile files. Decoding checks, in this order,
// that the file is a tile of this version, that it is as long as it says
// and that its checksum holds; only then are the fields read, the lengths
// they give checked against the file's, and the rules of tile_check.h
// applied before and after the vertices and triangles are read.
#include "tiles/tile_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "tiles/messages.h"
#include "tiles/tile_check.h"

namespace {

constexpr char MAGIC[9] = "KORVTILE";
constexpr char END_MARK[9] = "KVTILEND";
constexpr size_t HEADER_BYTES = TILE_HEADER_BYTES;
constexpr size_t CHECKSUM_AT = 12, LENGTH_AT = 16;
constexpr size_t VERTEX_BYTES = 32, TRIANGLE_BYTES = 32;
// A model's name is a few file names and a body name; a failure's
// description a few lines.
constexpr uint32_t MAX_TEXT = 65536;

struct Writer {
    std::string *out;
    void bytes(const void *p, size_t n) { out->append(static_cast<const char *>(p), n); }
    void u32(uint32_t v) {
        char b[4];
        for (int i = 0; i < 4; i++) b[i] = static_cast<char>(v >> (8 * i));
        bytes(b, 4);
    }
    void u64(uint64_t v) {
        char b[8];
        for (int i = 0; i < 8; i++) b[i] = static_cast<char>(v >> (8 * i));
        bytes(b, 8);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void f64(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        u64(u);
    }
};

struct Reader {
    const unsigned char *p;
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(p[i]) << (8 * i);
        p += 4;
        return v;
    }
    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
        p += 8;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    double f64() {
        uint64_t u = u64();
        double v;
        std::memcpy(&v, &u, 8);
        return v;
    }
};

uint32_t checksum(const std::string &bytes) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
    return static_cast<uint32_t>(crc32_z(crc32_z(0, Z_NULL, 0), p + LENGTH_AT, bytes.size() - LENGTH_AT));
}

void put_u32(std::string *bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*bytes)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

void put_u64(std::string *bytes, size_t at, uint64_t v) {
    for (int i = 0; i < 8; i++) (*bytes)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

int refuse(std::string *error, const std::string &name, const std::string &text) {
    *error = name + " " + text;
    return 0;
}

int damaged(std::string *error, const std::string &name, const std::string &why) {
    return refuse(error, name, std::string(TILE_DAMAGED) + " " + why);
}

int truncated(std::string *error, const std::string &name, size_t size, uint64_t expected) {
    return refuse(error, name,
                  std::string(TILE_TRUNCATED) + " " + std::to_string(size) + " bytes of the " +
                      std::to_string(expected) + " its header announces");
}

// The fields of the header after the length, which the checksum covers;
// the counts of the body and the lengths of the texts go to the last
// three.
void read_header(Reader *r, TileHeader *h, uint64_t *count, uint64_t *body_count, uint32_t text_bytes[2],
                 int *reserved_zero) {
    h->kind = r->u32();
    h->method.mesher = r->u32();
    h->method.tolerance = r->f64();
    h->method.flags = r->u32();
    *reserved_zero = r->u32() == 0;
    h->model = r->u64();
    h->tile = r->i32();
    h->tiles = r->i32();
    for (double &v : h->lo) v = r->f64();
    for (double &v : h->hi) v = r->f64();
    h->evaluations = r->i64();
    for (int32_t &v : h->size) v = r->i32();
    h->axis = r->i32();
    h->first = r->i32();
    h->end = r->i32();
    text_bytes[0] = r->u32();
    for (double &v : h->view) v = r->f64();
    h->largest_slope = r->f64();
    *count = r->u64();
    *body_count = r->u64();
    h->failures = r->i64();
    h->first_failure = r->i64();
    for (double &v : h->failure_point) v = r->f64();
    text_bytes[1] = r->u32();
    *reserved_zero = *reserved_zero && r->u32() == 0;
    h->largest_value = r->f64();
    int64_t counts[5];
    for (int64_t &v : counts) v = r->i64();
    if (h->kind == TILE_PICTURE) {
        h->box_rays = counts[0];
        h->surface_rays = counts[1];
        h->cut_rays = counts[2];
        h->near_misses = counts[3];
        h->isolated_pixels = counts[4];
    } else {
        h->inside_points = counts[0];
        h->boundary_points = counts[1];
        h->thin_points = counts[2];
        *reserved_zero = *reserved_zero && counts[3] == 0 && counts[4] == 0;
    }
    TilePicture &p = h->picture;
    p.frame = r->u32();
    p.samples = r->u32();
    p.camera = r->u32();
    *reserved_zero = *reserved_zero && r->u32() == 0;
    for (double &v : p.camera_values) v = r->f64();
    p.background = r->u32();
    p.colour = r->u32();
    h->nan_points = r->i64();
    h->first_nan = r->i64();
    for (double &v : h->nan_point) v = r->f64();
    h->missed.cells = r->i64();
    h->missed.finer = r->f64();
    for (MissedPlace &place : h->missed.first) {
        place.cell = r->i64();
        for (double &v : place.point) v = r->f64();
    }
}

// The first fields of the header, which are read before the rest of the
// file: the mark, the version and the length against the file's. have:
// the bytes at p, all of the file's or its first HEADER_BYTES. 1, or 0
// with *error set.
int head_check(const unsigned char *p, size_t have, uint64_t size, const std::string &name, uint32_t *version,
               std::string *error) {
    if (have < 8 || std::memcmp(p, MAGIC, 8) != 0) return refuse(error, name, TILE_NOT_A_TILE);
    if (have < 12) return refuse(error, name, TILE_TRUNCATED_HEADER);
    Reader r{p + 8};
    *version = r.u32();
    if (*version != TILE_VERSION)
        return refuse(error, name,
                      std::string(TILE_OF_VERSION) + " " + std::to_string(*version) + TILE_READS_VERSION + " " +
                          std::to_string(TILE_VERSION) + (*version < TILE_VERSION ? TILE_MAKE_AGAIN : ""));
    if (have < HEADER_BYTES) return refuse(error, name, TILE_TRUNCATED_HEADER);
    r.u32();  // the checksum, once the whole file is read
    const uint64_t length = r.u64();
    if (size < length) return truncated(error, name, static_cast<size_t>(size), length);
    if (size > length) return damaged(error, name, TILE_GOES_ON);
    return 1;
}

// The file's frame, before any field is decoded: its first fields and its
// checksum. 1, or 0 with *error set.
int frame_check(const std::string &bytes, const std::string &name, uint32_t *version, std::string *error) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
    if (!head_check(p, bytes.size(), bytes.size(), name, version, error)) return 0;
    if (checksum(bytes) != Reader{p + CHECKSUM_AT}.u32()) return damaged(error, name, TILE_CHECKSUM);
    return 1;
}

// A mesh tile's count vertices and body_count triangles, whose lengths the
// file holds; 1, or 0 with *why set for a triangle naming no vertex of the
// tile.
int read_mesh(Reader *r, uint64_t count, uint64_t body_count, TileMesh *m, std::string *why) {
    m->ids.resize(count);
    m->positions.resize(3 * count);
    for (uint64_t v = 0; v < count; v++) {
        m->ids[v] = r->u64();
        for (int i = 0; i < 3; i++) m->positions[3 * v + static_cast<uint64_t>(i)] = r->f64();
    }
    m->triangles.resize(body_count);
    for (uint64_t k = 0; k < body_count; k++) {
        TileTriangle &tri = m->triangles[k];
        tri.order = r->u64();
        for (int32_t &v : tri.v) {
            const uint64_t number = r->u64();
            if (number >= count) {
                *why = "triangle " + std::to_string(k) + " (order " + std::to_string(tri.order) + ") " +
                       RULE_TRIANGLE_VERTEX;
                return 0;
            }
            v = static_cast<int32_t>(number);
        }
    }
    return 1;
}

}  // namespace

void tile_encode(const TileData &t, std::string *bytes) {
    const TileHeader &h = t.header;
    const int mesh = h.kind == TILE_MESH;
    bytes->clear();
    const size_t body = mesh ? VERTEX_BYTES * t.mesh.ids.size() + TRIANGLE_BYTES * t.mesh.triangles.size()
                             : t.rgb.size();
    bytes->reserve(HEADER_BYTES + h.model_name.size() + h.failure_text.size() + body + 8);
    Writer w{bytes};
    w.bytes(MAGIC, 8);
    w.u32(h.version);
    w.u32(0);  // the checksum and the length, once the rest is written
    w.u64(0);
    w.u32(h.kind);
    w.u32(h.method.mesher);
    w.f64(h.method.tolerance);
    w.u32(h.method.flags);
    w.u32(0);
    w.u64(h.model);
    w.i32(h.tile);
    w.i32(h.tiles);
    for (double v : h.lo) w.f64(v);
    for (double v : h.hi) w.f64(v);
    w.i64(h.evaluations);
    for (int32_t v : h.size) w.i32(v);
    w.i32(h.axis);
    w.i32(h.first);
    w.i32(h.end);
    w.u32(static_cast<uint32_t>(h.model_name.size()));
    for (double v : h.view) w.f64(v);
    w.f64(h.largest_slope);
    w.u64(mesh ? t.mesh.ids.size() : 0);
    w.u64(mesh ? t.mesh.triangles.size() : t.rgb.size());
    w.i64(h.failures);
    w.i64(h.first_failure);
    for (double v : h.failure_point) w.f64(v);
    w.u32(static_cast<uint32_t>(h.failure_text.size()));
    w.u32(0);
    w.f64(mesh ? h.largest_value : 0.0);
    const int64_t counts[5] = {mesh ? h.inside_points : h.box_rays, mesh ? h.boundary_points : h.surface_rays,
                               mesh ? h.thin_points : h.cut_rays, mesh ? 0 : h.near_misses,
                               mesh ? 0 : h.isolated_pixels};
    for (int64_t v : counts) w.i64(v);
    const TilePicture &p = h.picture;
    w.u32(p.frame);
    w.u32(p.samples);
    w.u32(p.camera);
    w.u32(0);
    for (double v : p.camera_values) w.f64(v);
    w.u32(p.background);
    w.u32(p.colour);
    w.i64(h.nan_points);
    w.i64(h.first_nan);
    for (double v : h.nan_point) w.f64(v);
    w.i64(h.missed.cells);
    w.f64(h.missed.finer);
    for (const MissedPlace &place : h.missed.first) {
        w.i64(place.cell);
        for (double v : place.point) w.f64(v);
    }
    w.bytes(h.model_name.data(), h.model_name.size());
    w.bytes(h.failure_text.data(), h.failure_text.size());
    if (mesh) {
        for (size_t v = 0; v < t.mesh.ids.size(); v++) {
            w.u64(t.mesh.ids[v]);
            for (int i = 0; i < 3; i++) w.f64(t.mesh.positions[3 * v + static_cast<size_t>(i)]);
        }
        for (const TileTriangle &tri : t.mesh.triangles) {
            w.u64(tri.order);
            for (int32_t v : tri.v) w.i64(v);
        }
    } else {
        w.bytes(t.rgb.data(), t.rgb.size());
    }
    w.bytes(END_MARK, 8);
    tile_seal(bytes);
}

void missed_add(MissedPieces *sum, const MissedPieces &part) {
    sum->cells += part.cells;
    sum->finer = std::max(sum->finer, part.finer);
    MissedPlace both[2 * TILE_MISSED_SHOWN];
    std::copy(sum->first, sum->first + TILE_MISSED_SHOWN, both);
    std::copy(part.first, part.first + TILE_MISSED_SHOWN, both + TILE_MISSED_SHOWN);
    // None (-1) sorts last.
    std::sort(both, both + 2 * TILE_MISSED_SHOWN, [](const MissedPlace &a, const MissedPlace &b) {
        return static_cast<uint64_t>(a.cell) < static_cast<uint64_t>(b.cell);
    });
    std::copy(both, both + TILE_MISSED_SHOWN, sum->first);
}

void tile_seal(std::string *bytes) {
    if (bytes->size() < HEADER_BYTES) return;
    put_u64(bytes, LENGTH_AT, bytes->size());
    put_u32(bytes, CHECKSUM_AT, checksum(*bytes));
}

int tile_head_check(const std::string &head, uint64_t size, const std::string &name, std::string *error) {
    uint32_t version = 0;
    return head_check(reinterpret_cast<const unsigned char *>(head.data()), head.size(), size, name, &version, error);
}

int tile_decode(const std::string &bytes, const std::string &name, TileData *t, std::string *error) {
    if (!frame_check(bytes, name, &t->header.version, error)) return 0;
    const size_t size = bytes.size();
    Reader r{reinterpret_cast<const unsigned char *>(bytes.data()) + LENGTH_AT + 8};
    TileHeader &h = t->header;
    uint64_t count = 0, body_count = 0;
    uint32_t text_bytes[2];
    int reserved_zero = 1;
    read_header(&r, &h, &count, &body_count, text_bytes, &reserved_zero);
    if (h.kind == TILE_MESH && !tile_mesher(h.method.mesher))
        return refuse(error, name, std::string(TILE_UNKNOWN_MESHER) + " " + std::to_string(h.method.mesher) + ")");
    // The lengths the header gives, against the file's, before anything
    // is sized by them.
    const uint64_t room = size - HEADER_BYTES - 8;
    const bool mesh = h.kind == TILE_MESH;
    if (text_bytes[0] > MAX_TEXT || text_bytes[1] > MAX_TEXT || (mesh ? count > room / VERTEX_BYTES : count != 0) ||
        body_count > room / (mesh ? TRIANGLE_BYTES : 1) ||
        HEADER_BYTES + text_bytes[0] + text_bytes[1] +
                (mesh ? VERTEX_BYTES * count + TRIANGLE_BYTES * body_count : body_count) + 8 !=
            size)
        return damaged(error, name, TILE_LENGTHS);
    if (std::memcmp(bytes.data() + size - 8, END_MARK, 8) != 0) return damaged(error, name, TILE_END_MARK);
    if (!reserved_zero) return damaged(error, name, RULE_RESERVED);
    h.model_name.assign(reinterpret_cast<const char *>(r.p), text_bytes[0]);
    h.failure_text.assign(reinterpret_cast<const char *>(r.p) + text_bytes[0], text_bytes[1]);
    r.p += text_bytes[0] + text_bytes[1];
    std::string why;
    if (!tile_header_check(h, &why)) return damaged(error, name, why);
    if (!mesh) {
        const uint64_t rows = static_cast<uint64_t>(h.end - h.first);
        if (body_count != 3 * rows * static_cast<uint64_t>(h.size[0])) return damaged(error, name, RULE_PIXELS);
        t->rgb.assign(r.p, r.p + body_count);
        return 1;
    }
    if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return damaged(error, name, RULE_TOO_MANY_VERTICES);
    if (!read_mesh(&r, count, body_count, &t->mesh, &why) || !tile_mesh_check(h, t->mesh, &why))
        return damaged(error, name, why);
    return 1;
}
