// Find and global select in the real viewer (tmux, 80 x 25): F7 by name, the hit list, Enter
// jumping with context, Shift-F7 again, Esc during a long scan, Grey + by mask and the states
// read back from the index after Esc + Save.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// File records of an index: (state, line offset), read straight from the 17-byte records.
std::vector<std::pair<int, int32_t>> IndexEntries(const fs::path& index) {
    const std::string bytes = ReadFile(index);
    std::vector<std::pair<int, int32_t>> out;
    for (size_t at = 4 * 17; at + 17 <= bytes.size(); at += 17) {
        const std::string_view text(bytes.data() + at + 1, 12);
        if (text == "************" || text == std::string_view("\x1Atime&data**", 12)) break;
        int32_t offset = 0;
        for (int b = 0; b < 4; ++b)
            offset |= static_cast<int32_t>(static_cast<unsigned char>(bytes[at + 13 + b]))
                      << (8 * b);
        out.emplace_back(static_cast<unsigned char>(bytes[at]), offset);
    }
    return out;
}

class FindTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
        fs::create_directory(dir / "home");
    }
    void Compile(const std::string& list) {
        WriteFile(dir / "FILES.LST", list);
        auto r = RunProcess(TolvaneBin(), {"-C", "FILES.LST"}, "",
                            {"TOLVANE_HOME=" + (dir / "home").string()}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    std::unique_ptr<TmuxTerminal> View() {
        auto t = std::make_unique<TmuxTerminal>(
            std::vector<std::string>{TolvaneBin().string(), "-V", "FILES.LST"},
            std::vector<std::string>{"TOLVANE_HOME=" + (dir / "home").string()},
            dir.path().string());
        EXPECT_TRUE(t->Started());
        // The news box of a first view.
        EXPECT_TRUE(t->WaitFor("Press any key")) << t->Capture();
        t->Keys({"Enter"});
        EXPECT_TRUE(t->WaitFor("F7 find")) << t->Capture();
        EXPECT_TRUE(t->WaitGone("Press any key")) << t->Capture();
        return t;
    }
    ScratchDir dir;
};

// A list of two areas in a box style, 40 entries each; every seventh entry is a .RAR.
std::string TwoAreas(std::vector<std::string>& rarNames) {
    std::string out = "Demo Station, FidoNet 2:5020/9999\r\n\r\n";
    for (int area = 1; area <= 2; ++area) {
        out += "\xC9" + std::string(77, '\xCD') + "\xBB\r\n";
        std::string title = "\xBA Area 0" + std::to_string(area) + "    \xBA AREA" +
                            std::to_string(area) + " - Files of area " + std::to_string(area);
        title.resize(78, ' ');
        out += title + "\xBA\r\n";
        out += "\xC8" + std::string(77, '\xCD') + "\xBC\r\n\r\n";
        for (int i = 0; i < 40; ++i) {
            const bool rar = i % 7 == 3;
            std::string name =
                "F" + std::to_string(area) + "N" + std::to_string(i) + (rar ? ".RAR" : ".ZIP");
            if (rar) rarNames.push_back(name);
            name.resize(13, ' ');
            out += name + "12,345 01-02-97 [ 1] Entry " + std::to_string(i) + " of area " +
                   std::to_string(area) + "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

std::string Title(const std::string& screen) {
    std::smatch m;
    std::regex re("Found value items ([a-z &]+) \\[([0-9]+)\\] listed");
    return std::regex_search(screen, m, re) ? m[1].str() + "/" + m[2].str() : std::string();
}

TEST_F(FindTerminal, NameSearchHitListJumpAndShiftF7) {
    std::vector<std::string> rars;
    Compile(TwoAreas(rars));
    auto t = View();
    t->Keys({"F7"});
    ASSERT_TRUE(t->WaitFor("Choose value for search")) << t->Capture();
    t->Type("*.rar");
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("Found value items")) << t->Capture();
    EXPECT_EQ(Title(t->Capture()), "file name/" + std::to_string(rars.size()));
    EXPECT_NE(t->Capture().find(rars[0]), std::string::npos);
    // The second hit: the page shows it with five lines of context above it.
    t->Keys({"Down", "Enter"});
    ASSERT_TRUE(t->WaitGone("Found value items")) << t->Capture();
    auto lines = t->Lines();
    ASSERT_GT(lines.size(), 9u);
    EXPECT_EQ(lines[3 + 5].rfind(rars[1], 0), 0u) << t->Capture();
    // Shift-F7: the list again, the hit chosen last focused; Down + Enter takes the third.
    t->Keys({"S-F7"});
    ASSERT_TRUE(t->WaitFor("Found value items")) << t->Capture();
    t->Keys({"Down", "Enter"});
    ASSERT_TRUE(t->WaitGone("Found value items")) << t->Capture();
    lines = t->Lines();
    EXPECT_EQ(lines[3 + 5].rfind(rars[2], 0), 0u) << t->Capture();
    // Nothing found: the message, and the list of the last search stays for Shift-F7.
    t->Keys({"F7"});
    ASSERT_TRUE(t->WaitFor("Choose value for search")) << t->Capture();
    t->Keys({"C-y"});
    t->Type("*.lzh");
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("Search value not found")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitGone("Search value not found")) << t->Capture();
    t->Keys({"F10"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
}

TEST_F(FindTerminal, GreyPlusSelectsByMaskAndSaveWritesTheStates) {
    std::vector<std::string> rars;
    Compile(TwoAreas(rars));
    auto t = View();
    t->Bytes("\x1bOk");  // Grey + (application keypad)
    ASSERT_TRUE(t->WaitFor("Select the files")) << t->Capture();
    t->Keys({"C-y"});
    t->Type("*.rar");
    t->Keys({"Enter"});
    const std::string message =
        "Mode \"Select\". Updated " + std::to_string(rars.size()) + " file(s).";
    ASSERT_TRUE(t->WaitFor(message)) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitGone(message)) << t->Capture();
    t->Keys({"Escape"});
    ASSERT_TRUE(t->WaitFor("Save modified?")) << t->Capture();
    t->Keys({"y"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();

    const std::string text = ReadFile(dir / "FILES.LST");
    size_t selected = 0;
    for (const auto& [state, offset] : IndexEntries(dir / "FILES.PIN")) {
        const std::string name = text.substr(static_cast<size_t>(offset), 12);
        const bool rar = name.find(".RAR") != std::string::npos;
        EXPECT_EQ(state == 2, rar) << name << " state " << state;
        selected += state == 2;
    }
    EXPECT_EQ(selected, rars.size());
}

TEST_F(FindTerminal, EscStopsALongScanAndKeepsTheHitsSoFar) {
    // Every line holds the value, so every line is read as a candidate: a long scan.
    std::string list;
    const int lines = 300000;
    list.reserve(static_cast<size_t>(lines) * 60);
    for (int i = 0; i < lines; ++i)
        list += "FILE" + std::to_string(i) + ".ZIP   1,234 01-02-97 needle number " +
                std::to_string(i) + "\r\n";
    Compile(list);
    auto t = View();
    t->Keys({"F7"});
    ASSERT_TRUE(t->WaitFor("Choose value for search")) << t->Capture();
    t->Keys({"Tab", "Tab"});  // free text
    t->Type("needle");
    t->Keys({"Enter", "Escape"});
    ASSERT_TRUE(t->WaitFor("Abort process ?", 60000)) << t->Capture();
    t->Keys({"y"});
    ASSERT_TRUE(t->WaitFor("Found value items", 60000)) << t->Capture();
    const std::string title = Title(t->Capture());
    ASSERT_EQ(title.rfind("free text/", 0), 0u) << title;
    const int hits = std::stoi(title.substr(10));
    EXPECT_GT(hits, 0);
    EXPECT_LT(hits, lines);
    t->Keys({"Escape"});
    ASSERT_TRUE(t->WaitGone("Found value items")) << t->Capture();
    t->Keys({"F10"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
}

}  // namespace
}  // namespace tolvane::test
