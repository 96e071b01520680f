// Corners, edges and faces of a cube, and its pieces of surface: the
// segments of each face joined into cycles. The numbering is worked out
// once into tables: every surface cell of a mesh asks for it.
#include "mesh/dual/dual_cell.h"

namespace {

// Bit 0 is the place along x, bit 1 along y, bit 2 along z, each 0 or 1: (1, 0, 1) is corner 5.
int corner_of(const int c[3]) { return c[0] | c[1] << 1 | c[2] << 2; }

int inside_at(int inside, int corner) { return inside >> corner & 1; }

// Follows parents to the set's root, which is its own parent, halving the path on the way.
int find(int8_t *parent, int e) {
    while (parent[e] != e) e = parent[e] = parent[parent[e]];
    return e;
}

// The lower root wins, so a set's root is its lowest edge number.
void join(int8_t *parent, int a, int b) {
    a = find(parent, a);
    b = find(parent, b);
    if (a < b) parent[b] = static_cast<int8_t>(a);
    if (b < a) parent[a] = static_cast<int8_t>(b);
}

// Edges 4a to 4a + 3 run along axis a, and the two bits of u place them along the next two axes in
// cyclic order. Edge 6 has a = 1 and u = 2, so it joins corners 1 and 3.
void compute_edge_corners(int e, int *lo, int *hi) {
    const int a = e / 4, u = e % 4;
    int c[3];
    c[a] = 0;
    c[(a + 1) % 3] = u & 1;
    c[(a + 2) % 3] = u >> 1;
    *lo = corner_of(c);
    *hi = *lo | 1 << a;
}

// The inverse of compute_edge_corners, for corners in either order: 3 and 1 differ in bit 1, so a
// = 1, u = 2 and the edge is 6. The corners must differ in exactly one bit; any other difference
// is taken as axis 2.
int compute_edge_between(int corner_a, int corner_b) {
    const int lo = corner_a < corner_b ? corner_a : corner_b;
    const int diff = corner_a ^ corner_b;
    const int a = diff == 1 ? 0 : diff == 2 ? 1 : 2;
    const int u = (lo >> (a + 1) % 3 & 1) | (lo >> (a + 2) % 3 & 1) << 1;
    return 4 * a + u;
}

// The corners go around the face, so each shares an edge with the next and the last with the
// first; compute_pieces relies on this. Face 1 gives 1, 3, 7, 5.
void compute_face_corners(int f, int corners[4]) {
    const int a = f / 2, b = (a + 1) % 3, c = (a + 2) % 3;
    const int around[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; k++) {
        int p[3];
        p[a] = f % 2;
        p[b] = around[k][0];
        p[c] = around[k][1];
        corners[k] = corner_of(p);
    }
}

struct CubeTables {
    int edge_corners[CUBE_EDGES][2];
    int face_corners[CUBE_FACES][4];
    int face_edges[CUBE_FACES][4];
    CubePieces plain[256];   // the pieces where no face is ambiguous (or all keep their inside corners apart)
    uint8_t ambiguous[256];  // the ambiguous faces, a bit each
};

// True when diagonal corners agree and neighbours differ, which is when all four edges of the face
// are crossed.
int compute_face_ambiguous(const CubeTables &t, int inside, int f) {
    const int *corners = t.face_corners[f];
    const int s0 = inside_at(inside, corners[0]), s1 = inside_at(inside, corners[1]);
    return s0 == inside_at(inside, corners[2]) && s1 == inside_at(inside, corners[3]) && s0 != s1;
}

// Each crossed edge starts as a set of its own, and the segments on the faces merge them until
// each set is one piece. It works from the compute functions because tables() calls it while its
// table is still being built.
void compute_pieces(int inside, int joined, CubePieces *out) {
    int8_t parent[CUBE_EDGES];
    int crossed[CUBE_EDGES];
    for (int e = 0; e < CUBE_EDGES; e++) {
        parent[e] = static_cast<int8_t>(e);
        int lo, hi;
        compute_edge_corners(e, &lo, &hi);
        crossed[e] = inside_at(inside, lo) != inside_at(inside, hi);
    }
    for (int f = 0; f < CUBE_FACES; f++) {
        int corners[4], edges[4], cuts[4], n = 0;
        compute_face_corners(f, corners);
        for (int k = 0; k < 4; k++) edges[k] = compute_edge_between(corners[k], corners[(k + 1) % 4]);
        for (int k = 0; k < 4; k++)
            if (crossed[edges[k]]) cuts[n++] = edges[k];
        // Going around a face changes side an even number of times, so n is 0, 2 or 4, and two
        // cuts can be joined in only one way.
        if (n == 2) join(parent, cuts[0], cuts[1]);
        if (n != 4) continue;
        // Each segment cuts off one corner: the outside ones where the face
        // joins its inside corners, else the inside ones.
        const int cut_inside = !(joined >> f & 1);
        // Edges k - 1 and k meet at corner k. On face 1 with corners 1 and 7 inside, a clear bit
        // joins edges 3 with 0 and 1 with 2, leaving two pieces in the cube; a set bit joins 0
        // with 1 and 2 with 3, making them one.
        for (int k = 0; k < 4; k++)
            if (inside_at(inside, corners[k]) == cut_inside) join(parent, edges[(k + 3) % 4], edges[k]);
    }
    int label[CUBE_EDGES];
    out->count = 0;
    for (int e = 0; e < CUBE_EDGES; e++) label[e] = -1;
    // Pieces are numbered by their lowest crossed edge, and uncrossed edges keep -1. A cube wholly
    // on one side has count 0.
    for (int e = 0; e < CUBE_EDGES; e++) {
        out->piece[e] = -1;
        if (!crossed[e]) continue;
        const int root = find(parent, e);
        if (label[root] < 0) label[root] = out->count++;
        out->piece[e] = static_cast<int8_t>(label[root]);
    }
}

// Built on the first call, which the language makes safe across threads, and only read afterwards.
// The face corners must be filled before the ambiguity test reads them.
const CubeTables &tables() {
    static const CubeTables t = [] {
        CubeTables made{};
        for (int e = 0; e < CUBE_EDGES; e++)
            compute_edge_corners(e, &made.edge_corners[e][0], &made.edge_corners[e][1]);
        for (int f = 0; f < CUBE_FACES; f++) {
            compute_face_corners(f, made.face_corners[f]);
            for (int k = 0; k < 4; k++)
                made.face_edges[f][k] = compute_edge_between(made.face_corners[f][k],
                                                             made.face_corners[f][(k + 1) % 4]);
        }
        for (int inside = 0; inside < 256; inside++) {
            compute_pieces(inside, 0, &made.plain[inside]);
            made.ambiguous[inside] = 0;
            for (int f = 0; f < CUBE_FACES; f++)
                made.ambiguous[inside] |= static_cast<uint8_t>(compute_face_ambiguous(made, inside, f) << f);
        }
        return made;
    }();
    return t;
}

}  // namespace

void cube_edge_corners(int e, int *lo, int *hi) {
    *lo = tables().edge_corners[e][0];
    *hi = tables().edge_corners[e][1];
}

int cube_edge_between(int corner_a, int corner_b) { return compute_edge_between(corner_a, corner_b); }

void cube_face_corners(int f, int corners[4]) {
    for (int k = 0; k < 4; k++) corners[k] = tables().face_corners[f][k];
}

void cube_face_edges(int f, int edges[4]) {
    for (int k = 0; k < 4; k++) edges[k] = tables().face_edges[f][k];
}

// Only the case with no joined face is tabulated; others are worked out on each call. A bit of
// joined on a face that is not ambiguous changes nothing.
void cube_pieces(int inside, int joined, CubePieces *out) {
    if (joined == 0) {
        *out = tables().plain[inside & 255];
        return;
    }
    compute_pieces(inside, joined, out);
}

int cube_face_ambiguous(int inside, int f) { return tables().ambiguous[inside & 255] >> f & 1; }

// Bit f stands for face f, the same order as joined in cube_pieces.
int cube_ambiguous_faces(int inside) { return tables().ambiguous[inside & 255]; }
