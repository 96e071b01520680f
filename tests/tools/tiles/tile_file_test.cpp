// Tile files in-process: tiles of real meshes and pictures come back from
// their bytes field for field and encode again to the same bytes; every
// tile a split makes passes every rule and joins into the mesh of one run;
// no change of one byte and no truncation gets past the decoder. The
// refusals with their messages are tested through korvatel merge
// (tests/tools/cli/cluster_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/blocks.h"
#include "mesh/grid.h"
#include "mesh/slab.h"
#include "mesh/tetra/tetra.h"
#include "mesh/weld.h"
#include "tiles/tile_file.h"
#include "tiles/tiles.h"

namespace {

// Handed to tiles_check where it takes a function over text; returns its argument unchanged.
std::string same(const std::string &text) { return text; }

// A ball of radius about 0.894, the root of 0.8: it fits in the box from -1 to 1, while a box that
// starts at x = -0.5 cuts it.
double sphere(const double p[3]) { return 0.8 - p[0] * p[0] - p[1] * p[1] - p[2] * p[2]; }
// A box cut by the bounds on every side, and a plane of exact zeros.
double slab_field(const double p[3]) { return p[0] - p[1]; }
// A tube of radius 0.3 around a circle of radius 0.6, so it reaches 0.9 from the z axis.
double torus(const double p[3]) {
    const double ring = std::sqrt(p[0] * p[0] + p[1] * p[1]) - 0.6;
    return 0.09 - ring * ring - p[2] * p[2];
}
// The same torus centred at z = 100, where neighbouring doubles lie much further apart than near
// 0, so that positions along z carry more rounding.
double torus_far(const double p[3]) {
    const double q[3] = {p[0], p[1], p[2] - 100.0};
    return torus(q);
}

// The fields of a header that the file carries.
void expect_same_header(const TileHeader &a, const TileHeader &b) {
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.method.mesher, b.method.mesher);
    // Doubles are compared by their bytes here and below. An == would take 0.0 and -0.0 for equal
    // and would never accept a NaN, while the file has to give back the very bits.
    EXPECT_EQ(std::memcmp(&a.method.tolerance, &b.method.tolerance, sizeof(double)), 0);
    EXPECT_EQ(a.method.flags, b.method.flags);
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.model_name, b.model_name);
    EXPECT_EQ(a.tile, b.tile);
    EXPECT_EQ(a.tiles, b.tiles);
    EXPECT_EQ(std::memcmp(a.lo, b.lo, sizeof a.lo), 0);
    EXPECT_EQ(std::memcmp(a.hi, b.hi, sizeof a.hi), 0);
    EXPECT_EQ(a.evaluations, b.evaluations);
    EXPECT_EQ(std::memcmp(a.size, b.size, sizeof a.size), 0);
    EXPECT_EQ(a.axis, b.axis);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(std::memcmp(a.view, b.view, sizeof a.view), 0);
    EXPECT_EQ(std::memcmp(&a.largest_slope, &b.largest_slope, sizeof a.largest_slope), 0);
    EXPECT_EQ(a.failures, b.failures);
    EXPECT_EQ(a.first_failure, b.first_failure);
    EXPECT_EQ(std::memcmp(a.failure_point, b.failure_point, sizeof a.failure_point), 0);
    EXPECT_EQ(a.failure_text, b.failure_text);
    // The counts from here on belong to one kind of tile, so each branch compares just those of
    // its own kind.
    if (a.kind == TILE_MESH) {
        EXPECT_EQ(std::memcmp(&a.largest_value, &b.largest_value, sizeof a.largest_value), 0);
        EXPECT_EQ(a.inside_points, b.inside_points);
        EXPECT_EQ(a.boundary_points, b.boundary_points);
        EXPECT_EQ(a.thin_points, b.thin_points);
    } else {
        EXPECT_EQ(a.box_rays, b.box_rays);
        EXPECT_EQ(a.surface_rays, b.surface_rays);
        EXPECT_EQ(a.cut_rays, b.cut_rays);
        EXPECT_EQ(a.near_misses, b.near_misses);
        EXPECT_EQ(a.isolated_pixels, b.isolated_pixels);
    }
}

// A header with a value in every field the kinds share, none of them
// round.
TileHeader header(uint32_t kind, int32_t tile, int32_t tiles) {
    TileHeader h;
    h.kind = kind;
    h.model = 0x0123456789abcdefull;
    h.model_name = "models/odd name.kv bracket (library lib.kv) \"quoted\"";
    h.tile = tile;
    h.tiles = tiles;
    // 0.1 + 0.2 is not the double written 0.3 but the one just above it, so a bound that went
    // through short decimal text would come back changed.
    const double lo[3] = {-1.7, -1.2, -0.35}, hi[3] = {1.7, 1.2, 0.1 + 0.2};
    std::memcpy(h.lo, lo, sizeof lo);
    std::memcpy(h.hi, hi, sizeof hi);
    // Above 2^40, so a count cut to 32 bits on its way through the file would show.
    h.evaluations = (int64_t{1} << 40) + 12345;
    h.largest_slope = 2.0 / 3.0;
    return h;
}

// Tile `tile` of `tiles` of the mesh of f over the header's box at
// resolution, as korvatel mesh makes it but with each vertex placed by
// linear interpolation of the samples (kept 1/100 of the edge off its
// ends, as the tool's bisection is), with a failure at its first grid
// point.
TileData mesh_tile(double (*f)(const double *), const TileHeader &base, int32_t resolution, int32_t tile,
                   int32_t tiles) {
    TileData t;
    t.header = base;
    TileHeader &h = t.header;
    h.kind = TILE_MESH;
    h.tile = tile;
    h.tiles = tiles;
    // The grid comes from the box in the header, so base.lo and base.hi must be set before the
    // call. The header then records the resolution asked for, followed by the cells along each
    // axis.
    const MeshGrid g = grid_make(h.lo, h.hi, resolution);
    const Slab s = slab_make(g, tile, tiles);
    h.size[0] = resolution;
    for (int i = 0; i < 3; i++) h.size[i + 1] = g.n[i];
    h.axis = s.axis;
    h.first = s.first;
    h.end = s.end;
    // Every block of the slab sampled, as --no-prune samples them.
    SampleBlocks blocks;
    blocks_make(s, &blocks);
    // With no prover no block can be proven. This has to run before the next line, which sizes the
    // values by the list of stored blocks, and values must neither move nor go away while blocks
    // points at it.
    blocks_classify(&blocks, nullptr, parallel_serial);
    std::vector<float> values(BLOCK_POINTS * blocks.stored.size());
    blocks.values = values.data();
    // Neighbouring slabs both sample the plane where they meet, so a slab leaves its end plane to
    // the next one and only the last slab counts it. With 24 cells along the axis, a slab from 8
    // to 16 counts planes 8 to 15 and one from 16 to 24 counts 16 to 24, so the sum over the tiles
    // has each inside point once.
    const int64_t owned_end = s.end == g.n[s.axis] ? s.end : s.end - 1;
    for (size_t at = 0; at < blocks.stored.size(); at++) {
        int64_t b[3];
        blocks_coordinates(blocks, blocks.stored[at], b);
        for (int k = 0; k < BLOCK_POINTS; k++) {
            // x runs fastest within a block, then y, then z: k = 27 is 3 + 4 * 2 + 16 * 1, the
            // point (3, 2, 1) of the block.
            const int64_t c[3] = {4 * b[0] + k % 4, 4 * b[1] + (k / 4) % 4, 4 * b[2] + k / 16};
            // Blocks on the rim reach past the grid or the slab: with 10 cells the block from 8
            // covers points 8 to 11, and 11 does not exist. Skipped entries keep the 0 they were
            // made with.
            if (c[0] > g.n[0] || c[1] > g.n[1] || c[2] > g.n[2] || c[s.axis] < s.first || c[s.axis] > s.end) continue;
            double p[3];
            grid_position(g, grid_index(g, c[0], c[1], c[2]), p);
            float &v = values[BLOCK_POINTS * at + static_cast<size_t>(k)];
            v = mesh_sample(f(p));
            h.inside_points += c[s.axis] <= owned_end && v > 0.0f;
        }
    }
    Crossings crossings;
    // Reads the samples through blocks.values, so the loop above must have filled them first.
    find_crossings(blocks, parallel_serial, &crossings);
    const std::vector<EdgeKey> &keys = crossings.keys;
    std::vector<double> crossing(3 * keys.size());
    for (size_t e = 0; e < keys.size(); e++) {
        int64_t a, b, ca[3], cb[3];
        edge_ends(g, keys[e], &a, &b);
        grid_coordinates(g, a, ca);
        grid_coordinates(g, b, cb);
        double pa[3], pb[3];
        grid_position(g, a, pa);
        grid_position(g, b, pb);
        const double va = blocks_sample(blocks, ca[0], ca[1], ca[2]), vb = blocks_sample(blocks, cb[0], cb[1], cb[2]);
        // A sample of exactly 0 counts as outside, and slab_field has whole planes of them. With
        // va = 0 and vb = 0.2 the quotient is 0 and the clamp makes it 0.01, so the edges that
        // meet in that grid point still get separate vertices.
        const double at = std::clamp(va / (va - vb), 0.01, 0.99);
        for (int k = 0; k < 3; k++) crossing[3 * e + static_cast<size_t>(k)] = pa[k] + at * (pb[k] - pa[k]);
    }
    // Holds pointers to the locals above and starts with no caps; the next call adds those, and
    // build_tile_mesh needs both.
    MeshVertices vertices{&blocks, &crossings, crossing.data(), {}};
    find_cap_vertices(blocks, parallel_serial, &vertices.caps);
    build_tile_mesh(vertices, parallel_serial, &t.mesh);
    h.failures = 3;
    // The failure is made up, but its index and its point agree: both are those of the slab's
    // first grid point, so they differ between tiles.
    h.first_failure = slab_grid_index(s, 0);
    grid_position(g, h.first_failure, h.failure_point);
    h.failure_text = "m.kv:3:9: in body f: error: Division by zero\n  f = 1 / x[1];\n        ^\n";
    h.largest_value = 1.0 / 7.0;
    return t;
}

std::string encoded(const TileData &t) {
    std::string bytes;
    tile_encode(t, &bytes);
    return bytes;
}

TEST(TileFile, MeshTileComesBackFromItsBytes) {
    // The middle one of three tiles has a neighbour on either side, so its mesh ends at two planes
    // inside the grid.
    const TileData tile = mesh_tile(torus, header(TILE_MESH, 2, 3), 24, 2, 3);
    ASSERT_GT(tile.mesh.triangles.size(), 100u);
    const std::string bytes = encoded(tile);
    TileData back;
    std::string error;
    ASSERT_TRUE(tile_decode(bytes, "t.kvtile", &back, &error)) << error;
    expect_same_header(back.header, tile.header);
    EXPECT_EQ(back.mesh.ids, tile.mesh.ids);
    EXPECT_EQ(std::memcmp(back.mesh.positions.data(), tile.mesh.positions.data(),
                          sizeof(double) * tile.mesh.positions.size()),
              0);
    // Stops the test if the counts differ, since the loop below indexes both lists by the count of
    // the original.
    ASSERT_EQ(back.mesh.triangles.size(), tile.mesh.triangles.size());
    for (size_t t = 0; t < tile.mesh.triangles.size(); t++) {
        EXPECT_EQ(back.mesh.triangles[t].order, tile.mesh.triangles[t].order);
        EXPECT_EQ(std::memcmp(back.mesh.triangles[t].v, tile.mesh.triangles[t].v, sizeof tile.mesh.triangles[t].v), 0);
    }
    // Encoding what was decoded must give the same file, which also covers what the comparisons
    // above do not name.
    EXPECT_EQ(encoded(back), bytes);
}

// Picture tile k of tiles of a width x height picture whose every pixel's
// bytes tell its row and column.
TileData picture_tile(int width, int height, int k, int tiles) {
    TileData tile;
    tile.header = header(TILE_PICTURE, k, tiles);
    TileHeader &h = tile.header;
    h.size[0] = width;
    h.size[1] = height;
    // Multiplies before dividing, so the end of one tile is the start of the next and no row is
    // lost: five rows in two tiles give rows 0 to 1 and rows 2 to 4.
    h.first = (k - 1) * height / tiles;
    h.end = k * height / tiles;
    h.view[0] = 299.75;
    h.view[1] = 35.5;
    h.view[2] = 0.1;
    h.picture.samples = 2;
    h.picture.camera = CAMERA_EYE;
    const double camera[6] = {3, -2, 1.5, 0, 0.25, 0};
    std::copy(camera, camera + 6, h.picture.camera_values);
    h.picture.background = 0x102030;
    h.picture.colour = 0xa0b0c0;
    // The counts below are fractions of the tile's own pixels. Seven pixels by two rows make 14:
    // 14 box rays, 7 surface rays, 4 cut rays and 3 isolated pixels.
    const int64_t pixels = static_cast<int64_t>(width) * (h.end - h.first);
    h.box_rays = pixels;
    h.surface_rays = pixels / 2;
    h.cut_rays = pixels / 3;
    h.near_misses = 1;
    h.isolated_pixels = pixels / 4;
    h.failures = 1;
    // Numbered over the whole picture, not within the tile: the second pixel of the tile's first
    // row, so 2 * 7 + 1 = 15 for the second tile of the 7 x 5 picture.
    h.first_failure = static_cast<int64_t>(h.first) * width + 1;
    h.failure_point[0] = 0.25;
    h.failure_text = "the first failure\n";
    // Row and column go into one byte each, so they tell pixels apart only while width and height
    // stay within 256.
    for (int row = h.first; row < h.end; row++)
        for (int x = 0; x < width; x++)
            tile.rgb.insert(tile.rgb.end(), {static_cast<unsigned char>(row), static_cast<unsigned char>(x),
                                             static_cast<unsigned char>(k)});
    return tile;
}

TEST(TileFile, PictureTilesComeBackFromTheirBytesAndMakeOnePicture) {
    const int width = 7, height = 5, tiles = 2;
    std::vector<TileData> decoded(tiles);
    std::vector<std::string> names;
    for (int k = 1; k <= tiles; k++) {
        const TileData tile = picture_tile(width, height, k, tiles);
        const std::string bytes = encoded(tile);
        names.push_back(std::to_string(k) + ".kvtile");
        std::string error;
        ASSERT_TRUE(tile_decode(bytes, names.back(), &decoded[static_cast<size_t>(k - 1)], &error)) << error;
        const TileData &back = decoded[static_cast<size_t>(k - 1)];
        expect_same_header(back.header, tile.header);
        EXPECT_EQ(back.rgb, tile.rgb);
        EXPECT_EQ(encoded(back), bytes);
    }
    std::string error;
    ASSERT_TRUE(tiles_check(decoded, names, same, &error)) << error;
    std::vector<unsigned char> rgb;
    tiles_join_picture(decoded, &rgb);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(3 * width * height));
    for (int row = 0; row < height; row++)
        for (int x = 0; x < width; x++) {
            const unsigned char *p = &rgb[3 * static_cast<size_t>(row * width + x)];
            EXPECT_EQ(p[0], row);
            EXPECT_EQ(p[1], x);
            // Holds for two tiles: 5 / 2 = 2, so rows 0 and 1 carry the number of tile 1 and the
            // others that of tile 2.
            EXPECT_EQ(p[2], row < height / tiles ? 1 : 2) << "row " << row;
        }
}

// Every tile of every split passes every rule, and the tiles join into
// the mesh of the single tile: the rules refuse nothing a run makes.
TEST(TileFile, TilesOfEverySplitPassTheRulesAndJoinIntoOneRunsMesh) {
    const struct {
        const char *name;
        double (*f)(const double *);
        double lo[3], hi[3];
        int32_t resolution;
    } cases[] = {
        {"sphere", sphere, {-1, -1, -1}, {1, 1, 1}, 12},
        {"sphere cut by the box", sphere, {-0.5, -1.1, -0.3}, {1, 0.9, 1.2}, 16},
        {"a half space through the grid points", slab_field, {-1, -1, -1}, {1, 1, 1}, 10},
        {"a torus, cut across x", torus, {-1, -0.9, -0.4}, {1.1, 0.9, 0.4}, 20},
        {"a torus far from 0", torus_far, {-1, -0.9, 99.6}, {1.1, 0.9, 100.4}, 14},
    };
    for (const auto &c : cases) {
        TileHeader base = header(TILE_MESH, 1, 1);
        // mesh_tile takes its box from the header, so the case's box replaces the one header() put
        // there; otherwise the tiles would lie on another grid than g, from which the number of
        // layers is taken.
        std::memcpy(base.lo, c.lo, sizeof c.lo);
        std::memcpy(base.hi, c.hi, sizeof c.hi);
        const MeshGrid g = grid_make(c.lo, c.hi, c.resolution);
        const TileData single = mesh_tile(c.f, base, c.resolution, 1, 1);
        ASSERT_GT(single.mesh.triangles.size(), 50u) << c.name;
        Mesh whole;
        WeldFault fault;
        // The reference is welded from a tile that was never encoded, so the comparisons below
        // also show that the file format changes no coordinate.
        ASSERT_TRUE(weld_tiles({&single.mesh}, &whole, nullptr, &fault));
        const int32_t layers = g.n[slab_axis(g)];
        for (int32_t tiles : {1, 2, 5, layers}) {
            std::vector<TileData> decoded(static_cast<size_t>(tiles));
            std::vector<std::string> names;
            for (int32_t k = 1; k <= tiles; k++) {
                names.push_back(std::to_string(k));
                std::string error;
                // Tiles are stored last to first: of five, tile 1 goes to slot 4 and tile 5 to
                // slot 0. The check and the join thus have to work from the tile numbers in the
                // headers, not from the order they are given.
                ASSERT_TRUE(tile_decode(encoded(mesh_tile(c.f, base, c.resolution, k, tiles)), names.back(),
                                        &decoded[static_cast<size_t>(tiles - k)], &error))
                    << c.name << ": " << error;
            }
            std::string error;
            ASSERT_TRUE(tiles_check(decoded, names, same, &error)) << c.name << ": " << error;
            Mesh mesh;
            ASSERT_TRUE(tiles_join_mesh(decoded, names, &mesh, &error)) << c.name << " in " << tiles << ": " << error;
            // Compares the doubles exactly, with no tolerance: the number of tiles may not move a
            // vertex or change the order of vertices.
            EXPECT_TRUE(mesh.positions == whole.positions) << c.name << " in " << tiles;
            EXPECT_TRUE(mesh.triangles == whole.triangles) << c.name << " in " << tiles;
        }
    }
}

// Every change of a single byte is refused: the checksum covers what the
// magic word and the version do not. So is every shorter file.
TEST(TileFile, NoChangedByteOrTruncationGetsThrough) {
    TileHeader base = header(TILE_MESH, 1, 2);
    // Both tiles are tiny because each byte costs two decodes and each shorter length one more, so
    // the work grows with the square of the file size. The picture tile holds one row of three
    // pixels.
    const std::string tiles[] = {encoded(mesh_tile(sphere, base, 4, 1, 2)), encoded(picture_tile(3, 2, 2, 2))};
    for (const std::string &good : tiles) {
        TileData back;
        std::string error;
        ASSERT_TRUE(tile_decode(good, "t", &back, &error)) << error;
        // Flips the lowest and the highest bit of each byte in turn, always on a fresh copy, so
        // exactly one byte differs from the good file.
        for (size_t at = 0; at < good.size(); at++)
            for (unsigned char flip : {0x01, 0x80}) {
                std::string bytes = good;
                bytes[at] = static_cast<char>(bytes[at] ^ flip);
                ASSERT_FALSE(tile_decode(bytes, "t", &back, &error)) << "byte " << at << " ^ " << int(flip);
            }
        // Starts at 0, so the empty file is among those that must be refused.
        for (size_t size = 0; size < good.size(); size++)
            ASSERT_FALSE(tile_decode(good.substr(0, size), "t", &back, &error)) << size << " bytes";
    }
}

}  // namespace
