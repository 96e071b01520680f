// korvatel merge on tiles that do not make one whole: sets that do not
// belong together, and tiles crafted to break each rule a tile keeps
// (made from real tiles, decoded, changed and encoded again, or changed
// byte by byte). Each is refused with exit status 2 and its message, and
// nothing is written, not even a temporary file. The tile file's layout
// is read here at the offsets its documentation gives.
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

#include "mesh/dual/dual.h"
#include "mesh/grid.h"
#include "support/tool_run.h"
#include "tiles/tile_file.h"

namespace {

// A cube of side 2.4, so resolution 12 gives cells of 0.2 and the grid of 12x12x12 that one of the
// refusals below quotes.
const char BOX[] = "-1.2,-1.2,-1.2,1.2,1.2,1.2";
// The same box with its top lowered to z = 0.6, where it cuts the ball. The z side is then 1.8, or
// 9 cells of 0.2 at resolution 12, and the cut face is what gives tiles cap vertices.
const char CUT_BOX[] = "-1.2,-1.2,-1.2,1.2,1.2,0.6";

// Tests get real tiles by running the tool, spoil them through decoded(), encoded() and save(),
// and hand the set to expect_refused(). Every path lies in the fixture's own directory, so
// comparing that directory's entries before and after a merge shows whether the merge left a file.
class MergeTest : public ToolTest {
protected:
    // A tile made by korvatel with these arguments, at name.
    std::string made(const std::string &name, const std::vector<std::string> &args) {
        // The common options go after the caller's. A failed run is recorded with EXPECT, since
        // ASSERT cannot be used in a function that returns a value; the path is returned even
        // then, and the test goes on to trip over the missing tile.
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-q", "-j", "1", "-o", path(name)});
        RunResult r = run_tool(all);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        return path(name);
    }
    // The mesher is named outright because the crafted cases depend on how the tetrahedral mesher
    // numbers vertices and triangles; Finder and add_copy_of_triangle() would not fit a dual tile.
    std::string mesh_tile(const std::string &name, const std::string &box, const std::string &resolution,
                          const std::string &tile, const char *field = "sphere") {
        return made(name,
                    {"mesh", "--test-field", field, "-b", box, "-r", resolution, "--tile", tile, "--mesher", "tetra"});
    }
    // Box and resolution are fixed so that dual tiles differ in nothing but tile number and
    // tolerance. The tolerance stays a string because it goes to the command line as it is.
    std::string dual_tile(const std::string &name, const std::string &tile, const char *tolerance = "0.05") {
        return made(name, {"mesh", "--test-field", "sphere", "-b", CUT_BOX, "-r", "12", "--tile", tile, "--mesher",
                           "dual", "--tolerance", tolerance});
    }
    std::string picture_tile(const std::string &name, const std::string &size, const std::string &tile,
                             const std::vector<std::string> &look = {}) {
        // The view's bounds are the same for every picture, so two picture tiles can differ only
        // by size, split or the look options appended last.
        std::vector<std::string> args = {"render", "--test-field", "sphere", "-b", "-1,-1,-1,1,1,1",
                                         "-s",     size,           "--tile", tile};
        args.insert(args.end(), look.begin(), look.end());
        return made(name, args);
    }
    // Merges tiles into output and expects the refusal: exit status 2,
    // the message, no escape byte on the terminal, nothing written.
    void expect_refused(const char *what, const std::vector<std::string> &tiles, const std::string &output,
                        const std::string &message) {
        std::vector<std::string> args = {"merge"};
        args.insert(args.end(), tiles.begin(), tiles.end());
        args.insert(args.end(), {"-o", path(output)});
        // Taken after the inputs are written and before the merge runs. The comparison is by name,
        // so the output must not exist yet: a file written over an old one would leave the same
        // list. This is why tests do their refused merges before the ones that succeed.
        const std::vector<std::string> before = entries(dir_);
        RunResult r = run_tool(args);
        EXPECT_EQ(r.status, 2) << what << ": " << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << what << ": " << r.err;
        // A raw ESC byte in the message would mean that text out of a tile reached the terminal
        // unescaped. Checking it here covers every refusal, not only the ones with a crafted name.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(entries(dir_), before) << what << ": nothing is written";
    }
};

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file closed before the tool is started on it. An existing file of that name is replaced.
void save(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Must be given a valid tile: a decoding error is recorded as a test failure, but whatever t holds
// by then is still returned.
TileData decoded(const std::string &path) {
    TileData t;
    std::string error;
    EXPECT_TRUE(tile_decode(read_all(path), path, &t, &error)) << error;
    return t;
}

// tile_encode() has to take the data as it stands, broken rules included, and write a matching
// checksum. Otherwise a tile with a changed field would be refused for its checksum and never
// reach the rule under test.
std::string encoded(const TileData &t) {
    std::string bytes;
    tile_encode(t, &bytes);
    return bytes;
}

// Each odd tile stands in for tile 2 of a good set, so the rest of the set gives no other reason
// for a refusal. The message shows which comparison caught it.
TEST_F(MergeTest, TilesThatDoNotMakeOneWholeAreRefused) {
    const std::string a1 = mesh_tile("a1.kvtile", BOX, "12", "1/3");
    const std::string a2 = mesh_tile("a2.kvtile", BOX, "12", "2/3");
    const std::string a3 = mesh_tile("a3.kvtile", BOX, "12", "3/3");
    const std::string grid2 = mesh_tile("grid2.kvtile", BOX, "14", "2/3");
    const std::string bounds2 = mesh_tile("bounds2.kvtile", "-1.2,-1.2,-1.2,1.2,1.2,1.3", "12", "2/3");
    const std::string split2 = mesh_tile("split2.kvtile", BOX, "12", "2/4");
    const std::string model2 = mesh_tile("model2.kvtile", BOX, "12", "2/3", "torus");
    const std::string dual1 = dual_tile("dual1.kvtile", "1/3"), dual2 = dual_tile("dual2.kvtile", "2/3");
    const std::string dual3 = dual_tile("dual3.kvtile", "3/3"), coarse2 = dual_tile("coarse2.kvtile", "2/3", "0.25");
    const std::string p1 = picture_tile("p1.kvtile", "20x12", "1/2"), p2 = picture_tile("p2.kvtile", "20x12", "2/2");
    const std::string q2 = picture_tile("q2.kvtile", "20x14", "2/2");
    // Taken another way: each of these makes another picture.
    const std::vector<std::string> looks[] = {{"--samples", "2"},
                                              {"--frame", "bounds"},
                                              {"--camera", "6"},
                                              {"--background", "#000000"},
                                              {"--colour", "1,2,3"}};
    // Filled in the order of looks, since the cases below pick by index: other_looks[0] is the one
    // with 2 samples and other_looks[4] the one with another colour. Each is tile 2/2 at p1's
    // size, so size and split agree and only the look can differ.
    std::vector<std::string> other_looks;
    for (const std::vector<std::string> &look : looks)
        other_looks.push_back(
            picture_tile("look" + std::to_string(other_looks.size()) + ".kvtile", "20x12", "2/2", look));
    // Byte for byte the same tile under a second name, so the duplicate has to be noticed by its
    // tile number.
    save(path("copy2.kvtile"), read_all(a2));
    // Evaluations that each tile may hold but that cannot add up, and bounds
    // found another way.
    TileData t = decoded(a1);
    // 9223372036854775807 fits the signed 64-bit field, so each tile passes by itself. Adding the
    // second tile's equal count would overflow, so the sum has to be tested before it is made.
    t.header.evaluations = std::numeric_limits<int64_t>::max();
    save(path("big1.kvtile"), encoded(t));
    t = decoded(a2);
    t.header.evaluations = std::numeric_limits<int64_t>::max();
    save(path("big2.kvtile"), encoded(t));
    // Decoded afresh, so that the huge count just put into t is not carried into this tile. The
    // bounds themselves stay equal to those of a1 and a3; only the flag telling how they were
    // found changes.
    t = decoded(a2);
    t.header.method.flags = TILE_BOUNDS_AUTO;
    save(path("auto2.kvtile"), encoded(t));
    // These 11 bytes are also far too short for a header, yet the message expected is that it is
    // no tile file: the signature is looked at before the length.
    const std::string text = write("notes.kvtile", "not a tile\n");
    // One file of a split into as many tiles as a grid or a picture can
    // have: the count is refused before anything is sized by it.
    const std::string many = mesh_tile("many.kvtile", BOX, "1024", "1/1024");
    // One pixel wide and one row to a tile, so the tile is cheap to make while its split is as
    // large as a picture's height allows. In both one-tile cases the message lists ten missing
    // tiles, 2 to 11, and then stops with dots instead of naming thousands.
    const std::string rows = made("rows.kvtile", {"render", "--test-field", "sphere", "-b", "-1,-1,-1,1,1,1", "-s",
                                                  "1x8192", "--tile", "1/8192"});
    // Some rows also fix which check comes first. dual2 is cut from CUT_BOX while a1 and a3 come
    // from BOX, so its bounds and grid differ too, but the mesher is what must be reported. Keep
    // that order when adding a comparison.
    const struct {
        const char *what;
        std::vector<std::string> tiles;
        const char *output;
        std::string message;
    } cases[] = {
        {"another model",
         {a1, model2, a3},
         "m.stl",
         "are tiles of different models (--test-field sphere; --test-field torus)"},
        {"another grid",
         {a1, grid2, a3},
         "m.stl",
         "are tiles of different grids (resolution 12, grid 12x12x12; resolution 14"},
        {"other bounds", {a1, bounds2, a3}, "m.stl", "are tiles of different bounds"},
        {"another split", {a1, split2, a3}, "m.stl", "come from different splits: tile 1/3 and tile 2/4"},
        {"another mesher",
         {a1, dual2, a3},
         "m.stl",
         "are tiles of different meshers or mesher settings (tetra; dual, tolerance 0.05)"},
        {"another tolerance",
         {dual1, coarse2, dual3},
         "m.stl",
         "are tiles of different meshers or mesher settings (dual, tolerance 0.05; dual, tolerance 0.25)"},
        {"counts past the largest number",
         {path("big1.kvtile"), path("big2.kvtile"), a3},
         "m.stl",
         "the tiles' counts add up past the largest number: they are not of one run"},
        {"bounds found another way",
         {a1, path("auto2.kvtile"), a3},
         "m.stl",
         "differ in how their bounds were found (--bounds given; --bounds auto)"},
        {"a tile missing", {a3, a1}, "m.stl", "tile 2 of 3 is missing"},
        {"one of 1024", {many}, "m.stl", "tiles 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ... of 1024 are missing"},
        {"one of 8192", {rows}, "m.png", "tiles 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ... of 8192 are missing"},
        {"a tile twice",
         {a1, a2, a3, path("copy2.kvtile")},
         "m.stl",
         a2 + " and " + path("copy2.kvtile") + " are both tile 2/3"},
        {"not a tile", {a1, text, a3}, "m.stl", text + " is not a korvatel tile file"},
        {"unreadable", {a1, path("none.kvtile"), a3}, "m.stl", "cannot read " + path("none.kvtile")},
        {"a mesh and a picture", {a1, p2}, "m.stl", "are not both mesh tiles or both picture tiles"},
        {"different pictures", {p1, q2}, "m.png", "are tiles of different pictures (20x12 pixels"},
        {"another number of samples", {p1, other_looks[0]}, "m.png", "samples 3, camera 0"},
        {"another frame", {p1, other_looks[1]}, "m.png", "frame bounds"},
        {"another camera", {p1, other_looks[2]}, "m.png", "camera 1 6,0,0,0,0,0"},
        {"another background", {p1, other_looks[3]}, "m.png", "background #000000"},
        {"another colour", {p1, other_looks[4]}, "m.png", "colour #010203"},
        {"mesh tiles into a picture",
         {a1, a2, a3},
         "m.png",
         "mesh tiles are merged into .stl, .obj, .ply, .3mf or .glb"},
        {"picture tiles into a mesh", {p1, p2}, "m.obj", "picture tiles are merged into .png"},
    };
    // All refusals run before the merges below, which create m.stl and m.png in the directory that
    // expect_refused() compares.
    for (const auto &c : cases) expect_refused(c.what, c.tiles, c.output, c.message);
    // The same tiles in order are a whole.
    RunResult r = run_tool({"merge", "-q", a2, a3, a1, "-o", path("m.stl")});
    // Tiles are put in order by the number in their header, not by their place on the command
    // line. Success here also shows that the base tiles are good, so the refusals above came from
    // the tile that was swapped in.
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_tool({"merge", "-q", p2, p1, "-o", path("m.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_tool({"merge", "-q", dual3, dual1, dual2, "-o", path("m.stl")});
    EXPECT_EQ(r.status, 0) << r.err;
}

// What a crafted tile's vertex or triangle is, found in a real tile.
struct Finder {
    // A reference, so the tile must outlive the Finder. The indices it returns hold for a copy of
    // that tile as well, as long as the copy's vertices have not been moved or removed; this is
    // how the cases use them.
    const TileData &t;
    MeshGrid g;
    // The grid is rebuilt from the bounds and the resolution, size[0], because the tile stores
    // identities and not the grid itself.
    explicit Finder(const TileData &tile)
        : t(tile), g(grid_make(tile.header.lo, tile.header.hi, tile.header.size[0])) {}
    // Where cap identities begin. Below it an identity is point * EDGE_DIRECTIONS + direction, so
    // dividing gives the edge's lower grid point and the remainder its direction; from it on,
    // vertices sit on grid points of the box's faces.
    uint64_t cap_base() const { return static_cast<uint64_t>(grid_points(g)) * EDGE_DIRECTIONS; }
    // The first vertex on an edge along x (direction 0), or on the box.
    size_t first_along_x() const {
        // An edge along x has fixed y and z, so a change to coordinate 1 takes the vertex off its
        // edge while a small one to coordinate 0 slides it along. The index 0 returned when
        // nothing matches is also a real vertex, so the tile must hold such an edge.
        for (size_t v = 0; v < t.mesh.ids.size(); v++)
            if (t.mesh.ids[v] < cap_base() && t.mesh.ids[v] % EDGE_DIRECTIONS == 0) return v;
        return 0;
    }
    size_t first_cap() const {
        // Finds one only in a tile whose box cuts the surface, hence CUT_BOX. Identities increase,
        // so caps come after all the edge vertices.
        for (size_t v = 0; v < t.mesh.ids.size(); v++)
            if (t.mesh.ids[v] >= cap_base()) return v;
        return 0;
    }
    // The first vertex along x that the other tile holds too.
    size_t shared_along_x(const TileData &other) const {
        // Identities number the whole grid and not the slab, so a vertex on the plane two tiles
        // share has the same identity in both. The binary search relies on the other tile's
        // identities being in increasing order.
        for (size_t v = 0; v < t.mesh.ids.size(); v++) {
            const uint64_t id = t.mesh.ids[v];
            if (id < cap_base() && id % EDGE_DIRECTIONS == 0 &&
                std::binary_search(other.mesh.ids.begin(), other.mesh.ids.end(), id))
                return v;
        }
        return 0;
    }
    // The lower end of vertex v's edge, as a position.
    void lower_end(size_t v, double p[3]) const {
        // Dropping the direction leaves the index of the grid point where the edge starts. Used as
        // a vertex position, it lies on the edge's end and so is not strictly inside.
        grid_position(g, static_cast<int64_t>(t.mesh.ids[v] / EDGE_DIRECTIONS), p);
    }
};

// Writes tile with its triangle k given a free order in the same cell,
// keeping the orders increasing; the duplicate of triangle k.
void add_copy_of_triangle(TileData *t, size_t k) {
    // A triangle's order is its cell times 12 plus a place in the cell. Order 500 belongs to cell
    // 41, whose places are 492 to 503, and the loop takes the first of these that no triangle
    // uses. If all twelve were taken, the tile would stay unchanged.
    const uint64_t cell = t->mesh.triangles[k].order / 12;
    for (uint64_t o = cell * 12; o < cell * 12 + 12; o++) {
        bool used = false;
        for (const TileTriangle &tri : t->mesh.triangles) used = used || tri.order == o;
        if (used) continue;
        // Copied by value before the insertion, which may move the vector's storage. The new order
        // goes in at its sorted place, so the tile still passes the order and range rules and only
        // the check of the joined mesh can find the doubled triangle.
        TileTriangle copy = t->mesh.triangles[k];
        copy.order = o;
        auto at = std::lower_bound(t->mesh.triangles.begin(), t->mesh.triangles.end(), o,
                                   [](const TileTriangle &x, uint64_t order) { return x.order < order; });
        t->mesh.triangles.insert(at, copy);
        return;
    }
}

// Every row breaks a single good tile. Checks go from the file to the header, the tile's own mesh
// and then the mesh the tiles make together, so a row meant for a later stage must keep all the
// earlier rules, or it is refused with another message.
TEST_F(MergeTest, CraftedTilesAreRefusedWithWhatIsWrong) {
    // The box cuts the ball: tile 2 has caps.
    const std::string a1 = mesh_tile("a1.kvtile", CUT_BOX, "12", "1/3");
    const std::string a2 = mesh_tile("a2.kvtile", CUT_BOX, "12", "2/3");
    const std::string a3 = mesh_tile("a3.kvtile", CUT_BOX, "12", "3/3");
    const std::string p1 = picture_tile("p1.kvtile", "20x12", "1/2"), p2 = picture_tile("p2.kvtile", "20x12", "2/2");
    // Tile 2 is the one changed because it has a neighbour on both sides. below supplies
    // identities and orders that are valid in the grid but belong to tile 1.
    const TileData mesh = decoded(a2), picture = decoded(p2), below = decoded(a1);
    const Finder find(mesh);
    // The rows index triangles up to number 40 without checking, so the tile must have enough of
    // them.
    ASSERT_GT(mesh.mesh.triangles.size(), 100u);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
    // 18446744073709551615, the largest value of an identity or an order: adding one to it wraps
    // to 0, so a range check that adds before comparing would let it through.
    const uint64_t most = std::numeric_limits<uint64_t>::max();
    using Change = std::function<void(TileData *)>;
    using Bytes = std::function<void(std::string *)>;
    // For the rows that change bytes: the tile is encoded as it was made, and only the byte edit
    // makes it wrong.
    const Change none = [](TileData *) {};
    // Little-endian fields written at the offsets of the format.
    auto put32 = [](std::string *b, size_t at, uint32_t v) {
        // The lowest byte goes first whatever the host's byte order. Writing 1u << 30 at offset
        // 148, the name's length, stores the bytes 00 00 00 40 in hex.
        for (int i = 0; i < 4; i++) (*b)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    const struct {
        const char *what;
        int is_picture;
        Change change;
        Bytes bytes;  // then, when given, on the encoded bytes
        // Needed by rows that edit bytes from offset 16 on and must get past the checksum. The
        // version at offset 8 lies before the bytes the checksum covers, and a wrong length is
        // reported before the checksum is compared, so those rows leave it alone. Changes to
        // decoded fields get a fresh checksum from encoding.
        int reseal;   // the bytes' checksum made again
        std::string message;
    } cases[] = {
        // The file.
        {"a flipped checksum byte", 0, none, [](std::string *b) { (*b)[12] ^= 1; }, 0,
         "x.kvtile is damaged: its checksum does not match its contents"},
        {"a flipped byte of a vertex", 0, none, [](std::string *b) { (*b)[b->size() - 100] ^= 0x10; }, 0,
         "x.kvtile is damaged: its checksum does not match its contents"},
        {"a version 1 file", 0, none, [](std::string *b) { (*b)[8] = 1; }, 0,
         "x.kvtile is a tile file of format version 1; this korvatel reads version 5: make the tile again with this korvatel"},
        {"a version 3 file, its dual mesh of the former rule", 0, none, [](std::string *b) { (*b)[8] = 3; }, 0,
         "x.kvtile is a tile file of format version 3; this korvatel reads version 5: make the tile again"},
        {"a version 4 file, without its points of NaN", 0, none, [](std::string *b) { (*b)[8] = 4; }, 0,
         "x.kvtile is a tile file of format version 4; this korvatel reads version 5: make the tile again"},
        {"a version to come", 0, none, [](std::string *b) { (*b)[8] = 6; }, 0,
         "x.kvtile is a tile file of format version 6; this korvatel reads version 5"},
        {"truncated", 0, none, [](std::string *b) { b->resize(b->size() / 2); }, 0, "x.kvtile is truncated: it holds"},
        {"truncated in its header", 0, none, [](std::string *b) { b->resize(40); }, 0,
         "x.kvtile is truncated: it ends inside its header"},
        {"a byte more", 0, none, [](std::string *b) { *b += 'x'; }, 0,
         "x.kvtile is damaged: it goes on after the end its header announces"},
        {"a name longer than its file", 0, none, [&](std::string *b) { put32(b, 148, 1u << 30); }, 1,
         "x.kvtile is damaged: the lengths its header gives do not add up to the file's"},
        {"no end mark", 0, none, [](std::string *b) { b->back() = 'x'; }, 1,
         "x.kvtile is damaged: it does not end with its end mark"},
        {"a reserved field set", 0, none, [&](std::string *b) { put32(b, 44, 1); }, 1,
         "x.kvtile is damaged: a field that is always 0 is not"},
        {"a name with escape sequences", 0,
         [](TileData *t) {
             // The flipped bit makes the tile's model differ from its neighbours', so the refusal
             // has to quote both names. The new name holds ESC, BEL, CR and LF, and the message
             // must show each as a backslash sequence.
             t->header.model ^= 1;
             t->header.model_name = "evil\x1b]0;owned\x07\x1b[2J\r\nname";
         },
         nullptr, 0, "are tiles of different models (--test-field sphere; evil\\x1b]0;owned\\x07\\x1b[2J\\r\\nname)"},
        // The header's rules.
        {"neither mesh nor picture", 0, [](TileData *t) { t->header.kind = 3; }, nullptr, 0,
         "x.kvtile is damaged: it is neither a mesh tile nor a picture tile"},
        {"a mesher to come", 0, [](TileData *t) { t->header.method.mesher = 2; }, nullptr, 0,
         "x.kvtile was made by a mesher this korvatel does not know (number 2)"},
        {"a tolerance for the tetrahedral mesher", 0, [](TileData *t) { t->header.method.tolerance = 0.5; }, nullptr, 0,
         "x.kvtile is damaged: its mesher, tolerance or flags are not those of any run"},
        {"an unknown flag", 0, [](TileData *t) { t->header.method.flags = 6; }, nullptr, 0,
         "its mesher, tolerance or flags are not those of any run"},
        {"tile 4 of 3", 0, [](TileData *t) { t->header.tile = 4; }, nullptr, 0,
         "x.kvtile is damaged: its tile number and split do not make a tile K of N"},
        {"NaN bounds", 0, [&](TileData *t) { t->header.lo[1] = nan; }, nullptr, 0,
         "x.kvtile is damaged: its bounds are not finite, ordered lower to upper, with a finite diagonal"},
        {"bounds upside down", 0, [](TileData *t) { std::swap(t->header.lo[0], t->header.hi[0]); }, nullptr, 0,
         "its bounds are not finite, ordered lower to upper"},
        {"resolution 1", 0, [](TileData *t) { t->header.size[0] = 1; }, nullptr, 0,
         "x.kvtile is damaged: its resolution is not from 2 to 4096"},
        {"the oversized split: a grid of 1x1x2147483647 in as many tiles", 0,
         [](TileData *t) {
             // The resolution in size[0] is left at 12, which with these bounds gives 12x12x9
             // cells, so 1x1x2147483647 contradicts it. The check must come before anything is
             // sized by the number of tiles.
             t->header.size[1] = t->header.size[2] = 1;
             t->header.size[3] = t->header.tiles = 2147483647;
         },
         nullptr, 0, "x.kvtile is damaged: its grid is not the one its bounds and resolution give"},
        {"a slab of other layers", 0, [](TileData *t) { t->header.first++; }, nullptr, 0,
         "x.kvtile is damaged: its slab is not tile K of N of its grid"},
        {"more failures than evaluations", 0,
         [](TileData *t) {
             // One failure too many. Point 0 is not in tile 2's planes either, but the message
             // expected is the one about counts, so the counts are judged before the place of the
             // first failure.
             t->header.failures = t->header.evaluations + 1;
             t->header.first_failure = 0;
             t->header.failure_text.assign(1, 'x');
         },
         nullptr, 0, "x.kvtile is damaged: its counts do not hold together"},
        {"more points inside than it has", 0, [](TileData *t) { t->header.inside_points = 1 << 30; }, nullptr, 0,
         "its counts do not hold together"},
        {"a failure in another tile's planes", 0,
         [](TileData *t) {
             // A count of 1 with a text is consistent, which leaves the place as the only fault:
             // point 0 is the grid's first corner and belongs to tile 1.
             t->header.failures = 1;
             t->header.first_failure = 0;
             t->header.failure_text.assign(1, 'x');
         },
         nullptr, 0, "x.kvtile is damaged: its first failure is not a point of its own work"},
        {"a point of NaN in another tile's planes", 0,
         [](TileData *t) {
             t->header.nan_points = 1;
             t->header.first_nan = 0;
             t->header.nan_point[0] = 1;
         },
         nullptr, 0, "x.kvtile is damaged: its first point of no number (NaN) is not a point of its own work"},
        {"points of NaN without a first", 0, [](TileData *t) { t->header.nan_points = 3; }, nullptr, 0,
         "x.kvtile is damaged: its counts do not hold together"},
        {"more points of NaN than evaluations", 0,
         [](TileData *t) {
             t->header.nan_points = t->header.evaluations + 1;
             t->header.first_nan = t->header.first_failure;
         },
         nullptr, 0, "its counts do not hold together"},
        {"a NaN change of f", 0, [&](TileData *t) { t->header.largest_slope = nan; }, nullptr, 0,
         "x.kvtile is damaged: its largest change or value of f is not a number a run gives"},
        {"pieces the grid misses out of order", 0,
         [&](TileData *t) {
             // The two pieces are listed with cell 9 before cell 3. A finer grid is named so that
             // this row does not break the rule that the next one tests.
             t->header.missed.cells = 2;
             t->header.missed.finer = 4;
             t->header.missed.first[0].cell = 9;
             t->header.missed.first[1].cell = 3;
         },
         nullptr, 0, "x.kvtile is damaged: its pieces the grid cannot see are not"},
        {"a piece the grid misses, no finer grid named", 0,
         [&](TileData *t) {
             t->header.missed.cells = 1;
             t->header.missed.first[0].cell = 3;
         },
         nullptr, 0, "x.kvtile is damaged: its pieces the grid cannot see are not"},
        // The mesh's rules.
        {"a vertex of identity 2^64 - 1", 0, [&](TileData *t) { t->mesh.ids.back() = most; }, nullptr, 0,
         "which is on no grid edge or grid point of the tile's sample planes"},
        {"a vertex of another tile's planes", 0, [&](TileData *t) { t->mesh.ids[0] = below.mesh.ids[0]; }, nullptr, 0,
         "x.kvtile is damaged: vertex 0 (the vertex on the grid edge from"},
        {"vertices out of order", 0,
         [](TileData *t) {
             // Identity and position are swapped together, so both vertices still lie on their own
             // edges and only the order is wrong. Vertex 1 is the one reported, as its identity is
             // now below that of vertex 0.
             std::swap(t->mesh.ids[0], t->mesh.ids[1]);
             std::swap_ranges(t->mesh.positions.begin(), t->mesh.positions.begin() + 3, t->mesh.positions.begin() + 3);
         },
         nullptr, 0, "x.kvtile is damaged: vertex 1, which is not after the one before it in identity"},
        {"a NaN coordinate", 0, [&](TileData *t) { t->mesh.positions[3 * find.first_along_x() + 1] = nan; }, nullptr, 0,
         "whose coordinates are not finite"},
        {"an infinite coordinate", 0, [&](TileData *t) { t->mesh.positions[3 * find.first_along_x()] = -inf; }, nullptr,
         0, "whose coordinates are not finite"},
        {"a vertex off its edge", 0, [&](TileData *t) { t->mesh.positions[3 * find.first_along_x() + 1] += 1e-9; },
         nullptr, 0, "along x), which does not lie strictly inside its grid edge"},
        {"a vertex on its edge's end", 0,
         [&](TileData *t) { find.lower_end(find.first_along_x(), &t->mesh.positions[3 * find.first_along_x()]); },
         nullptr, 0, "which does not lie strictly inside its grid edge"},
        {"a cap vertex off its grid point", 0,
         [&](TileData *t) {
             // The smallest step a double can take towards 0, so the row passes only if cap
             // vertices are compared with their grid points exactly. An x of 0 would not move at
             // all, so the first cap's must be another value.
             double &x = t->mesh.positions[3 * find.first_cap()];
             x = std::nextafter(x, 0.0);
         },
         nullptr, 0, "which is not at its grid point"},
        {"an extra triangle of order 2^64 - 1", 0,
         [&](TileData *t) {
             // Added at the end with the largest order, so the orders still increase, and vertices
             // 0, 1 and 2 exist. Only the order's range is broken.
             t->mesh.triangles.push_back(TileTriangle{most, {0, 1, 2}});
         },
         nullptr, 0, "(order 18446744073709551615) has an order outside the tile's cells and caps"},
        {"a triangle of another tile's cells", 0,
         [&](TileData *t) { t->mesh.triangles[0].order = below.mesh.triangles[0].order; }, nullptr, 0,
         "x.kvtile is damaged: triangle 0 (order " + std::to_string(below.mesh.triangles[0].order) +
             ") has an order outside the tile's cells and caps"},
        {"triangles out of order", 0, [](TileData *t) { std::swap(t->mesh.triangles[0], t->mesh.triangles[1]); },
         nullptr, 0, "is not after the one before it in order"},
        {"a degenerate triangle", 0, [](TileData *t) { t->mesh.triangles[5].v[2] = t->mesh.triangles[5].v[0]; },
         nullptr, 0,
         "x.kvtile is damaged: triangle 5 (order " + std::to_string(mesh.mesh.triangles[5].order) +
             ") names one vertex twice"},
        {"a triangle naming a vertex past the last", 0,
         [](TileData *t) { t->mesh.triangles[3].v[1] = static_cast<int32_t>(t->mesh.ids.size()); }, nullptr, 0,
         "triangle 3 (order " + std::to_string(mesh.mesh.triangles[3].order) +
             ") names a vertex the tile does not hold"},
        {"a triangle naming vertex -1", 0, [](TileData *t) { t->mesh.triangles[3].v[1] = -1; }, nullptr, 0,
         "names a vertex the tile does not hold"},
        {"a triangle reaching across the slab", 0,
         [](TileData *t) { t->mesh.triangles[0].v[0] = static_cast<int32_t>(t->mesh.ids.size() - 1); }, nullptr, 0,
         "joins a vertex that is not on its cell or face square"},
        {"a vertex no triangle uses", 0,
         [&](TileData *t) {
             // Drops every triangle that names vertex 0 and keeps the vertex. This also opens the
             // mesh around it, but the tile is checked alone before it is joined to others, so the
             // unused vertex is what gets reported.
             std::vector<TileTriangle> kept;
             for (const TileTriangle &tri : t->mesh.triangles)
                 if (tri.v[0] != 0 && tri.v[1] != 0 && tri.v[2] != 0) kept.push_back(tri);
             t->mesh.triangles = kept;
         },
         nullptr, 0, "x.kvtile is damaged: vertex 0 (the vertex on the grid edge from"},
        // The mesh they make.
        {"a triangle removed", 0, [](TileData *t) { t->mesh.triangles.erase(t->mesh.triangles.begin() + 40); }, nullptr,
         0,
         "the tiles do not make a closed mesh: in " + path("x.kvtile") +
             ", the edge between the vertex on the grid edge from"},
        {"a triangle flipped", 0,
         [](TileData *t) { std::swap(t->mesh.triangles[40].v[1], t->mesh.triangles[40].v[2]); }, nullptr, 0,
         "the tiles do not make a consistently oriented mesh: in " + path("x.kvtile") + ", the edge between"},
        {"a triangle twice", 0, [](TileData *t) { add_copy_of_triangle(t, 40); }, nullptr, 0,
         "the tiles do not make a manifold mesh: in " + path("x.kvtile") + ", the edge between"},
        {"a shared vertex placed otherwise", 0,
         [&](TileData *t) {
             // One representable step along x keeps the vertex on its edge, so x.kvtile is valid
             // by itself. Only comparing the shared vertex with a1's copy, bit for bit, can show
             // the difference.
             double &x = t->mesh.positions[3 * find.shared_along_x(below)];
             x = std::nextafter(x, HUGE_VAL);
         },
         nullptr, 0, a1 + " and " + path("x.kvtile") + " disagree at the vertex on the grid edge from"},
        // Pictures.
        {"the oversized picture", 1, [](TileData *t) { t->header.size[0] = 1, t->header.size[1] = 2147483647; },
         nullptr, 0, "x.kvtile is damaged: its picture is not from 1x1 to 8192x8192"},
        {"rows of another split", 1, [](TileData *t) { t->header.first--; }, nullptr, 0,
         "x.kvtile is damaged: its rows are not tile K of N of its picture"},
        {"a view past a turn", 1, [](TileData *t) { t->header.view[0] = 400; }, nullptr, 0,
         "x.kvtile is damaged: its view or step is not one korvatel render takes"},
        {"a step of 0", 1, [](TileData *t) { t->header.view[2] = 0; }, nullptr, 0, "its view or step is not one"},
        {"more rays than pixels", 1, [](TileData *t) { t->header.box_rays = 1000000; }, nullptr, 0,
         "x.kvtile is damaged: its counts do not hold together"},
        {"a pixel short", 1, [](TileData *t) { t->rgb.pop_back(); }, nullptr, 0,
         "x.kvtile is damaged: its pixels are not its rows' width times height times 3 bytes"},
    };
    for (const auto &c : cases) {
        // A fresh copy for every row, so changes do not add up. The order is fixed: fields first,
        // then encoding, then bytes, then the seal, which has to come last to match the final
        // contents.
        TileData t = c.is_picture ? picture : mesh;
        c.change(&t);
        std::string bytes = encoded(t);
        // A row's nullptr becomes an empty std::function, which tests false here; calling it would
        // throw.
        if (c.bytes) c.bytes(&bytes);
        if (c.reseal) tile_seal(&bytes);
        // The crafted file, in a2's place among the mesh's tiles.
        const std::string name = "x.kvtile";
        save(path(name), bytes);
        std::string message = c.message;
        // A message that begins with the file's name is given the test's directory in front, as
        // the tool prints the path it was handed. One that begins elsewhere is searched for as it
        // is.
        if (message.rfind(name, 0) == 0) message = path(message);
        if (c.is_picture)
            expect_refused(c.what, {p1, path(name)}, "m.png", message);
        else
            expect_refused(c.what, {a1, path(name), a3}, "m.stl", message);
        std::remove(path(name).c_str());
    }
}

// The dual mesher's tiles keep its own rules: each vertex in the region its
// identity names, each triangle on an edge of the tile among vertices of
// the cells around it.
TEST_F(MergeTest, CraftedDualTilesAreRefusedWithWhatIsWrong) {
    const std::string d1 = dual_tile("d1.kvtile", "1/3"), d2 = dual_tile("d2.kvtile", "2/3"),
                      d3 = dual_tile("d3.kvtile", "3/3");
    // The tetrahedral tile has the same box, resolution and split as d2, so its header still fits
    // the dual set once the method is exchanged, and the mismatch must be found in the vertices.
    const TileData mesh = decoded(d2), below = decoded(d1),
                   tetra = decoded(mesh_tile("t2.kvtile", CUT_BOX, "12", "2/3"));
    ASSERT_GT(mesh.mesh.triangles.size(), 50u);
    // The first vertex whose region is a box (a cell's), and one far from it.
    size_t boxed = 0;
    double lo[3], hi[3];
    const MeshGrid g = grid_make(mesh.header.lo, mesh.header.hi, mesh.header.size[0]);
    // Regions of faces and edges are flat along some axis, so lo < hi on all three picks a cell's.
    // A vertex with a region of no width in x would not do: the case below moves it one width past
    // the upper end, and from 0.2 to 0.4 that is 0.6, but a width of 0 would leave it in place.
    for (; boxed < mesh.mesh.ids.size(); boxed++)
        if (dual_vertex_region(g, mesh.mesh.ids[boxed], lo, hi) && lo[0] < hi[0] && lo[1] < hi[1] && lo[2] < hi[2])
            break;
    // The loop leaves lo and hi at the region of vertex boxed, and the cases read them by
    // reference later. Without a match they would describe some other vertex and boxed would index
    // past the end.
    ASSERT_LT(boxed, mesh.mesh.ids.size());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The tolerances probe the edges of the range. -0 compares equal to 0 and NaN is neither below
    // nor above a limit, so plain comparisons with the limits can miss both.
    const struct {
        const char *what;
        std::function<void(TileData *)> change;
        std::string message;
    } cases[] = {
        {"a tolerance of -0", [](TileData *t) { t->header.method.tolerance = -0.0; },
         "x.kvtile is damaged: its mesher, tolerance or flags are not those of any run"},
        {"a tolerance past 1", [](TileData *t) { t->header.method.tolerance = 1.5; }, "its mesher, tolerance or flags"},
        {"a NaN tolerance", [&](TileData *t) { t->header.method.tolerance = nan; }, "its mesher, tolerance or flags"},
        {"a tetrahedral tile said to be dual",
         [&](TileData *t) {
             // Saved before the whole tile is replaced, then only the method is put back: the
             // result has the tetrahedral mesh and header but claims the dual mesher and its
             // tolerance.
             const TileHeader h = t->header;
             *t = tetra;
             t->header.method = h.method;
         },
         "x.kvtile is damaged: vertex 0 (the vertex of identity"},
        {"a dual tile said to be tetrahedral", [](TileData *t) { t->header.method = TileMethod{}; },
         "which is on no grid edge or grid point of the tile's sample planes"},
        {"a vertex of identity 2^64 - 1", [](TileData *t) { t->mesh.ids.back() = ~uint64_t{0}; },
         "(the vertex of identity 18446744073709551615, outside the grid), whose identity names no cell, face or edge"},
        {"a vertex out of its region", [&](TileData *t) { t->mesh.positions[3 * boxed] = hi[0] + (hi[0] - lo[0]); },
         "), which does not lie in the region its identity names"},
        {"a NaN coordinate", [&](TileData *t) { t->mesh.positions[3 * boxed + 2] = nan; },
         "whose coordinates are not finite"},
        {"a triangle of another tile's edges",
         [&](TileData *t) { t->mesh.triangles[0].order = below.mesh.triangles[0].order; },
         "x.kvtile is damaged: triangle 0 (order " + std::to_string(below.mesh.triangles[0].order) +
             ") has an order outside the tile's cells and caps"},
        {"a triangle of order 2^64 - 1",
         [](TileData *t) {
             t->mesh.triangles.push_back(TileTriangle{~uint64_t{0}, {0, 1, 2}});
         },
         "has an order outside the tile's cells and caps"},
        {"a triangle reaching across the slab",
         [](TileData *t) { t->mesh.triangles[0].v[0] = static_cast<int32_t>(t->mesh.ids.size() - 1); },
         "joins a vertex whose region does not meet the cells around its edge"},
        {"a triangle flipped", [](TileData *t) { std::swap(t->mesh.triangles[20].v[1], t->mesh.triangles[20].v[2]); },
         "the tiles do not make a consistently oriented mesh: in " + path("x.kvtile") +
             ", the edge between the vertex of identity"},
    };
    // Every row changes decoded fields, so encoding alone gives a matching checksum and no byte
    // edit or reseal is needed.
    for (const auto &c : cases) {
        TileData t = mesh;
        c.change(&t);
        save(path("x.kvtile"), encoded(t));
        std::string message = c.message;
        if (message.rfind("x.kvtile", 0) == 0) message = path(message);
        expect_refused(c.what, {d1, path("x.kvtile"), d3}, "m.stl", message);
        std::remove(path("x.kvtile").c_str());
    }
}

// Names and failures carried by tiles reach the terminal escaped, in the
// summary and in the failed points' report of a merge that succeeds.
TEST_F(MergeTest, TextFromTilesIsPrintedEscaped) {
    // The literal is split after \x9b because a hex escape takes every hex digit that follows:
    // joined up, the 2 of 2J would become part of the number.
    const std::string evil =
        "evil\x1b[31m\xc2\x9b"
        "2J\ttab";  // ESC and the C1 control CSI
    // Lets the merge finish with status 0 although both tiles record a failed point. The failure
    // report is then printed by a successful run.
    std::vector<std::string> args = {"merge", "--allow-failures"};
    for (int k = 1; k <= 2; k++) {
        TileData t = decoded(mesh_tile("t" + std::to_string(k) + ".kvtile", BOX, "10", std::to_string(k) + "/2"));
        // Both tiles get the same name and keep their model value, so they still count as tiles of
        // one model.
        t.header.model_name = evil;
        const MeshGrid g = grid_make(t.header.lo, t.header.hi, t.header.size[0]);
        int64_t c[3] = {0, 0, 0};
        // The failed point must lie in the tile's own planes, or the tile is refused. All
        // coordinates are 0 except along the axis of the cut, where the slab's first layer is
        // taken: with axis 1 and first 5, the point is (0, 5, 0).
        c[t.header.axis] = t.header.first;
        t.header.failures = 1;
        t.header.first_failure = grid_index(g, c[0], c[1], c[2]);
        t.header.failure_text = "m.kv:1:2: error: " + evil + "\n  source\x1b[1m line\n  ^\n";
        save(path("t" + std::to_string(k) + ".kvtile"), encoded(t));
        args.push_back(path("t" + std::to_string(k) + ".kvtile"));
    }
    args.insert(args.end(), {"-o", path("m.stl")});
    RunResult r = run_tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 mesh tiles of evil\\x1b[31m\\xc2\\x9b2J\\ttab, grid"), std::string::npos) << r.err;
    // The report keeps tabs and line breaks, as its source excerpt needs them, while the name in
    // the summary line above shows its tab as \t. ESC and both bytes of the C1 control are escaped
    // in either place.
    EXPECT_NE(r.err.find("m.kv:1:2: error: evil\\x1b[31m\\xc2\\x9b2J\ttab\n  source\\x1b[1m line\n  ^\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos) << r.err;
}

// The layout docs/cluster.md gives, read from a tile korvatel writes, its
// checksum by zlib itself.
TEST_F(MergeTest, TileFileIsLaidOutAsDocumented) {
    const std::string bytes = read_all(mesh_tile("t.kvtile", CUT_BOX, "12", "2/3"));
    auto u64 = [&](size_t at) {
        uint64_t v = 0;
        // The cast to unsigned char comes first because a plain char may be signed: a byte of 0xff
        // would widen to all ones and spoil the higher bytes.
        for (size_t i = 0; i < 8; i++) v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return v;
    };
    // Reads eight bytes and keeps the lower four, so eight bytes must exist at the offset even for
    // a short field. The length check below has to precede the first use.
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u64(at) & 0xffffffffu); };
    ASSERT_GT(bytes.size(), 520u);
    EXPECT_EQ(bytes.substr(0, 8), "KORVTILE");
    EXPECT_EQ(u32(8), 5u);
    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes.data());
    // The checksum starts at byte 16, after 8 bytes of signature, 4 of version and the 4 of the
    // checksum itself. The file's length at offset 16 is therefore covered by it.
    EXPECT_EQ(u32(12), static_cast<uint32_t>(crc32(0, data + 16, static_cast<uInt>(bytes.size() - 16))));
    EXPECT_EQ(u64(16), bytes.size());
    EXPECT_EQ(u32(24), 1u);  // a mesh
    EXPECT_EQ(u32(28), 0u);  // the tetrahedral mesher
    EXPECT_EQ(u64(32), 0u);  // no tolerance
    EXPECT_EQ(u32(40), 0u);  // bounds given
    EXPECT_EQ(u32(56), 2u);
    EXPECT_EQ(u32(60), 3u);
    EXPECT_EQ(u32(120), 12u);  // resolution, then cells along x, y, z
    EXPECT_EQ(u32(124), 12u);
    EXPECT_EQ(u32(128), 12u);
    // The z side runs from -1.2 to 0.6, which is 1.8, and 2.4 / 12 makes a cell 0.2: nine cells.
    EXPECT_EQ(u32(132), 9u);
    EXPECT_EQ(u32(136), 1u);  // cut across y
    EXPECT_EQ(u64(368), 0u);  // no point of NaN
    // All bits set is -1 as a signed number, the mark for no such point; 0 would not do, as it is
    // a real grid point.
    EXPECT_EQ(u64(376), ~uint64_t{0});
    const uint64_t name = u32(148), text = u32(240), vertices = u64(184), triangles = u64(192);
    for (size_t at = 296; at < 368; at += 4) EXPECT_EQ(u32(at), 0u) << at;  // a picture's fields
    EXPECT_EQ(u64(408), 0u);  // a test field is not searched for pieces the grid misses
    // Three records of 32 bytes, at 424, 456 and 488, fill the header up to 520. Each begins with
    // a cell number, -1 when the record is empty.
    for (size_t at = 424; at < 520; at += 32) EXPECT_EQ(static_cast<int64_t>(u64(at)), -1) << at;
    EXPECT_EQ(bytes.substr(520, name), "--test-field sphere");
    // ASSERT, since the loops below index by the counts read from the header. A vertex and a
    // triangle take 32 bytes each, and the end mark 8. With the 19 bytes of the name and an empty
    // text, the vertices start at 539, so nothing may rely on alignment.
    ASSERT_EQ(bytes.size(), 520 + name + text + 32 * (vertices + triangles) + 8);
    const size_t first_vertex = 520 + name + text, first_triangle = first_vertex + 32 * vertices;
    // Identities are strictly increasing, so no vertex is stored twice and the identities can be
    // searched by halving.
    for (uint64_t v = 1; v < vertices; v++) EXPECT_GT(u64(first_vertex + 32 * v), u64(first_vertex + 32 * (v - 1)));
    for (uint64_t t = 0; t < triangles; t++) {
        const size_t at = first_triangle + 32 * t;
        // The first triangle has none before it: 32 bytes back from it lies the last vertex.
        if (t > 0) {
            EXPECT_GT(u64(at), u64(at - 32));
        }
        // After the 8 bytes of the order come three vertex numbers of 8 bytes each. They are read
        // as unsigned, so a negative number would be huge and fail this check as well.
        for (size_t k = 0; k < 3; k++) EXPECT_LT(u64(at + 8 + 8 * k), vertices);
    }
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "KVTILEND");
}

// A picture tile records how the picture is taken, at 296 to 368.
TEST_F(MergeTest, PictureTileRecordsItsLookAsDocumented) {
    // Every look option is given, and the two colours are written in the two forms the option
    // takes, to show that both end up as the same kind of number.
    const std::string bytes = read_all(picture_tile("p.kvtile", "8x6", "1/2",
                                                    {"--samples", "2", "--frame", "bounds", "--camera", "1,2,3,0,0.5,0",
                                                     "--background", "1,2,3", "--colour", "#a0b0c0"}));
    ASSERT_GT(bytes.size(), 368u);
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; i++) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return v;
    };
    auto f64 = [&](size_t at) {
        double v;
        // Copied out, as the bytes need not be aligned for a double. The value is read in the
        // host's byte order, which matches the file's on a little-endian machine.
        std::memcpy(&v, bytes.data() + at, 8);
        return v;
    };
    EXPECT_EQ(u32(24), 2u);   // a picture
    EXPECT_EQ(u32(296), 1u);  // the bounds framed
    EXPECT_EQ(u32(300), 2u);  // samples
    // The kind of camera: six numbers give 2, while the single number of --camera 6 is shown as
    // camera 1 in an earlier refusal.
    EXPECT_EQ(u32(304), 2u);  // from an eye at a target
    EXPECT_EQ(u32(308), 0u);
    const double camera[6] = {1, 2, 3, 0, 0.5, 0};
    // Exact comparison is right here, as small whole numbers and 0.5 have exact doubles. The six
    // values take bytes 312 to 359, just before the background.
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(f64(312 + 8 * i), camera[i]) << i;
    // Red is in the highest of the three bytes: 1,2,3 becomes 1 << 16 | 2 << 8 | 3, which is
    // 0x010203.
    EXPECT_EQ(u32(360), 0x010203u);
    EXPECT_EQ(u32(364), 0xa0b0c0u);
}

}  // namespace
