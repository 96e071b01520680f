// The tool's own message texts (those of the plug-in and the front end
// are in plugin/messages.h and engine/code/messages.h), as named constants.
// Messages are composed from them with the names, numbers and files they
// are about; a constant that continues a sentence starts in lower case.
// Those with % are printf forms, filled by message_format (host/status.h).
#pragma once

// Numbers in options and input.
inline constexpr char MSG_EMPTY_NUMBER[] = "an empty field where a number belongs";
inline constexpr char MSG_NOT_A_NUMBER[] = "is not a number";
inline constexpr char MSG_NOT_FINITE[] = "is not a finite number";

// Notes on compile errors, after the name they are about.
inline constexpr char NOTE_NO_VALUE[] = "is not a scalar assigned before this use in its body";
inline constexpr char NOTE_BODY_BELOW[] =
    "is a body defined below this one: a body can call only the bodies above it and those of the library";
inline constexpr char NOTE_BODY_CALLS_ITSELF[] = "is the body being defined: a body cannot call itself";
inline constexpr char NOTE_UNKNOWN_CALL[] = "is neither a built-in nor a body this body can call";
inline constexpr char NOTE_DEFINES_IT[] = "defines it: pass";
inline constexpr char NOTE_LIBRARY_BODIES[] = "the bodies of a library file are called with --library FILE";
inline constexpr char NOTE_NOT_COMPILED_LIBRARY[] = "was not compiled: its library has errors";
// After the name: "s[1] = 2;" with no array s declared; the name again.
inline constexpr char NOTE_NOT_AN_ARRAY[] =
    "is not a declared array: 'array %s[N];' at the start of the body "
    "declares one";
// A body that runs into the next one: its name, (its name,) the next body's.
inline constexpr char NOTE_BODY_NOT_FINISHED[] =
    "body '%s' ends with its final assignment '%s = ...;' and '}', which are missing before the body '%s'";
inline constexpr char NOTE_BODY_NOT_CLOSED[] = "body '%s' ends with '}', which is missing before the body '%s'";

// Notes on run-time errors, after the variable they are about.
inline constexpr char NOTE_NOT_INITIALIZED[] =
    "has no value when this line runs (it is assigned only on some paths to it)";
inline constexpr char NOTE_ELEMENT_UNASSIGNED[] = "is read at an element that has not been assigned";
inline constexpr char NOTE_ITEMS_UNASSIGNED[] = "has elements that have not been assigned";
inline constexpr char NOTE_INDEX_OUT_OF_RANGE[] = "is indexed outside its elements (they count from 1)";

// The body to draw.
inline constexpr char MSG_NO_BODY_GIVEN[] = "no body given after";  // the model file follows
inline constexpr char MSG_ITS_BODIES[] = "defines the bodies ";
inline constexpr char MSG_ITS_BODY[] = "defines the body ";
inline constexpr char MSG_NO_BODIES[] = "defines no bodies";
inline constexpr char MSG_LIBRARY_BODY_SELECTED[] =
    "is a body of the library: only a body of the model file can be drawn";

// A failed point explained.
inline constexpr char MSG_PLUGIN_SAYS_NO_MORE[] = "the plug-in given with --plugin does not say why";
inline constexpr char MSG_FAILS_ONLY_IN_SEQUENCE[] =
    "evaluated again alone, the point does not fail: the model carries state from point to point";
// How the points were evaluated, in a run's summary (field_path_text).
inline constexpr char MSG_PATH_PLUGIN[] = "one point a call through the plug-in";
inline constexpr char MSG_PATH_TEST[] = "one point a call";
inline constexpr char MSG_PATH_CORE_ONE[] = "one point a call through the core";
inline constexpr char MSG_PATH_CORE_MANY[] = " points a call through the core";
inline constexpr char MSG_MESH_PATH_SAMPLES[] = "grid samples evaluated";
inline constexpr char MSG_MESH_PATH_CROSSINGS[] = "crossings one point a call";

// The box of --bounds.
inline constexpr char MSG_BOUNDS_FORM[] = "--bounds takes six numbers X0,Y0,Z0,X1,Y1,Z1";
inline constexpr char MSG_BOUNDS_ORDER[] = "--bounds: each lower bound must be below its upper bound";
inline constexpr char MSG_BOUNDS_EXTENT_INFINITE[] =
    "extent (upper bound minus lower bound) is larger than the largest number";
inline constexpr char MSG_BOUNDS_DIAGONAL_INFINITE[] =
    "--bounds: the box is too large to compute its diagonal (the square of a side passes the largest number); "
    "give sides below 1e150";
inline constexpr char MSG_BOUNDS_FLAT[] = "side is less than half a cell";
inline constexpr char MSG_BOUNDS_AUTO_SIZE[] =
    "--bounds auto:S takes the half side S of the cube searched, a positive number";
inline constexpr char MSG_BOUNDS_AUTO_GIVE[] = "give the box with --bounds X0,Y0,Z0,X1,Y1,Z1";

// Why a run evaluates every point: the model's intervals are off.
inline constexpr char MSG_INTERVALS_TEST_FIELD[] = "a compiled-in test field has no intervals";
inline constexpr char MSG_INTERVALS_PLUGIN[] =
    "--plugin evaluates another build than the tool's own core, whose intervals need not hold for it";
inline constexpr char MSG_INTERVALS_NO_MEMORY[] = "there is not enough memory for the model's intervals";
inline constexpr char MSG_INTERVALS_TOO_LARGE[] =
    "the model's intervals would take %s, more than the memory left for them";  // a state's bytes
inline constexpr char MSG_CORE_CANNOT_LOAD[] = "the model could not be loaded by the tool's own core";
inline constexpr char MSG_NO_PRUNE[] = "--no-prune asks for every point";
inline constexpr char MSG_BOUNDS_IMPRECISE[] =
    "too short for where it lies: its cells would be finer than its coordinates can place vertices apart";
inline constexpr char MSG_BOUNDS_IMPRECISE_FILE[] =
    "too short for where it lies: its cells would be finer than the file's %s can place vertices apart";
// What a file's coordinates are, by GridPrecision (the doubles never
// refuse a grid the check in double precision passes).
inline constexpr const char *MSG_FILE_COORDINATES[] = {"coordinates", "single-precision coordinates",
                                                       "coordinates of six decimals"};
inline constexpr char MSG_WRITES_DOUBLES[] = "writes them in double precision";

// Memory: the budget and what a run needs.
inline constexpr char MSG_MEMORY_FORM[] = "--memory takes a size, as 8G, 512M or 1.5G";
inline constexpr char MSG_MEMORY_FROM_OPTION[] = "--memory";
inline constexpr char MSG_MEMORY_FROM_AVAILABLE[] = "the memory available now";
inline constexpr char MSG_MEMORY_FROM_CGROUP[] = "the room left under the cgroup's memory limit";
inline constexpr char MSG_MEMORY_PROCESS[] =
    "this run needs about %s in one process, more than the %s that ulimit -v lets a process map";
inline constexpr char MSG_MEMORY_TOTAL[] = "this run needs about %s, more than the %s of %s";  // need, budget, source
inline constexpr char MSG_MEMORY_WAYS[] = "to need less:";
inline constexpr char MSG_MEMORY_INTERVALS_EACH[] = "the model's intervals take";
inline constexpr char MSG_MEMORY_HOLDS_NO_MORE[] = "the memory holds no more";
inline constexpr char MSG_MEMORY_BLOCKS[] = "the blocks' states";
inline constexpr char MSG_MEMORY_INTERVALS[] = "the model's intervals";
inline constexpr char MSG_SEARCH_MEMORY[] =
    "the model's intervals, kept for the search beside the samples, would pass the memory";
inline constexpr char MSG_MEMORY_SAMPLES[] = "the grid's samples";
inline constexpr char MSG_MEMORY_PICTURE[] = "the picture";
inline constexpr char MSG_MEMORY_TILES[] = "the tiles and the mesh they make";
inline constexpr char MSG_MEMORY_MERGE_WAYS[] =
    "the tiles hold the whole mesh: a coarser --resolution where they are made needs less, or --memory SIZE "
    "where more is free";
inline constexpr char MSG_MEMORY_CROSSINGS[] = "the crossings";
inline constexpr char MSG_MEMORY_MESHER[] = "mesher";
inline constexpr char MSG_MEMORY_FEWER_WORKERS[] =
    "%d workers of the %d of --jobs fit in the memory, the model's state taking %s in each; the output is the "
    "same";

// Options.
inline constexpr char MSG_JOBS_AT_LEAST_ONE[] = "--jobs must be at least 1";
inline constexpr char MSG_JOBS_WHOLE[] = "--jobs takes a whole number of workers";
inline constexpr char MSG_JOBS_PER_PROCESSOR[] = "workers per processor";
inline constexpr char MSG_TOO_MANY_PARAMETERS[] = "too many --param values";
inline constexpr char MSG_UNKNOWN_COMMAND[] = "unknown command";
inline constexpr char MSG_THE_COMMANDS[] = "The commands are ";
inline constexpr char MSG_UNKNOWN_OPTION[] = "unknown option";
inline constexpr char MSG_GENERATE_KINDS[] = "--generate takes bash, zsh or man";

// The mesher of korvatel mesh.
inline constexpr char MSG_MESHER_NAME[] = "--mesher takes";
inline constexpr char MSG_TOLERANCE_RANGE[] = "--tolerance takes a number of cells from 0 to";
inline constexpr char MSG_TOLERANCE_TETRA[] = "--tolerance is the dual mesher's: give it with --mesher dual";
inline constexpr char MSG_ACCURACY_RANGE[] = "--accuracy takes a distance in model units above 0";
inline constexpr char MSG_ACCURACY_TETRA[] = "--accuracy is the dual mesher's: give it with --mesher dual";
inline constexpr char MSG_ACCURACY_FINE[] = "needs a resolution above the largest";

// The end of a run: failed points, warnings and hints.
inline constexpr char MSG_TAKEN_AS_OUTSIDE[] = "where its value -1e+100 counts as outside the solid";
inline constexpr char MSG_ACCEPTED[] = "accepted with --allow-failures";
inline constexpr char MSG_FIRST_BY_GRID_INDEX[] = "by grid index";
inline constexpr char MSG_FIRST_PLACING_VERTEX[] = "placing a vertex (at no grid point)";
inline constexpr char MSG_NAN_AS_OUTSIDE[] = "where it counts as outside the solid";
inline constexpr char MSG_FIRST_IN_ROW_ORDER[] = "in row order";
inline constexpr char MSG_OUTPUT_WRITTEN_ANYWAY[] =
    "the output is written with those points outside; --allow-failures accepts them (exit status 0)";
inline constexpr char MSG_COUNTS_OVERFLOW[] =
    "the tiles' counts add up past the largest number: they are not of one run";
inline constexpr char MSG_NO_SURFACE_MESH[] = "no surface in the box: f is positive at none of its grid points";
inline constexpr char MSG_NO_SURFACE_PICTURE[] =
    "no surface in the box: none of the rays that cross it meets the solid";
inline constexpr char MSG_BOUNDS_MISS[] = "do the bounds miss the solid?";
inline constexpr char MSG_FILLS_BOX_MESH[] =
    "the solid fills the whole box: f is positive at every grid point, and the mesh is the box itself";
inline constexpr char MSG_FILLS_BOX_PICTURE[] = "the solid fills the box: every ray meets it where it enters the box";
inline constexpr char MSG_BOUNDS_INSIDE[] = "do the bounds lie inside the solid?";
inline constexpr char MSG_LESS_THAN_A_CELL[] = "less than f changes across one cell";
inline constexpr char MSG_THIN_BETWEEN_POINTS[] =
    "a solid thinner than a cell may lie between the grid points; a finer --resolution";
inline constexpr char MSG_PIECES_THIN[] = "parts of the solid may be thinner than a cell; a finer --resolution";
inline constexpr char MSG_THIN_SOLID[] = "it may fall between the grid points or into pieces; a finer --resolution";
inline constexpr char MSG_NEAR_MISSES[] =
    "passed a top of f below 0 by less than f changes over one step: a solid thinner than the step may lie "
    "between steps there; a smaller --step";
inline constexpr char MSG_SPECKLE[] =
    "meet the solid where both their neighbours in the row miss it, or the reverse: a solid thinner than the "
    "step is met and missed from pixel to pixel; a smaller --step";
// Pieces the grid cannot see (jobs/search.h): how many cells hold one,
// the first points, then what samples them.
inline constexpr char MSG_MISSED_MESH[] = "the grid misses pieces of the solid thinner than its cells in";
inline constexpr char MSG_MISSED_PICTURE[] = "the steps miss pieces of the solid thinner than a step in";
inline constexpr char MSG_MISSED_RESOLUTION[] = "samples them";
inline constexpr char MSG_MISSED_BEYOND[] =
    "some are thinner than even the finest --resolution 4096 samples: --bounds around them samples them finer";

// Files, processes and signals.
inline constexpr char MSG_CANNOT_READ[] = "cannot read %s: %s";          // path, the system's reason
inline constexpr char MSG_CANNOT_WRITE[] = "cannot write %s: %s";        // path, the system's reason
inline constexpr char MSG_CANNOT_CREATE[] = "cannot create %s: %s";      // path, the system's reason
inline constexpr char MSG_CANNOT_LINK[] = "cannot link %s into %s: %s";  // name, directory, reason
inline constexpr char MSG_CANNOT_MAKE_WORKSPACE[] = "cannot create a working directory in %s: %s";  // base, reason
inline constexpr char MSG_OUTPUT_IS_INPUT[] =
    "-o %s is the same file as the input %s: writing it would destroy it; choose another output";
inline constexpr char MSG_OUTPUT_TERMINAL[] =
    "-o %s writes to a terminal, and %s is binary; write it to a file or a pipe";  // path, what
inline constexpr char MSG_OUTPUT_CHANGED[] = "cannot write %s: it changed while it was being opened";
inline constexpr char MSG_STANDARD_OUTPUT[] = "standard output";  // the name of -o - in messages
inline constexpr char MSG_IS_A_DIRECTORY[] = "it is a directory";
inline constexpr char MSG_NOT_A_FILE[] = "it is not a regular file";
inline constexpr char MSG_IS_A_FIFO[] = "it is a named pipe, not a regular file";
inline constexpr char MSG_IS_A_CHARACTER_DEVICE[] = "it is a character device, not a regular file";
inline constexpr char MSG_IS_A_BLOCK_DEVICE[] = "it is a block device, not a regular file";
inline constexpr char MSG_IS_A_SOCKET[] = "it is a socket, not a regular file";
inline constexpr char MSG_FILE_TOO_LARGE[] =
    "it is %lld bytes, more than the %lld MiB korvatel reads of a model file";  // size, the limit
inline constexpr char MSG_FILE_SHRANK[] = "it ended before the length it had when it was opened";
inline constexpr char MSG_REMOVED_TEMPORARY[] =
    "removed %s, the unfinished output of a run that ended without removing it";
inline constexpr char MSG_REMOVED_WORKSPACE[] =
    "removed %s, the working directory of a run that ended without removing it";
inline constexpr char MSG_CANNOT_SHARE_MEMORY[] = "cannot map %zu bytes of memory shared with the workers: %s";
inline constexpr char MSG_NO_MEMORY_GRID[] = "not enough memory for the grid";
inline constexpr char MSG_NO_MEMORY_VERTICES[] = "not enough memory for the vertices";
inline constexpr char MSG_NO_MEMORY_PICTURE[] = "not enough memory for the picture";
inline constexpr char MSG_CANNOT_START_WORKER[] = "cannot start a worker: %s";
inline constexpr char MSG_WORKER_CANNOT_ENTER[] = "a worker could not enter its working directory %s: %s";
inline constexpr char MSG_WORKER_INITIALIZE_FAILED[] = "initialize failed in a worker: %s";
inline constexpr char MSG_WORKER_EXITED[] =
    "a worker ended with status %d while evaluating the model (a model can end the process, see any message "
    "above)";
inline constexpr char MSG_WORKER_SIGNALLED[] = "a worker was stopped by signal %d (%s) while evaluating the model";
inline constexpr char MSG_WORKER_LOST[] = "lost a worker";
inline constexpr char MSG_WORKER_NO_MEMORY[] = "a worker ran out of memory";
inline constexpr char MSG_OUT_OF_MEMORY[] = "ran out of memory (the system gave no more); what it had made is removed";
inline constexpr char MSG_CHUNKS_UNDONE[] = "the workers left chunks undone";

// Named parameters: the annotations of a model file (warnings, with the
// annotation's place) and the values of --param, --params and --set.
inline constexpr char PARAM_MALFORMED[] =
    "not a parameter annotation: expected %s here (the form is param a[I] NAME = DEFAULT, LO .. HI step S: "
    "DESCRIPTION, all after NAME optional)";  // what was expected
inline constexpr char PARAM_BAD_NAME[] =
    "'%s' cannot name a parameter: a name is a letter followed by letters, digits and _, and no reserved word";
inline constexpr char PARAM_INDEX_OUTSIDE[] = "names a[%d], but body %s has a[%d]";  // index, body, size
inline constexpr char PARAM_NAME_TWICE[] = "'%s' names two parameters of body %s (first on line %d)";
inline constexpr char PARAM_INDEX_TWICE[] = "a[%d] of body %s is annotated twice (first on line %d)";
inline constexpr char PARAM_DEFAULT_OUTSIDE[] = "the default %s of '%s' lies outside its range %s .. %s";
inline constexpr char PARAM_RANGE_EMPTY[] = "the range %s .. %s of '%s' is empty: its low end is above its high end";
inline constexpr char PARAM_STEP_NOT_POSITIVE[] = "the step %s of '%s' is not positive";
inline constexpr char PARAM_NO_BODY_BELOW[] =
    "stands below the last body: an annotation names a parameter of the body whose header follows it";
inline constexpr char PARAM_INSIDE_BODY[] =
    "stands inside body %s: an annotation stands above the header of the body it names a parameter of";
inline constexpr char PARAM_UNKNOWN_NAME[] = "--param %s: body %s has no parameter named '%s'";  // item, body, name
inline constexpr char PARAM_NONE_NAMED[] = " (it names none: annotate them with -- param a[I] NAME)";
inline constexpr char PARAM_ITS_NAMES[] = " (its parameters are %s)";
inline constexpr char PARAM_GIVEN_TWICE[] = "a[%d]%s is given twice (%s)";  // index, " (name)", where
inline constexpr char PARAM_NAMED_NEEDS_BODY[] =
    "--param %s names a parameter, and the body's annotations cannot be read (see the errors above)";
inline constexpr char PARAM_SET_WITHOUT_FILE[] = "--set names a set of the parameter file given with --params FILE";
inline constexpr char PARAM_FILE_FORM[] =
    "%s is not a parameter file: it holds {\"sets\": {\"NAME\": {\"PARAMETER\": VALUE, ...}, ...}}: %s";
inline constexpr char PARAM_CHOOSE_SET[] = "--params %s holds the sets %s: choose one with --set NAME";
inline constexpr char PARAM_NO_SUCH_SET[] = "--params %s holds no set '%s' (its sets are %s)";
inline constexpr char PARAM_SET_VALUE[] = "--params %s, set %s: '%s' takes a number";

// Watch mode of mesh and render.
inline constexpr char MSG_WATCHING[] = "watching %s: each save runs the command again; Ctrl-C stops";
inline constexpr char MSG_WATCH_WAITING[] = "waiting for a save of %s";
inline constexpr char MSG_WATCH_TILE[] = "--watch writes the whole output again on each save; it takes no --tile";
inline constexpr char MSG_WATCH_STANDARD_OUTPUT[] =
    "--watch writes the output again on each save: give -o a file, not - (standard output)";
inline constexpr char MSG_WATCH_MODEL[] =
    "--watch follows the saves of MODEL and --library: give them, not --spec or "
    "--test-field";
