// Reading regular files whole, without blocking on anything else, and
// writing whole files.
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/messages.h"

namespace {

// What a file that is not a regular one is, for the message.
const char *kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return MSG_IS_A_DIRECTORY;
    if (S_ISFIFO(mode)) return MSG_IS_A_FIFO;
    if (S_ISCHR(mode)) return MSG_IS_A_CHARACTER_DEVICE;
    if (S_ISBLK(mode)) return MSG_IS_A_BLOCK_DEVICE;
    if (S_ISSOCK(mode)) return MSG_IS_A_SOCKET;
    return MSG_NOT_A_FILE;
}

int cannot_read(const std::string &path, const std::string &why, Error *error) {
    return error_set(error, ERROR_USAGE, message_format(MSG_CANNOT_READ, path.c_str(), why.c_str()));
}

}  // namespace

int open_regular_file(const std::string &path, int64_t most, int *fd, int64_t *size, Error *error) {
    // O_CLOEXEC keeps the descriptor from passing to a program this process later executes.
    const int f = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) return cannot_read(path, std::strerror(errno), error);
    struct stat st;
    if (fstat(f, &st) != 0) {
        // errno is copied first because close may overwrite it, and the message would then give
        // the wrong reason.
        const int why = errno;
        close(f);
        return cannot_read(path, std::strerror(why), error);
    }
    if (!S_ISREG(st.st_mode)) {
        close(f);
        return cannot_read(path, kind_of(st.st_mode), error);
    }
    // A file of exactly most bytes passes. The message gives the limit in whole mebibytes by
    // shifting it right 20 bits, so 64 << 20 is shown as 64.
    if (most >= 0 && st.st_size > most) {
        close(f);
        return cannot_read(path,
                           message_format(MSG_FILE_TOO_LARGE, static_cast<long long>(st.st_size),
                                          static_cast<long long>(most >> 20)),
                           error);
    }
    // Only the opening had to avoid waiting, so the flag is cleared and the others are kept. If
    // the flags cannot be read they are left alone, since -1 would otherwise be written back as a
    // mask.
    const int flags = fcntl(f, F_GETFL);
    if (flags >= 0) fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
    *fd = f;
    *size = static_cast<int64_t>(st.st_size);
    return 1;
}

int read_file_part(int fd, const std::string &path, int64_t offset, int64_t count, char *into, Error *error) {
    int64_t got = 0;
    // pread may return fewer bytes than asked, so the loop goes on from what it has: with count
    // 100 and a first read of 60, the next asks for 40 at offset + 60. It takes its position as an
    // argument and leaves the descriptor's own offset where it was.
    while (got < count) {
        const ssize_t n = pread(fd, into + got, static_cast<size_t>(count - got), offset + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return cannot_read(path, std::strerror(errno), error);
        // Zero means the end of the file came before count bytes, which is an error here, while
        // read_file accepts a shorter text.
        if (n == 0) return cannot_read(path, MSG_FILE_SHRANK, error);
        got += n;
    }
    return 1;
}

int read_file(const std::string &path, std::string *text, Error *error) {
    int fd = -1;
    int64_t size = 0;
    if (!open_regular_file(path, MODEL_FILE_MOST_BYTES, &fd, &size, error)) return 0;
    // Up to the size measured, never beyond it: the file may grow meanwhile.
    text->resize(static_cast<size_t>(size));
    // An interrupted read is tried again. End of file leaves why at 0, so a file that shrank after
    // it was measured is no error: the text is cut to the got bytes that arrived.
    int64_t got = 0;
    int why = 0;
    while (got < size) {
        const ssize_t n = read(fd, text->data() + got, static_cast<size_t>(size - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? errno : 0;
            break;
        }
        got += n;
    }
    close(fd);
    if (why) return cannot_read(path, std::strerror(why), error);
    text->resize(static_cast<size_t>(got));
    return 1;
}

int write_file(const std::string &path, const std::string &text, Error *error) {
    FILE *f = std::fopen(path.c_str(), "wb");
    // The reason is taken from errno before fclose can change it; the stream is closed only if it
    // was opened.
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        const std::string why = std::strerror(errno);
        if (f) std::fclose(f);
        return error_set(error, ERROR_SYSTEM, message_format(MSG_CANNOT_WRITE, path.c_str(), why.c_str()));
    }
    // fwrite may leave bytes in the stream's buffer, so a full disk can show only when fclose
    // flushes them.
    if (std::fclose(f) != 0)
        return error_set(error, ERROR_SYSTEM, message_format(MSG_CANNOT_WRITE, path.c_str(), std::strerror(errno)));
    return 1;
}
