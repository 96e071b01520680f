// The options that choose and tune the mesher.
#include "jobs/meshers.h"

#include "host/messages.h"
#include "host/numbers.h"
#include "host/printable.h"

// Turns the table of meshers into help text, and the options as written into a mesher and its
// settings, from which mesher_method makes the record of how a tile is made. The table's rows
// decide both the names accepted and the largest tolerance.
std::string mesher_help() {
    std::string text = "the mesher:";
    for (size_t i = 0; i < MESHER_COUNT; i++) {
        const TileMesherRow &m = TILE_MESHERS[i];
        text += std::string(" ") + m.name + " (" + m.about + (m.mesher == DEFAULT_MESHER ? "; the default)" : ")") +
                (i + 1 == MESHER_COUNT ? "" : ",");
    }
    return text;
}

int mesher_parse(const std::string &name, const std::string &tolerance, TileMesher *mesher, DualSettings *settings,
                 Error *error) {
    *mesher = DEFAULT_MESHER;
    if (!name.empty()) {
        int found = 0;
        std::string names;
        for (const TileMesherRow &m : TILE_MESHERS) {
            names += std::string(names.empty() ? "" : " or ") + m.name;
            if (name == m.name) {
                *mesher = m.mesher;
                found = 1;
            }
        }
        if (!found)
            return error_set(error, ERROR_USAGE,
                             std::string(MSG_MESHER_NAME) + " " + names + ", not " + printable_quoted(name));
    }
    settings->tolerance = DUAL_DEFAULT_TOLERANCE;
    settings->levels = DUAL_DEFAULT_LEVELS;
    if (!tolerance.empty()) {
        // The limit belongs to the mesher chosen above, so the name has to be read first; where it
        // is 0, even a written tolerance of 0 is refused.
        const double largest = tile_mesher(*mesher)->max_tolerance;
        if (largest == 0.0) return error_set(error, ERROR_USAGE, MSG_TOLERANCE_TETRA);
        double t = 0.0;
        std::string why;
        // The range is tested negated so that a NaN, which fails both comparisons, would be
        // refused too.
        if (!parse_real(tolerance, &t, &why) || !(t >= 0.0 && t <= largest))
            return error_set(error, ERROR_USAGE,
                             std::string(MSG_TOLERANCE_RANGE) + " " + shortest(largest) + ", not " +
                                 printable_quoted(tolerance));
        settings->tolerance = t + 0.0;  // -0 is 0, as the tile holds it
    }
    return 1;
}

TileMethod mesher_method(TileMesher mesher, const DualSettings &settings) {
    TileMethod method;
    method.mesher = mesher;
    // Without a tolerance of its own a mesher records 0, not the dual default mesher_parse leaves
    // in settings.
    method.tolerance = tile_mesher(mesher)->max_tolerance > 0.0 ? settings.tolerance : 0.0;
    return method;
}
