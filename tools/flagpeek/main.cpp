// flagpeek: prints the attribute word of a FidoNet stored message (*.MSG). Links nothing of
// tolvane.
#include <cstdint>
#include <cstdio>
#include <string>

#include "message_reader.h"

namespace {

// Standard output could not be written (a full disk, a closed pipe).
constexpr int kOutputError = 101;

int Fail(const char* message) {
    std::printf("%s\n", message);
    return 1;
}

int Run(int argc, char** argv) {
    std::printf("FLAGPEEK R95.8.7  Stored-message attribute viewer, free software\n");
    if (argc < 2 || argv[1][0] == '\0') return Fail("Using: flagpeek filename.msg");
    const char* name = argv[1];
    unsigned attribute = 0;
    switch (flagpeek::ReadAttribute(name, attribute)) {
        case flagpeek::ReadResult::kOk:
            break;
        case flagpeek::ReadResult::kNotFound:
            return Fail("Error: message file not found");
        case flagpeek::ReadResult::kReadError:
            return Fail("Error: read error from message file");
        case flagpeek::ReadResult::kCloseError:
            return Fail("Error: closing message file");
    }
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
