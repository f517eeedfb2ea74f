// The filelist database in the real terminal (tmux, 80 x 25): -B lists the known filelists,
// drops the deleted one from TOLVANE.LDR and views the chosen one; "Base not found" without
// any; the global find by name across three filelists opens the second one on its hit.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/tmux_terminal.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

std::string List(int bbs) {
    std::string title = "\xBA Area 01    \xBA AREA" + std::to_string(bbs) + " - Files";
    title.resize(78, ' ');
    std::string out = "\xC9" + std::string(77, '\xCD') + "\xBB\r\n" + title + "\xBA\r\n\xC8" +
                      std::string(77, '\xCD') + "\xBC\r\n\r\n";
    for (int n = 0; n < 40; ++n) {
        std::string name =
            "S" + std::to_string(bbs) + "F" + std::to_string(n) + (n == 30 + bbs ? ".RAR" : ".ZIP");
        name.resize(13, ' ');
        out += name + "12,345 01-02-97 File " + std::to_string(n) + " of station " +
               std::to_string(bbs) + "\r\n";
    }
    return out;
}

class DatabaseTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
        fs::create_directory(home);
    }
    std::vector<std::string> Env() const { return {"TOLVANE_HOME=" + home.string()}; }
    // Three filelists, each compiled and registered (a view registers it; -C does as well).
    void MakeLists() {
        for (int i = 1; i <= 3; ++i) {
            const fs::path d = dir / ("bbs" + std::to_string(i));
            fs::create_directory(d);
            // Descriptions are looked up by file name over all directories: each BBS's list has
            // a name of its own, as real ones do.
            const std::string name = "BBS" + std::to_string(i) + ".LST";
            WriteFile(d / name, List(i));
            WriteFile(d / "DESCRIPT.ION", name + " Station " + std::to_string(i) + " BBS\r\n");
            auto r = RunProcess(TolvaneBin(), {"-C", name}, "", Env(), d);
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        }
    }
    std::unique_ptr<TmuxTerminal> Run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{TolvaneBin().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto t = std::make_unique<TmuxTerminal>(argv, Env(), dir.path().string());
        EXPECT_TRUE(t->Started());
        return t;
    }
    ScratchDir dir;
    fs::path home = dir / "home";
};

TEST_F(DatabaseTerminal, BaseNotFoundWithoutFilelists) {
    auto t = Run({"-B"});
    ASSERT_TRUE(t->WaitFor("EXIT=99")) << t->Capture();
    EXPECT_NE(t->Capture().find("Base not found"), std::string::npos) << t->Capture();
}

TEST_F(DatabaseTerminal, ListsKnownFilelistsDropsTheDeletedOneAndViews) {
    MakeLists();
    ASSERT_NE(ReadFile(home / "TOLVANE.LDR").find("bbs3"), std::string::npos);
    fs::remove(dir / "bbs3" / "BBS3.LST");
    auto t = Run({"-B"});
    ASSERT_TRUE(t->WaitFor("N Avaialble BBS filelist [2]")) << t->Capture();
    EXPECT_NE(t->Capture().find("  Station 1 BBS"), std::string::npos) << t->Capture();
    EXPECT_NE(t->Capture().find("  Station 2 BBS"), std::string::npos) << t->Capture();
    EXPECT_EQ(t->Capture().find("Station 3"), std::string::npos) << t->Capture();
    const std::string ldr = ReadFile(home / "TOLVANE.LDR");
    EXPECT_EQ(ldr.find("bbs3"), std::string::npos) << ldr;
    EXPECT_NE(ldr.find("bbs2"), std::string::npos) << ldr;
    t->Keys({"Down", "Enter"});
    ASSERT_TRUE(t->WaitFor("[ BBS2.LST ]")) << t->Capture();
    ASSERT_TRUE(t->WaitFor("Press any key")) << t->Capture();  // the news box of a first view
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("F7 find")) << t->Capture();
    EXPECT_NE(t->Capture().find("S2F0.ZIP"), std::string::npos) << t->Capture();
    t->Keys({"F10"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
}

TEST_F(DatabaseTerminal, GlobalFindByNameOpensTheSecondFilelistOnItsHit) {
    MakeLists();
    auto t = Run({"-V", (dir / "bbs1" / "BBS1.LST").string()});
    ASSERT_TRUE(t->WaitFor("Press any key")) << t->Capture();  // the news box of a first view
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("F7 find")) << t->Capture();
    t->Keys({"C-F7"});
    ASSERT_TRUE(t->WaitFor("Global find items")) << t->Capture();
    t->Keys({"C-y"});
    t->Type("*.rar");
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("Found value items file name [3] listed in 3 filelist(s)"))
        << t->Capture();
    const std::string screen = t->Capture();
    EXPECT_NE(screen.find("Station 1 BBS   \xE2\x94\x82S1F31.RAR"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Station 3 BBS   \xE2\x94\x82S3F33.RAR"), std::string::npos) << screen;
    t->Keys({"Down"});
    ASSERT_TRUE(t->WaitFor("[ Station 2 BBS: AREA2 - Files ]")) << t->Capture();
    t->Keys({"Enter"});
    // The second filelist, its hit on the cursor row with five lines above it.
    ASSERT_TRUE(t->WaitFor("[ BBS2.LST ]")) << t->Capture();
    ASSERT_TRUE(t->WaitFor("Press any key")) << t->Capture();
    t->Keys({"Enter"});
    ASSERT_TRUE(t->WaitFor("F7 find")) << t->Capture();
    const auto lines = t->Lines();
    ASSERT_GT(lines.size(), 9u);
    EXPECT_EQ(lines[3 + 5].rfind("S2F32.RAR", 0), 0u) << t->Capture();
    t->Keys({"F10"});
    ASSERT_TRUE(t->WaitFor("EXIT=0")) << t->Capture();
}

}  // namespace
}  // namespace tolvane::test
