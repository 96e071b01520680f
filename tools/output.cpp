// Temporary output files renamed into place.
#include "tools/output.h"

#include "tools/cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

int output_open(OutputFile *o, const std::string &path, std::string *error) {
    o->path = path;
    o->file = nullptr;
    std::string pattern = path + ".tmp.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return 0;
    }
    // mkstemp makes the file private; the result gets the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    o->temporary = name.data();
    cleanup_file(o->temporary);
    o->file = fdopen(fd, "wb");
    if (!o->file) {
        close(fd);
        unlink(o->temporary.c_str());
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return 0;
    }
    return 1;
}

int output_commit(OutputFile *o, std::string *error) {
    int failed = std::ferror(o->file);
    if (std::fclose(o->file) != 0) failed = 1;
    o->file = nullptr;
    cleanup_file("");
    if (failed || std::rename(o->temporary.c_str(), o->path.c_str()) != 0) {
        *error = "cannot write " + o->path + ": " + std::strerror(errno);
        unlink(o->temporary.c_str());
        return 0;
    }
    return 1;
}

void output_abandon(OutputFile *o) {
    if (o->file) std::fclose(o->file);
    o->file = nullptr;
    if (!o->temporary.empty()) unlink(o->temporary.c_str());
    cleanup_file("");
}
