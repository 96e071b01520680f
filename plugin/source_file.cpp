// Whole-file reading for the loader.
#include "plugin/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "engine/code/memory.h"

long join_line_ends(char *text, long length) {
    long to = 0;
    for (long from = 0; from < length; from++) {
        if (text[from] == '\r' && from + 1 < length && text[from + 1] == '\n') continue;
        text[to++] = text[from];
    }
    text[to] = '\0';
    return to;
}

SourceReadResult read_source_file(const char *name, char **text) {
    // Opened without waiting: a plain open of a named pipe waits for a
    // writer, for ever if none comes. Reading a regular file is the same
    // either way.
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) return SOURCE_CANNOT_OPEN;
    FILE *file = fdopen(descriptor, "r");
    if (!file) {
        close(descriptor);
        return SOURCE_CANNOT_OPEN;
    }
    // A directory, a pipe or a device opens here but holds no text.
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return SOURCE_CANNOT_OPEN;
    }
    const long length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return SOURCE_CANNOT_OPEN;
    }
    char *buffer = static_cast<char *>(kv_malloc(static_cast<size_t>(length) + 1));
    if (!buffer) {
        std::fclose(file);
        return SOURCE_NO_MEMORY;
    }
    // Up to the end of the file, never beyond the length measured (the
    // file may grow meanwhile).
    const long count = static_cast<long>(std::fread(buffer, 1, static_cast<size_t>(length), file));
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        kv_free(buffer);
        return SOURCE_CANNOT_OPEN;
    }
    join_line_ends(buffer, count);
    *text = buffer;
    return SOURCE_READ;
}
