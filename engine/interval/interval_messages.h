// The fixed texts of the interval evaluator and the analysis of state left
// behind between points: why a model's intervals prove nothing, and why no
// box was found around a solid. Code refers to them by name only.
#pragma once

// "<primitive> at line L, column C" followed by one of these.
inline constexpr char MSG_LASTING_FORMAT[] = "%s at line %d, column %d %s";
inline constexpr char MSG_WRITES_PARAMETERS[] = "writes into a, whose values are kept from one point to the next";
inline constexpr char MSG_WRITES_EXTRA_COORDINATES[] =
    "writes into elements of x that are not the point's coordinates, whose values are kept from one point to the "
    "next";
inline constexpr char MSG_KEEPS_OWN_STATE[] = "keeps data of its own from one call to the next";
inline constexpr char MSG_UNREADABLE_CODE[] = "The compiled code of the model could not be analysed";

// Why interval_find_bounds found no box.
inline constexpr char MSG_BOUNDS_STATEFUL[] =
    "The model leaves state behind between points, so its intervals prove nothing";
inline constexpr char MSG_BOUNDS_NO_PROOF[] = "The model's intervals prove nothing about where it is positive";
inline constexpr char MSG_BOUNDS_REACHES_CUBE[] = "The solid may reach the faces of the search cube";
inline constexpr char MSG_BOUNDS_EMPTY[] = "No point of the search cube may be inside the solid";
inline constexpr char MSG_BOUNDS_NO_MEMORY[] = "Memory ran out while searching for the bounds";
