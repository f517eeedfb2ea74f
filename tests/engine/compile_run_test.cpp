// `tolvane -C` and `-c` run as a process: console lines, exit codes, the overwrite question read
// from standard input, and the real filelists of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/index_file.h"
#include "engine/index_naming.h"
#include "engine/packed_index.h"
#include "support/test_env.h"

namespace tolvane::engine {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProcess;
using test::ScratchDir;
using test::TolvaneBin;
using test::WriteFile;

test::ProcessResult Tolvane(const ScratchDir& dir, const std::vector<std::string>& args,
                            const std::string& input = {}) {
    return RunProcess(TolvaneBin(), args, input, {"TOLVANE_HOME=" + (dir / "home").string()},
                      dir.path());
}

int64_t FileRecords(const fs::path& index) {
    std::string bytes = ReadFile(index);
    int64_t n = 0;
    for (size_t at = 4 * kRecordSize; at + kRecordSize <= bytes.size(); at += kRecordSize) {
        std::string_view text(bytes.data() + at + 1, kTextSize);
        if (text == kTextAreaMarker || text == kTextTotalsMarker) break;
        ++n;
    }
    return n;
}

const char kList[] =
    "*******************************************************************************\r\n"
    "* 12   * Games                                                                *\r\n"
    "*******************************************************************************\r\n"
    "DOOM.ZIP     2,345,678  01-02-97  The game\r\n"
    "QUAKE.ZIP    1234567    01-03-97  Another one\r\n";

TEST(CompileRun, BatchCompile) {
    ScratchDir dir;
    WriteFile(dir / "FILES.LST", kList);
    auto r = Tolvane(dir, {"-C", "FILES.LST"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("BBS filelist compiler"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Create: "), std::string::npos);
    EXPECT_NE(r.out.find("Filelist compiled."), std::string::npos);
    EXPECT_EQ(r.out.find("\x1b["), std::string::npos) << "no colour codes without a terminal";
    EXPECT_EQ(FileRecords(dir / "FILES.PIN"), 2);
    // Batch mode overwrites a complete index without asking.
    r = Tolvane(dir, {"/C", "FILES.LST"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("Overwrite"), std::string::npos);
}

TEST(CompileRun, OverwriteQuestionFromStandardInput) {
    struct Case {
        std::string input;
        bool overwritten;
    } cases[] = {{"n", false}, {"N", false}, {"\x1b", false},
                 {"", false},  {"y", true},  {"xY", true}};
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "FILES.LST", kList);
        ASSERT_EQ(Tolvane(dir, {"-C", "FILES.LST"}).exitCode, 0);
        // Mark the index so that a rewrite shows.
        std::string marked = ReadFile(dir / "FILES.PIN");
        marked[4 * kRecordSize] = 3;
        WriteFile(dir / "FILES.PIN", marked);
        auto r = Tolvane(dir, {"-c", "FILES.LST"}, c.input);
        EXPECT_EQ(r.exitCode, 0) << c.input;
        EXPECT_NE(r.out.find("Index file exist. Overwrite (Y/N) ? "), std::string::npos);
        std::string now = ReadFile(dir / "FILES.PIN");
        EXPECT_EQ(now[4 * kRecordSize] == 0, c.overwritten) << "input " << c.input;
        if (!c.overwritten) {
            EXPECT_NE(r.out.find("Close : All files"), std::string::npos);
            EXPECT_NE(r.out.find("Nothing to do"), std::string::npos);
            EXPECT_EQ(now, marked);
        }
    }
    // Without an index there is nothing to ask.
    ScratchDir dir;
    WriteFile(dir / "FILES.LST", kList);
    auto r = Tolvane(dir, {"-c", "FILES.LST"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("Overwrite"), std::string::npos);
}

TEST(CompileRun, BadInput) {
    ScratchDir dir;
    auto r = Tolvane(dir, {"-C", "missing.lst"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("source filelist name not found"), std::string::npos) << r.out;
    r = Tolvane(dir, {"-C"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("filelist name argument missing"), std::string::npos) << r.out;
    WriteFile(dir / "EMPTY.LST", "");
    r = Tolvane(dir, {"-C", "EMPTY.LST"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Nothing to do"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "EMPTY.PIN"));
    WriteFile(dir / "LONG.LST", std::string(100000, 'x') + "\nFILE.ZIP     12 ok\n");
    r = Tolvane(dir, {"-C", "LONG.LST"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Nothing to do"), std::string::npos) << "100 KB for one entry";
}

// A filelist of `entries` files under one area.
std::string ListOf(int entries) {
    std::string text = "Games area\r\n";
    for (int i = 0; i < entries; ++i)
        text += "G" + std::to_string(i * 7919 % 100003) + ".ZIP    " +
                std::to_string(1000 + i * 37 % 9973) + "  01-02-97  A game, number " +
                std::to_string(i) + "\r\n";
    return text;
}

// The names in a directory, the index locks left out (they are kept).
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() != ".lock") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void PackPin(const ScratchDir& dir, bool on) {
    fs::create_directories(dir / "home");
    WriteFile(dir / "home" / "TOLVANE.INI", on ? "PACKPIN YES\n" : "PACKPIN NO\n");
}

// With PACKPIN a compile leaves the index packed, byte for byte as the packer makes it of the
// index a compile without PACKPIN writes, and no unpacked index, also when a packed index was
// there before (it is unpacked first and packed again).
TEST(CompileRun, PackPinLeavesTheIndexPackedOnly) {
    ScratchDir plain, packed;
    for (const ScratchDir* dir : {&plain, &packed}) WriteFile(*dir / "FILES.LST", ListOf(300));
    PackPin(plain, false);
    ASSERT_EQ(Tolvane(plain, {"-C", "FILES.LST"}).exitCode, 0);
    ASSERT_TRUE(PackIndexFile(plain / "FILES.PIN", plain / "FILES.P_N"));
    const std::string expected = ReadFile(plain / "FILES.P_N");

    PackPin(packed, true);
    for (const char* before : {"", "Unpack: "}) {
        const auto r = Tolvane(packed, {"-C", "FILES.LST"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const size_t write = r.out.find("Write : "), pack = r.out.find("Pack  : ");
        EXPECT_TRUE(write < pack && pack < r.out.find("Close : All files")) << r.out;
        EXPECT_EQ(r.out.find("Pack error"), std::string::npos) << r.out;
        if (*before) {
            EXPECT_LT(r.out.find(before), write) << r.out;
        }
        EXPECT_TRUE(ReadFile(packed / "FILES.P_N") == expected) << before;
        EXPECT_EQ(Names(packed.path()),
                  (std::vector<std::string>{"FILES.LST", "FILES.P_N", "home"}))
            << before;
    }
}

// A pack that fails leaves the index unpacked, as a compile without PACKPIN writes it; a disk
// too full for either leaves the files as they were, and no part of a new one.
TEST(CompileRun, PackPinFailuresLoseNothing) {
    ScratchDir plain, blocked, full;
    for (const ScratchDir* dir : {&plain, &blocked}) WriteFile(*dir / "FILES.LST", ListOf(300));
    PackPin(plain, false);
    ASSERT_EQ(Tolvane(plain, {"-C", "FILES.LST"}).exitCode, 0);

    PackPin(blocked, true);
    fs::create_directory(blocked / "FILES.P_N");  // no packed file can take its place
    auto r = Tolvane(blocked, {"-C", "FILES.LST"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Pack error"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Filelist compiled."), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(blocked / "FILES.PIN") == ReadFile(plain / "FILES.PIN"));
    EXPECT_EQ(Names(blocked.path()),
              (std::vector<std::string>{"FILES.LST", "FILES.PIN", "FILES.P_N", "home"}));

    // A packed index of a short list first; then a long one under a file size limit (8 KB
    // whether the shell counts 512- or 1024-byte blocks) that its index and packed index both
    // pass.
    PackPin(full, true);
    WriteFile(full / "FILES.LST", ListOf(5));
    ASSERT_EQ(Tolvane(full, {"-C", "FILES.LST"}).exitCode, 0);
    const std::string before = ReadFile(full / "FILES.P_N");
    WriteFile(full / "FILES.LST", ListOf(5000));
    r = RunProcess("/bin/sh", {"-c", "ulimit -f 16 && exec \"$0\" -C FILES.LST", TolvaneBin()}, {},
                   {"TOLVANE_HOME=" + (full / "home").string()}, full.path());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("Write error: "), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFile(full / "FILES.P_N") == before);
    // The packed index was unpacked for the compile, as always; nothing else is there.
    EXPECT_EQ(Names(full.path()),
              (std::vector<std::string>{"FILES.LST", "FILES.PIN", "FILES.P_N", "home"}));
}

// Real filelists: every one compiles or is plainly refused, and the entry counts of a few agree
// with a count made by a different rule (a regular expression over the text's lines).
TEST(CompileRun, CorpusFilelists) {
    fs::path corpus = test::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
    struct Case {
        const char* file;
        bool compiled;
        bool countByPattern;
    } cases[] = {
        {"beehive_BEEHIVE.LST", true, false},
        {"beehive_BEENEW.LST", true, true},
        {"compcountry_COPMCTRY.LST", true, true},
        {"enterprise_C64_00-INFO.TXT", true, true},
        {"enterprise_C64_GAMES.TXT", true, false},
        {"znode3_UPLOADS_FILES.PCB", true, true},
        {"walnut_cpmcd_SF_SFFILES.596", true, true},
        {"walnut_cpmcd_00-INDEX.TXT", true, false},
        {"walnut_cpmcd_WC30_ALLFILES.TXT", true, false},
        {"greymatter_grey.txt", true, false},
        {"dfwhug_HUG.TXT", false, false},
        {"znode62_690-718.LST", false, false},
        {"zsystem_ZFILES29.LST", false, false},
    };
    // NAME.EXT, then the size, then a date: the classic entry line.
    const std::regex entry(R"(^[^ ]{1,12} +[0-9,]+ +[0-9]{2}[-/][0-9]{2}[-/][0-9]{2}.*)");
    for (const auto& c : cases) {
        ScratchDir dir;
        fs::path list = dir / c.file;
        fs::copy_file(corpus / "filelists" / c.file, list);
        auto r = Tolvane(dir, {"-C", c.file});
        ASSERT_EQ(r.exitCode, 0) << c.file << "\n" << r.out;
        fs::path index = dir / CompanionName(list, ".PIN");
        EXPECT_EQ(fs::exists(index), c.compiled) << c.file << "\n" << r.out;
        if (!c.compiled) {
            EXPECT_NE(r.out.find("Nothing to do"), std::string::npos) << c.file;
            continue;
        }
        if (!c.countByPattern) continue;
        std::ifstream in(list, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        int64_t expected = 0;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (std::regex_match(line, entry)) ++expected;
        }
        EXPECT_EQ(FileRecords(index), expected) << c.file;
    }
}

}  // namespace
}  // namespace tolvane::engine
