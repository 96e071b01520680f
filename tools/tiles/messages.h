// The tiles room's message texts, as named constants. Messages are
// composed from them with the files, numbers and places they are about: a
// refused tile is "NAME is damaged: " and what is wrong; a constant that
// continues a sentence starts in lower case.
#pragma once

// Reading a file.
inline constexpr char TILE_NOT_A_TILE[] = "is not a korvatel tile file";
inline constexpr char TILE_OF_VERSION[] = "is a tile file of format version";
inline constexpr char TILE_READS_VERSION[] = "; this korvatel reads version";
inline constexpr char TILE_MAKE_AGAIN[] = ": make the tile again with this korvatel";
inline constexpr char TILE_TRUNCATED_HEADER[] = "is truncated: it ends inside its header";
inline constexpr char TILE_TRUNCATED[] = "is truncated: it holds";  // N bytes of the M its header announces
inline constexpr char TILE_DAMAGED[] = "is damaged:";
inline constexpr char TILE_GOES_ON[] = "it goes on after the end its header announces";
inline constexpr char TILE_CHECKSUM[] = "its checksum does not match its contents";
inline constexpr char TILE_LENGTHS[] = "the lengths its header gives do not add up to the file's";
inline constexpr char TILE_END_MARK[] = "it does not end with its end mark";
inline constexpr char TILE_UNKNOWN_MESHER[] = "was made by a mesher this korvatel does not know (number";

// The header's rules.
inline constexpr char RULE_KIND[] = "it is neither a mesh tile nor a picture tile";
inline constexpr char RULE_METHOD[] = "its mesher, tolerance or flags are not those of any run";
inline constexpr char RULE_RESERVED[] = "a field that is always 0 is not";
inline constexpr char RULE_SPLIT[] = "its tile number and split do not make a tile K of N";
inline constexpr char RULE_BOUNDS[] = "its bounds are not finite, ordered lower to upper, with a finite diagonal";
inline constexpr char RULE_COUNTS[] = "its counts do not hold together";
inline constexpr char RULE_FAILURE[] = "its first failure is not a point of its own work";
inline constexpr char RULE_NAN[] = "its first point of no number (NaN) is not a point of its own work";
inline constexpr char RULE_MISSED[] =
    "its pieces the grid cannot see are not a count, a factor and the lowest of its cells a run gives";
inline constexpr char RULE_STATISTICS[] = "its largest change or value of f is not a number a run gives";
inline constexpr char RULE_RESOLUTION[] = "its resolution is not from 2 to";
inline constexpr char RULE_GRID[] = "its grid is not the one its bounds and resolution give";
inline constexpr char RULE_GRID_FLAT[] = "its bounds are flatter than half a cell on one side";
inline constexpr char RULE_GRID_FINE[] = "its cells are too fine for its coordinates";
inline constexpr char RULE_SLAB[] = "its slab is not tile K of N of its grid";
inline constexpr char RULE_PICTURE_SIZE[] = "its picture is not from 1x1 to";
inline constexpr char RULE_ROWS[] = "its rows are not tile K of N of its picture";
inline constexpr char RULE_VIEW[] = "its view or step is not one korvatel render takes";
inline constexpr char RULE_LOOK[] = "its frame, samples, camera or colours are not ones korvatel render takes";
inline constexpr char RULE_TOO_MANY_VERTICES[] = "it holds more vertices than a mesh can (2^31 - 1)";
inline constexpr char RULE_PIXELS[] = "its pixels are not its rows' width times height times 3 bytes";

// Places in the grid, for messages.
inline constexpr char PLACE_VERTEX_ON_EDGE[] = "the vertex on the grid edge from";  // (i, j, k) along d
inline constexpr char PLACE_CAP_VERTEX[] = "the cap vertex at grid point";          // (i, j, k)
inline constexpr char PLACE_NO_VERTEX[] = "the vertex of identity";                 // N, outside the grid
inline constexpr char PLACE_OUTSIDE_GRID[] = "outside the grid";
inline constexpr char PLACE_IN_REGION[] = "in the region";        // (x, y, z) to (x, y, z)
inline constexpr char PLACE_EDGE_BETWEEN[] = "the edge between";  // a vertex and another

// The mesh's rules (of its mesher), after "vertex N, ".
inline constexpr char RULE_VERTEX_ORDER[] = "which is not after the one before it in identity";
inline constexpr char RULE_VERTEX_OUTSIDE[] = "which is on no grid edge or grid point of the tile's sample planes";
inline constexpr char RULE_VERTEX_NOT_FINITE[] = "whose coordinates are not finite";
inline constexpr char RULE_VERTEX_OFF_EDGE[] = "which does not lie strictly inside its grid edge";
inline constexpr char RULE_CAP_VERTEX_OFF_BOX[] = "a grid point that is not on the box";
inline constexpr char RULE_CAP_VERTEX_OFF_POINT[] = "which is not at its grid point";
inline constexpr char RULE_VERTEX_UNUSED[] = "which no triangle uses";
inline constexpr char RULE_VERTEX_UNKNOWN[] = "whose identity names no cell, face or edge of the grid";
inline constexpr char RULE_VERTEX_OFF_REGION[] = "which does not lie in the region its identity names";
// After "triangle N (order M) ".
inline constexpr char RULE_TRIANGLE_ORDER[] = "is not after the one before it in order";
inline constexpr char RULE_TRIANGLE_PLACE[] = "has an order outside the tile's cells and caps";
inline constexpr char RULE_TRIANGLE_VERTEX[] = "names a vertex the tile does not hold";
inline constexpr char RULE_TRIANGLE_REPEATS[] = "names one vertex twice";
inline constexpr char RULE_TRIANGLE_ELSEWHERE[] = "joins a vertex that is not on its cell or face square";
inline constexpr char RULE_TRIANGLE_AWAY[] = "joins a vertex whose region does not meet the cells around its edge";

// A set of tiles.
inline constexpr char SET_EMPTY[] = "no tiles to merge";
inline constexpr char SET_KINDS[] = "are not both mesh tiles or both picture tiles";
inline constexpr char SET_METHODS[] = "are tiles of different meshers or mesher settings";
inline constexpr char SET_BOUNDS_FOUND[] = "differ in how their bounds were found";
inline constexpr char SET_MODELS[] = "are tiles of different models";
inline constexpr char SET_GRIDS[] = "are tiles of different grids";
inline constexpr char SET_PICTURES[] = "are tiles of different pictures";
inline constexpr char SET_BOUNDS[] = "are tiles of different bounds";
inline constexpr char SET_SPLITS[] = "come from different splits:";
inline constexpr char SET_BOTH_TILE[] = "are both tile";
inline constexpr char SET_ONE_MISSING[] = "is missing";    // after "tile K of N"
inline constexpr char SET_SOME_MISSING[] = "are missing";  // after "tiles K, L of N"
inline constexpr char SET_BOUNDS_AUTO[] = "--bounds auto";
inline constexpr char SET_BOUNDS_GIVEN[] = "--bounds given";

// Joining: the tiles disagree, or what they make is not a sound mesh.
inline constexpr char JOIN_DISAGREE[] = "disagree at";
inline constexpr char JOIN_BOTH_HOLD_ORDER[] = "which both hold";
inline constexpr char JOIN_TOO_MANY_VERTICES[] = "the merged mesh would have more vertices than a mesh can (2^31 - 1)";
inline constexpr char JOIN_NOT_CLOSED[] = "the tiles do not make a closed mesh:";
inline constexpr char JOIN_NOT_ORIENTED[] = "the tiles do not make a consistently oriented mesh:";
inline constexpr char JOIN_NOT_MANIFOLD[] = "the tiles do not make a manifold mesh:";
inline constexpr char JOIN_NOT_A_MESH[] = "the tiles do not make a mesh:";
inline constexpr char JOIN_OPEN_EDGE[] = "has a triangle on one side only";
inline constexpr char JOIN_SAME_WAY[] = "has two triangles that run it the same way (one is flipped)";
inline constexpr char JOIN_CROWDED_EDGE[] = "has more than two triangles";
inline constexpr char JOIN_PINCHED[] = "has triangles around it that make more than one fan";
inline constexpr char JOIN_LONE[] = "has no triangle";
inline constexpr char JOIN_REPEATED[] = "is named twice by one triangle";
inline constexpr char JOIN_NUMBER[] = "a triangle names a vertex the mesh does not hold";
