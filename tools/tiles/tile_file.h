// Tile files: the part of a mesh or of a picture that one run of
// `korvatel mesh --tile K/N` or `korvatel render --tile K/N` makes, for
// `korvatel merge` to put together exactly. A mesh tile holds the slab's
// vertices with their identities in the whole grid and its triangles with
// their places in the whole mesh; a picture tile holds its rows of pixels.
// Both carry what must match between tiles: the model, how the mesh was
// made, the grid or the picture, the bounds and the format version.
//
// Tiles travel between machines and through shared storage, so a tile is
// untrusted input: its checksum is checked before anything is decoded, and
// every field against the others before anything is sized by it
// (tile_check.h holds the rules).
//
// Version 5 (since 4, a picture's fields and the points of NaN; the dual
// mesher's tolerance bounds its merged cells and its smooth vertices lie on
// the surface, so a dual tile of 3 would not join one of 5 without a seam),
// all numbers little-endian, offsets in bytes:
//     0   8  "KORVTILE"
//     8   4  u32 format version (5)
//    12   4  u32 CRC-32 (zlib's crc32) of bytes 16 to the end of the file
//    16   8  u64 length of the file in bytes
//    24   4  u32 kind: 1 mesh, 2 picture
//    28   4  u32 mesh: the mesher (0 the tetrahedral mesher, 1 the dual
//                mesher)   picture: 0
//    32   8  f64 mesh: the mesher's tolerance (0 for the tetrahedral
//                mesher; the dual mesher's --tolerance, 0 to 1)
//                picture: 0
//    40   4  u32 flags: 1 the bounds were found automatically; no other
//                bit is set
//    44   4  u32 0
//    48   8  u64 fingerprint of the model (files, body, x y z, parameters,
//                the mesher, its tolerance and the flags, a picture's
//                fields at 296 to 368, and the format version)
//    56   4  i32 tile K, from 1
//    60   4  i32 tiles N
//    64  48  f64 bounds X0 Y0 Z0 X1 Y1 Z1
//   112   8  i64 evaluations the tile took
//   120   4  i32 mesh: resolution       picture: width
//   124   4  i32 mesh: cells along x    picture: height
//   128   4  i32 mesh: cells along y    picture: 0
//   132   4  i32 mesh: cells along z    picture: 0
//   136   4  i32 mesh: the axis cut across (0 x, 1 y, 2 z)   picture: 0
//   140   4  i32 first cell layer / first row
//   144   4  i32 end cell layer / end row (one past the last)
//   148   4  u32 length of the model's name
//   152  24  f64 picture: azimuth, elevation, step    mesh: 0
//   176   8  f64 largest change of f per unit length: mesh between
//                neighbouring grid points, picture between steps
//   184   8  u64 mesh: vertices    picture: 0
//   192   8  u64 mesh: triangles   picture: bytes of pixels
//   200   8  i64 points where the model failed, in the tile's own work
//   208   8  i64 the first failure's place in the whole run, -1 for none
//                (mesh: the grid index, or for a point placing a vertex
//                grid points + its edge key * S + its step, S being 4
//                for the tetrahedral mesher and 14 for the dual one;
//                picture: the pixel's index, row * width + column)
//   216  24  f64 the first failure's point
//   240   4  u32 length of the first failure's description
//   244   4  u32 0
//   248   8  f64 mesh: the largest value of f at a grid point (-inf for
//                none)    picture: 0
//   256  40  i64 mesh: grid points inside, on the solid's boundary, where
//                it is thin (SampleSurvey), 0, 0
//                picture: rays that cross the box, that meet the surface,
//                that meet the solid where they enter the box, that pass
//                within one step's change of f of the surface; pixels
//                unlike both their neighbours in the row
//   296   4  u32 picture: the frame (0 the solid's box, 1 the bounds)
//                mesh: 0
//   300   4  u32 picture: rays across a pixel's side (1 to 16)   mesh: 0
//   304   4  u32 picture: the camera (0 fitted to the frame along the
//                view, 1 at a distance along it, 2 from an eye at a
//                target)   mesh: 0
//   308   4  u32 0
//   312  48  f64 picture: camera 1, the distance, then 0; camera 2, the
//                eye's x y z and the target's; else 0    mesh: 0
//   360   4  u32 picture: the background, 0xRRGGBB   mesh: 0
//   364   4  u32 picture: the solid's colour, 0xRRGGBB   mesh: 0
//   368   8  i64 points where the model's value was NaN, in the tile's own
//                work
//   376   8  i64 the first such point's place, -1 for none (numbered as
//                the first failure's)
//   384  24  f64 the first such point
//   408   8  i64 cells of the tile holding a piece of the solid its grid
//                cannot see (mesh: of the sample grid; picture: of the grid
//                of boxes the steps are looked up in)
//   416   8  f64 how many times finer a grid samples them all (0 for none)
//   424  96  the first three of those cells, lowest first: i64 the grid
//                index of the cell's lower corner (-1 past the count), f64
//                x y z of a point of the solid in it (0 for none)
//   520      the model's name (for messages), the first failure's
//            description (as the tool prints it), then
//            mesh: per vertex u64 identity, f64 x y z (32 bytes), in
//                  increasing identity; per triangle u64 order, u64 three
//                  vertex numbers of this tile (32 bytes), in increasing
//                  order
//            picture: the rows' pixels, 3 bytes (red, green, blue) each
//   end   8  "KVTILEND"
// A mesh tile's own work, which its counts cover, is its sample planes
// first .. end - 1 (and end in the last tile) and the vertices on grid
// edges leaving them or lying in them: the planes where slabs meet are
// sampled by both, and counted once, so the counts of all tiles add up to
// those of one run.
// A surface vertex's identity is the key of its grid edge (grid point
// index i + (nx + 1) (j + (ny + 1) k), times 7, plus the edge direction
// 0..6: x, y, z, xy, xz, yz, xyz); a cap vertex's is 7 * (grid points) + its
// grid point index. The dual mesher's identities and triangle orders are
// its own (mesh/dual.h): a vertex is named by the cell, merged cell, face
// or crossed edge it lies in, a triangle's order by the crossed edge of
// its polygon (the grid widened by a layer beyond the box) times 16 plus
// its place in the polygon. Vertex numbers are 64-bit in the file; a tile
// (and a merged mesh) holds at most 2^31 - 1 vertices.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "tiles/meshers.h"

constexpr uint32_t TILE_VERSION = 5;
enum TileKind { TILE_MESH = 1, TILE_PICTURE = 2 };

// Flags of TileMethod.
constexpr uint32_t TILE_BOUNDS_AUTO = 1;  // the bounds were found from the model (--bounds auto)
constexpr uint32_t TILE_KNOWN_FLAGS = TILE_BOUNDS_AUTO;

// How the tile was made, beyond the model: tiles to be merged agree on it,
// and the model's fingerprint covers it.
struct TileMethod {
    uint32_t mesher = MESHER_TETRAHEDRA;  // mesh; 0 for a picture
    double tolerance = 0.0;               // the mesher's; 0 for the tetrahedral mesher
    uint32_t flags = 0;                   // TILE_BOUNDS_AUTO
};

// How a picture is taken beyond its view and step: tiles to be merged
// agree on it, and the model's fingerprint covers it. All 0 in a mesh
// tile.
enum TileFrame : uint32_t { FRAME_SOLID = 0, FRAME_BOUNDS = 1 };
enum TileCamera : uint32_t { CAMERA_FITTED = 0, CAMERA_DISTANCE = 1, CAMERA_EYE = 2 };
struct TilePicture {
    uint32_t frame = FRAME_SOLID;
    uint32_t samples = 0;
    uint32_t camera = CAMERA_FITTED;
    double camera_values[6] = {0, 0, 0, 0, 0, 0};  // the distance, or the eye and the target
    uint32_t background = 0, colour = 0;           // 0xRRGGBB
};

// The pieces of the solid a tile's grid (or, for a picture, the grid of
// boxes its steps are looked up in) cannot see: cells whose grid points
// are all outside, where the intervals still found the solid. A tile
// counts those of its own cells; a run's first few are the lowest of its
// tiles' first few.
constexpr int TILE_MISSED_SHOWN = 3;
struct MissedPlace {
    int64_t cell = -1;            // the grid index of the cell's lower corner, -1 for none
    double point[3] = {0, 0, 0};  // a point of the solid in it
};
struct MissedPieces {
    int64_t cells = 0;                     // cells holding a piece the grid cannot see
    double finer = 0.0;                    // how many times finer a grid samples them all, 0 for none
    MissedPlace first[TILE_MISSED_SHOWN];  // the lowest cells first
};
// Adds part's pieces to *sum, keeping the lowest cells.
void missed_add(MissedPieces *sum, const MissedPieces &part);

struct TileHeader {
    uint32_t version = TILE_VERSION;
    uint32_t kind = TILE_MESH;
    TileMethod method;
    uint64_t model = 0;
    std::string model_name;
    int32_t tile = 1, tiles = 1;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    int64_t evaluations = 0;
    int32_t size[4] = {0, 0, 0, 0};  // mesh: resolution, cells per axis; picture: width, height
    int32_t axis = 0;
    int32_t first = 0, end = 0;  // cell layers or rows
    double view[3] = {0, 0, 0};  // picture: azimuth, elevation, step
    TilePicture picture;         // picture
    double largest_slope = 0.0;  // largest change of f per unit length
    int64_t failures = 0;        // points where the model failed
    int64_t first_failure = -1;  // the place of the first, -1 for none
    double failure_point[3] = {0, 0, 0};
    std::string failure_text;  // why the first failed
    int64_t nan_points = 0;    // points where f was NaN
    int64_t first_nan = -1;    // the place of the first, -1 for none
    double nan_point[3] = {0, 0, 0};
    double largest_value = -HUGE_VAL;                                       // mesh: at a grid point
    int64_t inside_points = 0, boundary_points = 0, thin_points = 0;        // mesh: grid points (SampleSurvey)
    int64_t box_rays = 0, surface_rays = 0, cut_rays = 0, near_misses = 0;  // picture
    int64_t isolated_pixels = 0;                                            // picture
    MissedPieces missed;                                                    // of the tile's own cells
};

struct TileData {
    TileHeader header;
    TileMesh mesh;                   // TILE_MESH
    std::vector<unsigned char> rgb;  // TILE_PICTURE: rows first .. end - 1
};

// The file's bytes.
void tile_encode(const TileData &tile, std::string *bytes);
// Writes the length and the checksum of a tile file's bytes, as
// tile_encode does: for tests and the fuzz target, which change bytes and
// want them read past the checksum.
void tile_seal(std::string *bytes);
// The bytes of a tile file's fixed header, which a reader reads first.
constexpr size_t TILE_HEADER_BYTES = 520;
// The first fields of a file's fixed header, checked before the rest of
// the file is read: head holds its first TILE_HEADER_BYTES bytes (all of
// a shorter file) and size is the file's. The mark, the version and the
// length the header gives against size; 1, or 0 with *error set (not a
// tile file, another version, truncated or going on), naming the file.
int tile_head_check(const std::string &head, uint64_t size, const std::string &name, std::string *error);
// Reads the bytes of the file called name and checks every rule of
// tile_check.h; 1, or 0 with *error set (not a tile file, another
// version, truncated, damaged, or a tile no run makes), naming the file.
int tile_decode(const std::string &bytes, const std::string &name, TileData *tile, std::string *error);

// The extension of a tile file.
constexpr char TILE_EXTENSION[] = ".kvtile";
