// flagpeek's message reader: the attribute word of a FidoNet stored message (*.MSG).
//
// The message is read as one 188-byte record: the stored-message header up to and including the
// attribute word, a 16-bit little-endian value at offset 186. The reply link and the text that
// follow are never read. Only a regular file is read (a FIFO or a device is refused at once,
// never waited on). Links nothing of tolvane.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace flagpeek {

inline constexpr size_t kRecordSize = 188;
inline constexpr size_t kAttributeOffset = 186;

enum class ReadResult { kOk, kNotFound, kReadError, kCloseError };

// Reads exactly `size` bytes; false on a short file or an I/O error.
inline bool ReadRecord(int fd, unsigned char* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

inline ReadResult ReadAttribute(const char* name, unsigned& attribute) {
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) return ReadResult::kNotFound;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    unsigned char record[kRecordSize];
    if (!ReadRecord(fd, record, kRecordSize)) {
        close(fd);
        return ReadResult::kReadError;
    }
    if (close(fd) != 0) return ReadResult::kCloseError;
    attribute = static_cast<unsigned>(record[kAttributeOffset]) |
                static_cast<unsigned>(record[kAttributeOffset + 1]) << 8;
    return ReadResult::kOk;
}

}  // namespace flagpeek
