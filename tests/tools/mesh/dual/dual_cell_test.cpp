// The pieces of surface in a cube: how many, which edges each holds, and
// what an ambiguous face's choice does to them.
#include <gtest/gtest.h>

#include "mesh/dual/dual_cell.h"

namespace {

TEST(CubePieces, CountsForCornerPatterns) {
    const struct {
        const char *name;
        int inside;
        int pieces_apart, pieces_joined;  // ambiguous faces keeping the inside corners apart, or joining them
    } cases[] = {
        {"one corner", 0x01, 1, 1},
        {"half the cube", 0x0F, 1, 1},
        {"opposite corners", 0x81, 2, 2},
        {"two corners diagonal on a face", 0x09, 2, 1},
        // The complement: six inside, the two outside corners diagonal on a face.
        {"six corners, the face's other diagonal outside", 0xF9, 1, 2},
        {"four corners, none beside another", 0x69, 4, 4},
        {"all but one corner", 0xFE, 1, 1},
    };
    for (const auto &c : cases) {
        CubePieces apart, joined;
        cube_pieces(c.inside, 0, &apart);
        cube_pieces(c.inside, 0x3F, &joined);
        EXPECT_EQ(apart.count, c.pieces_apart) << c.name;
        EXPECT_EQ(joined.count, c.pieces_joined) << c.name;
        // Every crossed edge is in a piece, every other edge in none.
        for (int e = 0; e < CUBE_EDGES; e++) {
            int lo, hi;
            cube_edge_corners(e, &lo, &hi);
            const int crossed = (c.inside >> lo & 1) != (c.inside >> hi & 1);
            EXPECT_EQ(apart.piece[e] >= 0, crossed) << c.name << " edge " << e;
        }
    }
}

TEST(CubePieces, FacesShareTheirCornersAndEdges) {
    // A face's corners run around it counter-clockwise seen from the
    // positive side of its axis, and its edges join them in that order.
    for (int f = 0; f < CUBE_FACES; f++) {
        int corners[4], edges[4];
        cube_face_corners(f, corners);
        cube_face_edges(f, edges);
        const int a = f / 2, b = (a + 1) % 3, c = (a + 2) % 3;
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(corners[k] >> a & 1, f % 2) << f;
            int lo, hi;
            cube_edge_corners(edges[k], &lo, &hi);
            const int next = corners[(k + 1) % 4];
            EXPECT_TRUE((lo == corners[k] && hi == next) || (hi == corners[k] && lo == next)) << f << " " << k;
        }
        // (b, c) turns from corner 0 to 1 to 2 counter-clockwise.
        const int db1 = (corners[1] >> b & 1) - (corners[0] >> b & 1),
                  dc1 = (corners[1] >> c & 1) - (corners[0] >> c & 1);
        const int db2 = (corners[2] >> b & 1) - (corners[1] >> b & 1),
                  dc2 = (corners[2] >> c & 1) - (corners[1] >> c & 1);
        EXPECT_GT(db1 * dc2 - dc1 * db2, 0) << f;
    }
}

}  // namespace
