// The fingerprint of a model, which tiles carry so that a merge joins only
// tiles of one model.
#pragma once
#include <cstdint>
#include <string>

#include "host/session.h"
#include "tiles/tile_file.h"

// A fingerprint of everything that makes the model's values: its files,
// the body, the coordinate elements and the parameters, and of how the
// tile is made from them (the mesher, its tolerance, how the bounds were
// found, and for a picture how it is taken); *name describes the model
// for messages.
uint64_t model_fingerprint(const Session &s, const ModelOptions &o, const TileMethod &method, std::string *name,
                           const TilePicture *picture = nullptr);
