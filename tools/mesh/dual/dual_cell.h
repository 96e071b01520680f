// One cube of the dual mesher: its corners, edges and faces by number, and
// how the surface inside it falls into pieces. Corner c has coordinates
// (c & 1, c >> 1 & 1, c >> 2 & 1). Edge 4 a + u runs along axis a from the
// corner whose other two coordinates, along axes (a + 1) % 3 and
// (a + 2) % 3, are u & 1 and u >> 1. Face 2 a + s is the face across axis
// a at side s.
//
// On each face the surface crosses two or four of its edges; two crossings
// are joined by one segment, four (inside corners on one diagonal,
// outside on the other: an ambiguous face) by two segments that either
// join the inside corners (cutting off the outside ones) or keep them
// apart. The choice is the face's own, so both cubes that share a face
// make the same one. Every crossing edge lies on two faces, so the
// segments close into cycles: each cycle is one piece of surface, a disk
// with its own vertex (a cube with several pieces has a vertex per
// piece, which keeps the mesh manifold where one vertex would pinch it).
#pragma once
#include <cstdint>

constexpr int CUBE_EDGES = 12;
constexpr int CUBE_FACES = 6;
constexpr int MAX_PIECES = 4;

// The two corners of edge e, lower first.
void cube_edge_corners(int e, int *lo, int *hi);
// The edge between two corners that differ in one coordinate.
int cube_edge_between(int corner_a, int corner_b);
// The four corners of face f in order around it, counter-clockwise seen
// from the positive side of its axis, and the four edges between them
// (edge k joins corner k and corner k + 1).
void cube_face_corners(int f, int corners[4]);
void cube_face_edges(int f, int edges[4]);

// The pieces of one cube. inside: bit c set where corner c is inside.
// joined: bit f set where ambiguous face f joins its inside corners.
struct CubePieces {
    int count;                 // pieces, 0 to MAX_PIECES
    int8_t piece[CUBE_EDGES];  // of each crossing edge, -1 where the edge is not crossed
};

// Whether face f of a cube with these inside corners is ambiguous, and
// all its ambiguous faces, a bit each.
int cube_face_ambiguous(int inside, int f);
int cube_ambiguous_faces(int inside);
void cube_pieces(int inside, int joined, CubePieces *out);
