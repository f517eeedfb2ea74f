/*
 * Checks how the program finds its directory and name, which texts and exit status an internal
 * error produces, and how code page 866 becomes UTF-8. The directory and name functions take their
 * inputs as arguments, so no environment has to be set up.
 */
#include <gtest/gtest.h>

#include "frame/cp866.h"
#include "frame/internal_error.h"
#include "frame/program_paths.h"

namespace tolvane::frame {
namespace {

TEST(ProgramPaths, DirectoryAndName) {
    // The first argument wins when it is not empty and is used as it stands; the second gets
    // "tolvane/" appended, and the third ".config/tolvane/". The result ends in exactly one slash,
    // even for "/".
    EXPECT_EQ(ProgramDirFrom("/srv/tolvane", "/x", "/home/op"), "/srv/tolvane/");
    EXPECT_EQ(ProgramDirFrom("/srv/tolvane//", "", ""), "/srv/tolvane/");
    EXPECT_EQ(ProgramDirFrom("", "/home/op/.cfg", "/home/op"), "/home/op/.cfg/tolvane/");
    EXPECT_EQ(ProgramDirFrom("", "", "/home/op"), "/home/op/.config/tolvane/");
    EXPECT_EQ(ProgramDirFrom("/", "", ""), "/");
    EXPECT_EQ(ProgramNameFrom("/usr/local/bin/tolvane"), "TOLVANE");
    EXPECT_EQ(ProgramNameFrom("./tv.exe"), "TV");
    EXPECT_EQ(ProgramNameFrom("TOLVANE"), "TOLVANE");
    // An empty program path falls back to the built-in name.
    EXPECT_EQ(ProgramNameFrom(""), "TOLVANE");
}

TEST(LastChance, Texts) {
    EXPECT_EQ(LastChanceText(203), "Sorry, not enough memory. Program terminated !\n");
    std::string t10000 = LastChanceText(10000);
    EXPECT_EQ(t10000, "Not enought memory\nInternal error #10000. Program terminated !\n");
    std::string t10003 = LastChanceText(10003);
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // text after it free.
    EXPECT_EQ(t10003.rfind("Disk not ready\nInternal error #10003. Program terminated !\n", 0), 0u);
    EXPECT_NE(t10003.find("report"), std::string::npos);
    EXPECT_EQ(LastChanceText(100).rfind("Internal error #100. Program terminated !\n", 0), 0u);
    EXPECT_EQ(InternalErrorText(10001), "Not create temp file");
    EXPECT_EQ(InternalErrorText(10002), "Error write to temp file");
    EXPECT_EQ(InternalErrorText(10004), "Error initialized");
    EXPECT_EQ(InternalErrorText(10005), "");
    EXPECT_EQ(ProcessExitStatus(203), 203);
    // A process status keeps the low eight bits: 10000 is 0x2710, which leaves 0x10, or 16.
    EXPECT_EQ(ProcessExitStatus(10000), 10000 & 0xFF);
}

TEST(Cp866, ConsoleText) {
    EXPECT_EQ(Cp866ToUtf8(" \xFE "), " \xE2\x96\xA0 ");
    EXPECT_EQ(Cp866ToUtf8("\xAF\xE0\xA8\xA2\xA5\xE2"),
              "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");                   // привет
    EXPECT_EQ(Cp866ToUtf8("\xC9\xCD\xBB"), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");  // ╔═╗
    EXPECT_EQ(Cp866ToUtf8("\xF0\xF1\xFC"), "\xD0\x81\xD1\x91\xE2\x84\x96");          // Ёё№
    // ASCII, line ends included, passes through unchanged.
    EXPECT_EQ(Cp866ToUtf8("plain\r\n"), "plain\r\n");
    EXPECT_EQ(Cp866CodePoint(0xB0), U'\u2591');
    EXPECT_EQ(Cp866CodePoint(0xFF), U'\u00A0');
}

}  // namespace
}  // namespace tolvane::frame
