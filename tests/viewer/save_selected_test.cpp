// Saving the selected entries and exporting area names, compared byte for byte with files built
// here from the rules of the saved-selection format: one area, several areas, a filelist that
// starts with a header text (the technical area), appending, an empty BBS name, write errors.
#include "viewer/save_selected.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "frame/program_paths.h"
#include "support/test_env.h"

namespace tolvane::viewer {
namespace {

namespace fs = std::filesystem;
using engine::AreaInfo;

// The filelist: a header text, two areas, entries with descriptions.
const std::string kIntro = "Welcome to the Walnut BBS\r\n\r\n";
const std::string kArea1 = "AREA 1: Utilities\r\n";
// The comma in the size is part of the number: it counts as 1234 in the total.
const std::string kPkzip = "PKZIP.EXE   1,234 01-02-97 Zip packer\r\n";
const std::string kPkzipMore = "                           second\tline\r\n";
// 2K counts as 2048 bytes, and the lower-case name is saved in capitals.
const std::string kArj = "arj.exe     2K 01-02-97 Arj\r\n";
// Text after an empty line no longer belongs to the entry above, so it is missing from the
// expected files.
const std::string kAfterEmpty = "\r\nafter an empty line\r\n";
const std::string kLha = "lha.exe     10 01-02-97 Lha (not selected)\r\n";
const std::string kArea2 = "AREA 2: Games\r\n";
// The tab after the name is saved as blanks up to column 16, eight of them here.
const std::string kDoom = "doom.zip\t3000 Doom\r\n";
const std::string kDoomMore = "+ more doom";  // the last line has no line end

std::string Text() {
    return kIntro + kArea1 + kPkzip + kPkzipMore + kArj + kAfterEmpty + kLha + kArea2 + kDoom +
           kDoomMore;
}
// Gives the first match, so a piece must not occur earlier in the text.
int32_t At(const std::string& piece) {
    return static_cast<int32_t>(Text().find(piece));
}

// Lines of the expected file.
std::string L(const std::string& s) {
    return s + "\r\n";
}
std::string Chars(char c, size_t n) {
    return std::string(n, c);
}
// An area box as the format lays it out, 79 characters a line.
std::string Box(int count, const std::string& number, const std::string& name) {
    // The value overwrites blanks instead of being inserted, which keeps the right border in
    // column 79.
    auto row = [](std::string label, const std::string& value) {
        std::string s = "\xB3" + label;
        s.resize(78, ' ');
        s += '\xB3';
        s.replace(15, value.size(), value);
        EXPECT_EQ(s.size(), 79u);
        return s;
    };
    return L("") + L("\xD5" + Chars('\xCD', 58) + "\xC4 Gen by Tolvane \xC4\xCD\xB8") +
           L(row(" Area number:", std::to_string(count) + " (" + number + ")")) +
           L(row("   Area name:", name)) + L("\xD4" + Chars('\xCD', 77) + "\xBE") + L("");
}
// Takes the size already grouped by commas, as it stands in the file.
std::string Closing(const std::string& count, const std::string& size) {
    return L("") + L(Chars('\xC4', 65) + "\xCD Statistic \xCD\xC4") +
           L("  Listed " + count + " files, " + size + " bytes") +
           L(Chars('\xCD', 63) + "\xC4 End of list \xC4\xCD");
}
// Stands once at the top of a new file; appending does not repeat it.
std::string Creator() {
    return L("Selected filelist created by Tolvane-Beta software") +
           L(std::string("Tolvane ") + frame::kRevision +
             ", the BBS filelist processor for FidoNet node and point operators");
}

class SaveSelectedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::WriteFile(dir / "FILES.LST", Text());
        // Offsets and states run in parallel: index 2 is lha in both.
        offsets = {At(kPkzip), At(kArj), At(kLha), At(kDoom)};
        // Entries in states 2, 3 and 5 are saved, those in 0 and 1 are not; here that leaves out
        // lha.
        states = {2, 3, 1, 5};
        source.filelist = dir / "FILES.LST";
        source.fileCount = offsets.size();
        // Reads the member at each call, so a test can change the states after SetUp.
        source.state = [this](size_t i) { return states[i]; };
        source.lineOffset = [this](size_t i) { return offsets[i]; };
        // The technical area covers the header text from offset 0 up to the first real area.
        source.areas = {{0, std::string(engine::kTechnicalAreaName)},
                        {At(kArea1), "Utilities"},
                        {At(kArea2), "Games"}};
        source.bbsName = "Walnut BBS";
        source.bbsAddress = "2:5020/52";
        // tm counts months from 0 and years from 1900: this is 5 March 2026, 04:03:09.
        now.tm_mday = 5, now.tm_mon = 2, now.tm_year = 126, now.tm_hour = 4, now.tm_min = 3,
        now.tm_sec = 9;
    }
    // Writes to the same out.txt each time, so a second call with append set extends the first
    // result.
    std::string Save(bool append = false) {
        SaveSummary summary;
        EXPECT_EQ(SaveSelectedFiles(source, dir / "out.txt", append, now, summary),
                  WriteResult::kDone);
        last = summary;
        return test::ReadFile(dir / "out.txt");
    }

    test::ScratchDir dir;
    std::vector<int32_t> offsets;
    std::vector<uint8_t> states;
    SelectionSource source;
    std::tm now{};
    SaveSummary last;
};

TEST_F(SaveSelectedTest, TechnicalAreaHeaderAndSeveralAreas) {
    // With a technical area its text takes the place of the date header. It also counts as area 1,
    // so Utilities is #2 although its box is the first.
    const std::string want = Creator() + L("") + L("Welcome to the Walnut BBS") + L("") +  //
                             Box(1, "Walnut BBS - Area #2", "Utilities") +                 //
                             L("PKZIP.EXE   1,234 01-02-97 Zip packer") +
                             L("                           second\tline") +
                             L("ARJ.EXE     2K 01-02-97 Arj") +                   //
                             Box(2, "Walnut BBS - Area #3", "Games") +            //
                             L("DOOM.ZIP        3000 Doom") + L("+ more doom") +  //
                             Closing("3", "6,282");
    EXPECT_EQ(Save(), want);
    EXPECT_EQ(last.entries, 3);
    // Makes 6282, the "6,282" of the closing lines.
    EXPECT_EQ(last.size, 1234 + 2048 + 3000);
    EXPECT_EQ(last.boxes, 2);
}

TEST_F(SaveSelectedTest, OneAreaWithTheDateHeaderAndAnEmptyBbsName) {
    // No technical area now, so the date, name and address lines are written and the welcome text
    // is not.
    source.areas = {{0, "Utilities"}, {At(kArea2), "Games"}};
    // The name line stays with nothing after the colon, and the box shows the bare area number
    // without a name before it.
    source.bbsName.clear();
    // Two entries of one area share one box; 1234 and 10 bytes give 1,244.
    states = {2, 0, 3, 1};  // pkzip and lha, both in the first area
    const std::string want =
        Creator() + L("") + L("Filelist created: 5 March 2026, 04:03:09") +
        L("BBS name        : ") + L("FidoNet address : 2:5020/52") + Box(1, "1", "Utilities") +
        L("PKZIP.EXE   1,234 01-02-97 Zip packer") + L("                           second\tline") +
        L("LHA.EXE     10 01-02-97 Lha (not selected)") + Closing("2", "1,244");
    EXPECT_EQ(Save(), want);
    EXPECT_EQ(last.boxes, 1);
}

TEST_F(SaveSelectedTest, AppendWritesTheSeparatorAndTheBoxCountStartsAgain) {
    // Only doom is left, so Utilities gets no box: the box count is 1 while the area is still #3.
    states = {1, 1, 1, 5};
    const std::string first = Save();
    const std::string again = Save(true);
    const std::string part =
        L("") + L("Welcome to the Walnut BBS") + L("") + Box(1, "Walnut BBS - Area #3", "Games") +
        L("DOOM.ZIP        3000 Doom") + L("+ more doom") + Closing("1", "3,000");
    EXPECT_EQ(first, Creator() + part);
    EXPECT_EQ(again,
              first + L("") + L("") + L(Chars('\xCD', 62) + "\xC4 New filelist \xC4\xCD") + part);
}

TEST_F(SaveSelectedTest, LongNamesAreCutToTheBox) {
    source.areas = {{0, std::string(70, 'N')}};
    source.bbsName = std::string(70, 'B');
    states = {2, 1, 1, 1};
    const std::string saved = Save();
    // The expected line comes from the function itself; the checks below pin its width and border,
    // and the last one that the file contains it.
    const std::string numberLine = AreaNumberLine(1, 1, source.bbsName);
    EXPECT_EQ(numberLine.size(), 79u);
    EXPECT_EQ(numberLine.back(), '\xB3');
    // 15 characters of border and label, 62 of the name, a blank and the border make 79; eight
    // letters of the name are dropped.
    EXPECT_EQ(AreaNameLine(std::string(70, 'N')),
              "\xB3   Area name: " + std::string(62, 'N') + " \xB3");
    EXPECT_NE(saved.find(numberLine), std::string::npos);
}

// Each cause has its own result: creating, appending, writing and reading fail separately, and the
// system's error number is passed on.
TEST_F(SaveSelectedTest, Failures) {
    // A directory, or a device, is never written or replaced.
    fs::create_directory(dir / "adir");
    SaveSummary summary;
    EXPECT_EQ(SaveSelectedFiles(source, dir / "adir", false, now, summary),
              WriteResult::kCreateFailed);
    EXPECT_EQ(summary.error, EISDIR);
    EXPECT_EQ(SaveSelectedFiles(source, "/dev/null", false, now, summary),
              WriteResult::kCreateFailed);
    EXPECT_TRUE(fs::exists("/dev/null"));
    // The parent directory is missing, so there is nothing to open for appending.
    EXPECT_EQ(SaveSelectedFiles(source, dir / "none" / "x.txt", true, now, summary),
              WriteResult::kAppendFailed);

    // A full disk: no half-written file is left; an appended one is cut back to what it held.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Written before the limit is lowered, to have contents that must survive the failed append.
    test::WriteFile(dir / "old.ari", "KEPT\r\n");
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without privileges.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    const WriteResult saved = SaveSelectedFiles(source, dir / "full.txt", false, now, summary);
    int error = 0;
    // 40 names of 27 characters with their line ends make 1160 bytes, far over the 100 allowed.
    std::vector<AreaInfo> many(40, AreaInfo{0, "An area name of some length"});
    const WriteResult exported = ExportAreaNames(many, dir / "full.ari", false, &error);
    const WriteResult appended = ExportAreaNames(many, dir / "old.ari", true);
    // The limit holds for the whole process, so results are kept in variables and checked only
    // after it is lifted.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(saved, WriteResult::kWriteError);
    EXPECT_EQ(summary.error, EFBIG);
    EXPECT_FALSE(fs::exists(dir / "full.txt"));  // nothing half-written is left
    EXPECT_EQ(exported, WriteResult::kWriteError);
    EXPECT_EQ(error, EFBIG);
    EXPECT_FALSE(fs::exists(dir / "full.ari"));
    EXPECT_EQ(appended, WriteResult::kWriteError);
    EXPECT_EQ(test::ReadFile(dir / "old.ari"), "KEPT\r\n");

    // The output path is fine here; it is the filelist that cannot be read.
    source.filelist = dir / "missing.lst";
    EXPECT_EQ(SaveSelectedFiles(source, dir / "x.txt", false, now, summary),
              WriteResult::kReadError);
}

// Names are written bare, without boxes or closing lines. Without append the file starts anew;
// with it the lines go after those already there.
TEST(ExportAreaNames, OneLinePerAreaPseudoAreasIncluded) {
    test::ScratchDir dir;
    EXPECT_EQ(ExportAreaNames({{0, "Local area"}}, dir / "FILES.ARI", false), WriteResult::kDone);
    EXPECT_EQ(test::ReadFile(dir / "FILES.ARI"), "Local area\r\n");
    EXPECT_EQ(ExportAreaNames({{0, "Techinical area"}, {10, "Games"}}, dir / "FILES.ARI", true),
              WriteResult::kDone);
    EXPECT_EQ(test::ReadFile(dir / "FILES.ARI"), "Local area\r\nTechinical area\r\nGames\r\n");
}

TEST(SaveSelectedTexts, EntryLinesAndDates) {
    EXPECT_EQ(SavedEntryLine("pkzip.exe 12 zip"), "PKZIP.EXE 12 zip");
    // Capitals run up to the first blank, and a tab does not stop them when a blank follows later.
    EXPECT_EQ(SavedEntryLine("name\tdesc text"), "NAME\tDESC text");  // a blank comes first
    // With no blank in the line the tab ends the name.
    EXPECT_EQ(SavedEntryLine("name\tdesc"), "NAME\tdesc");
    // With neither, the first 12 characters are taken as the name.
    EXPECT_EQ(SavedEntryLine("verylongnamewithoutblank"), "VERYLONGNAMEwithoutblank");
    // Letters above 7Fh are raised too: AFh becomes 8Fh.
    EXPECT_EQ(SavedEntryLine("\xaf\xa8\xa2\xae.txt 1 x"), "\x8f\x88\x82\x8e.TXT 1 x");
    std::tm t{};
    t.tm_mday = 25, t.tm_mon = 11, t.tm_year = 97, t.tm_hour = 23, t.tm_min = 0, t.tm_sec = 5;
    // Hours, minutes and seconds always have two digits; the day has no leading zero, as "5 March"
    // above shows.
    EXPECT_EQ(LongDateText(t), "25 December 1997, 23:00:05");
}

}  // namespace
}  // namespace tolvane::viewer
