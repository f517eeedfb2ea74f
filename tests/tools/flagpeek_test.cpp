/*
 * Runs the flagpeek program on small message files built in a scratch directory and compares its
 * exit code and output with exact text. Header makes the files, WriteFile stores them and
 * RunProcess starts the program. The banner is expected on standard output in the error cases too,
 * while standard error must stay empty.
 */
#include <gtest/gtest.h>

#include "support/test_env.h"

namespace tolvane::test {
namespace {

const std::string kBanner = "FLAGPEEK R95.8.7  Stored-message attribute viewer, free software\n";

// Zero bytes with the attribute at offsets 186 and 187, low byte first: 0x0181 is stored as 81 01
// and shown as 385. Below 188 bytes there is no room for it, and the attribute argument is
// dropped.
std::string Header(size_t size, uint16_t attribute) {
    std::string bytes(size, '\0');
    if (size >= 188) {
        bytes[186] = static_cast<char>(attribute & 0xFF);
        bytes[187] = static_cast<char>(attribute >> 8);
    }
    return bytes;
}

TEST(Flagpeek, Cases) {
    ScratchDir dir;
    WriteFile(dir / "exact.msg", Header(188, 0x0181));
    WriteFile(dir / "short.msg", Header(187, 0));
    WriteFile(dir / "empty.msg", "");
    WriteFile(dir / "full.msg", Header(190, 0x8102) + "text of the message\r");
    std::filesystem::create_directory(dir / "dir.msg");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string output;  // after the banner
    } cases[] = {
        {{}, 1, "Using: flagpeek filename.msg\n"},
        {{""}, 1, "Using: flagpeek filename.msg\n"},
        {{(dir / "missing.msg").string()}, 1, "Error: message file not found\n"},
        {{(dir / "dir.msg").string()}, 1, "Error: message file not found\n"},
        {{(dir / "short.msg").string()}, 1, "Error: read error from message file\n"},
        {{(dir / "empty.msg").string()}, 1, "Error: read error from message file\n"},
        {{(dir / "exact.msg").string()},
         0,
         "Message file: " + (dir / "exact.msg").string() + "\nAttrib stand: 385\n"},
        // The top bit set prints above 32767, never negative.
        {{(dir / "full.msg").string(), "ignored"},
         0,
         "Message file: " + (dir / "full.msg").string() + "\nAttrib stand: 33026\n"},
    };
    for (const auto& c : cases) {
        ProcessResult r = RunProcess(FlagpeekBin(), c.args);
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.exitCode, c.exitCode) << shown;
        EXPECT_EQ(r.out, kBanner + c.output) << shown;
        EXPECT_EQ(r.err, "") << shown;
    }
}

TEST(Flagpeek, NameIsEchoedAsGivenRelativeAndLowerCase) {
    ScratchDir dir;
    WriteFile(dir / "00000012.msg", Header(188, 0));
    // The program runs inside the scratch directory, so the bare name resolves there and must come
    // back without a directory in front.
    ProcessResult r = RunProcess(FlagpeekBin(), {"00000012.msg"}, {}, {}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + "Message file: 00000012.msg\nAttrib stand: 0\n");
    // The message file is never written.
    EXPECT_EQ(ReadFile(dir / "00000012.msg"), Header(188, 0));
}

}  // namespace
}  // namespace tolvane::test
