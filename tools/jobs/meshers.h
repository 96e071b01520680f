// The --mesher and --tolerance options of korvatel mesh, which choose one
// of the meshers of the tiles room's table (tiles/meshers.h: names, help
// and tolerances) and tune it.
#pragma once
#include <string>

#include "host/status.h"
#include "mesh/dual/dual.h"
#include "tiles/tile_file.h"

// The mesher korvatel mesh uses without --mesher.
constexpr TileMesher DEFAULT_MESHER = MESHER_DUAL;

// The help line of --mesher: the names and what each makes.
std::string mesher_help();

// Reads --mesher (empty: the default) and --tolerance (empty: the dual
// mesher's default) into *mesher and *settings. 1, or 0 with *error set
// (a usage error).
int mesher_parse(const std::string &name, const std::string &tolerance, TileMesher *mesher, DualSettings *settings,
                 Error *error);

// How a tile of the mesher is made, for its header and the model's
// fingerprint.
TileMethod mesher_method(TileMesher mesher, const DualSettings &settings);
