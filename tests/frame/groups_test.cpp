/*
 * Checks how group and magic word files become lists in memory. ParseGroups works on text: a group
 * starts from the settings passed in, and its keys override single fields, which ApplyGroup later
 * copies back into a Settings. LoadGroups adds the search for the file on disk and, after an
 * error, a key prompt that may end the run by throwing RunEnded. The prompt's key reader is
 * replaced by the tests, so no keyboard is needed.
 */
#include "frame/groups.h"

#include <gtest/gtest.h>

#include "frame/run_end.h"
#include "support/test_env.h"

namespace tolvane::frame {
namespace {

// Settings that groups inherit from. The values are easy to recognise in a parsed group, so a
// field that was lost or overwritten by mistake shows up.
Settings Base() {
    Settings s;
    s.address = "2:5020/1";
    s.outboundPath = "/var/out/";
    s.trsFreq = "2:5020/9,Robot";
    s.binkleyStyle = true;
    s.arcMailAttr = 0x881;
    s.binkMailAttr = "dlo";
    s.pinPath = "/pins";
    s.filesDirMask = "*.LST";
    return s;
}

TEST(Groups, OneGroupOverridesOnlyTheKeysItNames) {
    // The tab and the run of blanks in the GROUP line shrink to single separators, giving the name
    // "Home net". The outbound path gains a closing slash.
    auto r = ParseGroups(
        "; my groups\r\n"
        "GROUP\tHome   net\r\n"
        "  ADDRESS 2:5020/1.7\r\n"
        "  OUTBOUNDPATH /tmp/out\r\n"
        "END\r\n",
        Base());
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.groups.size(), 1u);
    const Group& g = r.groups[0];
    EXPECT_EQ(g.name, "Home net");
    EXPECT_EQ(g.address, "2:5020/1.7");
    EXPECT_EQ(g.outboundPath, "/tmp/out/");
    EXPECT_EQ(g.trsFreq, "2:5020/9,Robot");
    EXPECT_TRUE(g.binkleyStyle);
    EXPECT_EQ(g.arcMailAttr, 0x881);
    EXPECT_EQ(g.binkMailAttr, "dlo");
    EXPECT_EQ(g.pinPath, "/pins");
    EXPECT_EQ(g.filesDirMask, "*.LST");
}

TEST(Groups, EveryKeyIsConverted) {
    // Values are normalised while read: a trailing H marks hexadecimal, so 181H is 0x181; ".hlox"
    // loses its dot and is cut to three letters; the masks go to upper case. PINPATH loses its
    // closing slash, while OUTBOUNDPATH keeps it.
    auto r = ParseGroups(
        "GROUP A\n"
        "outboundpath /o/\n"
        "BINKLEYSTYLE no\n"
        "ARCMAILATTR 181H\n"
        "BINKMAILATTR .hlox\n"
        "PINPATH /data/pin/\n"
        "FILESDIRMASK *.lst,*.txt\n"
        "TRSFREQ 2:5020/52,FileFix\n"
        "END\n"
        "GROUP B\n"
        "ARCMAILATTR 2177\n"
        "BINKMAILATTR clo\n",  // the file ends inside the group: the group is kept
        Base());
    ASSERT_FALSE(r.failed) << (r.errors.empty() ? "" : r.errors[0]);
    ASSERT_EQ(r.groups.size(), 2u);
    EXPECT_EQ(r.groups[0].outboundPath, "/o/");
    EXPECT_FALSE(r.groups[0].binkleyStyle);
    EXPECT_EQ(r.groups[0].arcMailAttr, 0x181);
    EXPECT_EQ(r.groups[0].binkMailAttr, "hlo");
    EXPECT_EQ(r.groups[0].pinPath, "/data/pin");
    EXPECT_EQ(r.groups[0].filesDirMask, "*.LST,*.TXT");
    EXPECT_EQ(r.groups[0].trsFreq, "2:5020/52,FileFix");
    EXPECT_EQ(r.groups[1].arcMailAttr, 2177);
    EXPECT_EQ(r.groups[1].binkMailAttr, "clo");
}

TEST(Groups, ReadingEndsSilently) {
    // Each text stops the reader early without counting as an error, and groups closed before that
    // point stay. In the first row group B is never reached; in the third B is already open and is
    // thrown away, so one group is left in both.
    struct Case {
        const char* text;
        size_t groups;
    } cases[] = {
        {"GROUP A\nEND\nSOMETHING else\nGROUP B\nEND\n", 1},  // top level word is not GROUP
        {"GROUP A\nEND\nGROUP\nGROUP B\nEND\n", 1},           // top level line without a space
        {"GROUP A\nEND\nGROUP B\nADDRESS\nEND\n", 1},         // body line without a space drops B
        {"", 0},
    };
    for (const auto& c : cases) {
        auto r = ParseGroups(c.text, Base());
        EXPECT_FALSE(r.failed) << c.text;
        EXPECT_EQ(r.groups.size(), c.groups) << c.text;
    }
}

TEST(Groups, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"GROUP A\nCOLOR red\nEND\n", "Error in groups environment. Incorrect number. Line 2"},
        {"\n;x\nGROUP A\nBINKLEYSTYLE maybe\nEND\n",
         "Error in system environment. Incorrect number. Line 4"},
        {"GROUP A\nARCMAILATTR 12G\n", "Error in system environment. Incorrect number. Line 2"},
        {"GROUP A\nARCMAILATTR 70000\n", "Error in system environment. Incorrect number. Line 2"},
        {"GROUP A\nTRSFREQ 2:0/5,Robot\n", "Error in system environment. Incorrect number. Line 2"},
        {"GROUP A\nTRSFREQ 2:5020/5,\n", "Error in system environment. Incorrect number. Line 2"},
        {"GROUP A\nTRSFREQ 2:5020/5 Robot\n",
         "Error in system environment. Incorrect number. Line 2"},
        {"GROUP A\nTRSFREQ 2:5020/5,A robot with a much too long name here\n",
         "Error in system environment. Incorrect number. Line 2"},
    };
    for (const auto& c : cases) {
        auto r = ParseGroups(c.text, Base());
        EXPECT_TRUE(r.failed) << c.text;
        // Must stop the test when it fails, because errors[0] is read next.
        ASSERT_EQ(r.errors.size(), 1u) << c.text;
        EXPECT_EQ(r.errors[0], c.error) << c.text;
    }
}

TEST(Groups, ApplyCopiesEveryField) {
    auto r = ParseGroups("GROUP A\nADDRESS 1:2/3\nBINKLEYSTYLE NO\nEND\n", Base());
    ASSERT_EQ(r.groups.size(), 1u);
    Settings s;
    s.trsFreq = "changed later";
    ApplyGroup(r.groups[0], s);
    EXPECT_EQ(s.address, "1:2/3");
    EXPECT_FALSE(s.binkleyStyle);
    EXPECT_EQ(s.trsFreq, "2:5020/9,Robot");  // the value current when the file was read
    EXPECT_EQ(s.outboundPath, "/var/out/");
    EXPECT_EQ(s.pinPath, "/pins");
}

struct PromptFixture : ::testing::Test {
    // The reader outlives a single test and may hold a reference to a local such as asked.
    // Resetting it here, which also happens after a failed assertion, keeps a later prompt from
    // calling it.
    void TearDown() override { SetPromptKeyReader(nullptr); }
};

TEST_F(PromptFixture, FileOnDiskFoundWithoutRegardToCase) {
    test::ScratchDir dir;
    test::WriteFile(dir / "tolvane.grp", "GROUP One\nADDRESS 2:1/1\nEND\n");
    auto groups = LoadGroups(dir.path(), Base());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].address, "2:1/1");

    test::ScratchDir empty;
    EXPECT_TRUE(LoadGroups(empty.path(), Base()).empty());
}

TEST_F(PromptFixture, ErrorsEmptyTheListAfterTheKey) {
    test::ScratchDir dir;
    // Group One is complete and correct, yet the unknown key in group Two costs the whole list,
    // not just the faulty group.
    test::WriteFile(dir / "TOLVANE.GRP", "GROUP One\nEND\nGROUP Two\nWHAT 1\nEND\n");
    int asked = 0;
    SetPromptKeyReader([&](int timeoutMs) {
        EXPECT_EQ(timeoutMs, 6000);
        ++asked;
        return 'x';
    });
    EXPECT_TRUE(LoadGroups(dir.path(), Base()).empty());
    EXPECT_EQ(asked, 1);

    SetPromptKeyReader([](int) { return -1; });  // time-out: goes on
    EXPECT_TRUE(LoadGroups(dir.path(), Base()).empty());

    // Esc is the one key tried here that ends the run: LoadGroups leaves by an exception with code
    // 50 instead of returning, so reaching the line after the call is itself a failure.
    SetPromptKeyReader([](int) { return 0x1B; });
    try {
        LoadGroups(dir.path(), Base());
        ADD_FAILURE() << "Esc must end the run";
    } catch (const RunEnded& end) {
        EXPECT_EQ(end.code, 50);
    }
}

TEST(MagicWords, ListAndRequestNames) {
    // A line counts when it holds a comma and does not start with ';', so two of the five remain,
    // with outer blanks removed. The request name is the second field: "Help text,HELP,password"
    // gives HELP.
    auto words = ParseMagicWords(
        "; comment, with a comma\n"
        "  New filelist,FILES  \n"
        "no comma here\n"
        "\n"
        "Help text,HELP,password\r\n");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], "New filelist,FILES");
    EXPECT_EQ(MagicWordRequestName(words[0]), "FILES");
    EXPECT_EQ(MagicWordRequestName(words[1]), "HELP");

    test::ScratchDir dir;
    // The directory must still be empty here, as this checks the single built-in entry used when
    // there is no file. Once the file is written below, its words replace that entry and are not
    // added to it.
    auto builtIn = LoadMagicWords(dir.path());
    ASSERT_EQ(builtIn.size(), 1u);
    EXPECT_EQ(MagicWordRequestName(builtIn[0]), "Files");

    test::WriteFile(dir / "Tolvane.Mgw", "A,B\nC\n");
    EXPECT_EQ(LoadMagicWords(dir.path()), std::vector<std::string>{"A,B"});
}

}  // namespace
}  // namespace tolvane::frame
