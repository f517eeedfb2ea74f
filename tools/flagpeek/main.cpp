// flagpeek: prints the attribute word of a FidoNet stored message (*.MSG).
//
// The message is read as one 188-byte record: the stored-message header up to and including the
// attribute word, a 16-bit little-endian value at offset 186. The reply link and the text that
// follow are never read. Links nothing of tolvane.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr size_t kRecordSize = 188;
constexpr size_t kAttributeOffset = 186;
// Standard output could not be written (a full disk, a closed pipe).
constexpr int kOutputError = 101;

int Fail(const char* message) {
    std::printf("%s\n", message);
    return 1;
}

// Reads exactly `size` bytes; false on a short file or an I/O error.
bool ReadRecord(int fd, unsigned char* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int Run(int argc, char** argv) {
    std::printf("FLAGPEEK R95.8.7  Stored-message attribute viewer, free software\n");
    if (argc < 2 || argv[1][0] == '\0') return Fail("Using: flagpeek filename.msg");
    const char* name = argv[1];
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) return Fail("Error: message file not found");
    unsigned char record[kRecordSize];
    if (!ReadRecord(fd, record, kRecordSize)) {
        close(fd);
        return Fail("Error: read error from message file");
    }
    if (close(fd) != 0) return Fail("Error: closing message file");
    unsigned attribute = static_cast<unsigned>(record[kAttributeOffset]) |
                         static_cast<unsigned>(record[kAttributeOffset + 1]) << 8;
    std::printf("Message file: %s\n", name);
    std::printf("Attrib stand: %u\n", attribute);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int code = Run(argc, argv);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "flagpeek: cannot write to standard output\n");
        return kOutputError;
    }
    return code;
}
