// Files the tools read and write whole. Every file read is first opened
// without blocking and checked to be a regular file of a bounded size, so
// that a named pipe, a device (/dev/zero) or a huge file given as a model
// neither hangs the tool nor takes its memory.
#pragma once
#include <cstdint>
#include <string>

#include "host/status.h"

// The most a model or library file may hold: a limit of the host (the
// plug-in reads a file of any size). The tools read every other file
// whole (an initialize report, a model beside the one given) within it too.
constexpr int64_t MODEL_FILE_MOST_BYTES = int64_t{64} << 20;

// Opens path for reading without waiting (O_NONBLOCK, which a named pipe
// or a device would otherwise need a writer or a medium for), then checks
// what it is: 1 with *fd (blocking again) and *size for a regular file of
// at most most bytes (most < 0: any size), or 0 with *error set, a usage
// error naming the file and what it is ("it is a named pipe", "it is
// 70000000 bytes, more than ...").
int open_regular_file(const std::string &path, int64_t most, int *fd, int64_t *size, Error *error);

// Reads the whole of a regular file of at most MODEL_FILE_MOST_BYTES
// (open_regular_file); 1, or 0 with *error set (a usage error).
int read_file(const std::string &path, std::string *text, Error *error);
// Reads count bytes from offset of an open file into into; 1, or 0 with
// *error set (a usage error naming path) when the file ends before them.
int read_file_part(int fd, const std::string &path, int64_t offset, int64_t count, char *into, Error *error);
// Writes text as the whole file; 1, or 0 with *error set (a system error).
int write_file(const std::string &path, const std::string &text, Error *error);
