// Output files, written so that nothing but a regular file is ever
// replaced and nothing is left half written:
// - a regular file, or a path where nothing is yet, is written to a
//   temporary file beside it (locked for the run's life, host/locks.h)
//   that is renamed over it once complete;
// - a symbolic link is followed, and what it leads to is treated so: a
//   regular file or nothing is replaced the same way and the link kept;
// - anything else (a device, a FIFO, a terminal, what /dev/stdout leads
//   to) is opened and written to directly, never created or replaced;
// - "-" is standard output.
// Binary data goes to a terminal neither way. A path that is one of the
// run's inputs is refused, and so is a directory or a path in a missing
// folder: all before any work.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "host/status.h"

enum OutputKind {
    OUTPUT_REPLACE,  // through a temporary file renamed over the target
    OUTPUT_DIRECT,   // written where it is: a device, a FIFO, standard output
};

struct OutputSink;  // the descriptor under the stream and its first write error

struct OutputFile {
    std::string path;       // as the user gave it; "-" for standard output
    std::string target;     // OUTPUT_REPLACE: the file renamed over, where path's links lead
    std::string temporary;  // OUTPUT_REPLACE: where the data goes until it is complete
    OutputKind kind = OUTPUT_REPLACE;
    FILE *file = nullptr;  // buffered, for binary writing
    OutputSink *sink = nullptr;
};

// What is written, for the messages and the terminal check.
struct OutputWhat {
    const char *name;  // "the mesh", "the picture", "the tile"
    int binary;        // refused on a terminal
};

// Checks path as output_open does, without creating or opening anything
// (a FIFO or a device is opened only when written); for a run that opens
// its output only at the end. 1, or 0 with *error set.
int output_check(const std::string &path, const OutputWhat &what, const std::vector<std::string> &inputs, Error *error);
// Opens path for writing what; inputs are the files the run reads. 1
// with o->file open, or 0 with *error set (a usage error for the path, a
// system error when the system fails).
int output_open(OutputFile *o, const std::string &path, const OutputWhat &what, const std::vector<std::string> &inputs,
                Error *error);
// Completes the output: flushed, synced and renamed into place; 1, or 0
// with *error set with the system's reason, and nothing left behind.
int output_commit(OutputFile *o, Error *error);
// Closes and removes the temporary.
void output_abandon(OutputFile *o);
// For a writer that failed: abandons the output and fills *error with the
// system's reason for the first failed write (an input/output error when
// none failed); returns 0.
int output_failed(OutputFile *o, Error *error);

// Flushes standard output, where the commands print their results. 1, or
// 0 with *error set with the system's reason (a full disk, a closed
// terminal): a system error.
int standard_output_flush(Error *error);
// At the end of a command: its exit status, or when standard output could
// not be written, the error reported and its status.
int standard_output_finish(int status);

// The name of the output in messages: path, or "standard output".
std::string output_name(const std::string &path);
// Whether path ends in extension (".png"), in any case.
int has_extension(const std::string &path, const std::string &extension);
