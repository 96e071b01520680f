// Reading a library or model file whole into memory as text.
#pragma once

enum SourceReadResult { SOURCE_READ, SOURCE_CANNOT_OPEN, SOURCE_NO_MEMORY };

// Reads the file `name` whole into a new NUL-terminated buffer in *text
// (release with kv_free), with every carriage return + line feed pair
// turned into one line feed, as text mode does on other platforms.
SourceReadResult read_source_file(const char *name, char **text);
