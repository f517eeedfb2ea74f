/*
 * Feeds configuration text held in memory to SettingsReader and compares the resulting Settings,
 * messages and prompts with the expected ones. Tests of accepted input mostly go through Apply,
 * which reads one file and fails on any reported error. Tests of errors, includes and environment
 * names fill a Fixture's maps first and then call Read, whose hooks look names up in those maps
 * and append to the fixture's vectors. The settings stay in the fixture after Read, so a test can
 * also see what was kept or applied around a bad line.
 */
#include "frame/settings_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tolvane::frame {
namespace {

// Configuration files in memory, by name; records the messages and prompts.
struct Fixture {
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> env;
    std::vector<std::string> errors;
    std::vector<std::string> prompts;
    Settings settings;

    // Each call builds a new reader with its own error count, but settings, errors and prompts
    // belong to the fixture and carry over to the next call. The files must be in the map before
    // the call, since the hooks look them up while reading.
    int Read(const std::string& name = "TOLVANE.INI") {
        SettingsHooks hooks;
        // A null source stands for a missing file. The map key serves both as identity and as
        // shown name, so a file included again has the same identity, and the prompts can be
        // compared with the keys.
        hooks.open = [this](const std::string& n, std::string& identity,
                            std::string& shown) -> std::unique_ptr<SettingsLineSource> {
            auto it = files.find(n);
            if (it == files.end()) return nullptr;
            identity = shown = n;
            return LinesOfText(it->second);
        };
        // The view is copied into an owned string, so the message can be compared after the reader
        // is gone.
        hooks.error = [this](std::string_view m) { errors.emplace_back(m); };
        hooks.checkFile = [this](std::string_view n) { prompts.emplace_back(n); };
        hooks.env = [this](const std::string& n) -> std::optional<std::string> {
            auto it = env.find(n);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        SettingsReader reader(settings, hooks);
        reader.ReadFile(name);
        return reader.ErrorCount();
    }
};

// ASSERT macros need a function returning void, so a reported error is only recorded here and the
// settings are still returned for the caller's comparisons. The failure output shows the text and
// the first message.
Settings Apply(const std::string& text) {
    Fixture f;
    f.files["TOLVANE.INI"] = text;
    EXPECT_EQ(f.Read(), 0) << text << (f.errors.empty() ? "" : f.errors[0]);
    return f.settings;
}

TEST(SettingsReader, HasAllKeywords) {
    // The 51 keys of the file format, then this build's own: MOUSE and the sender of netmail
    // requests, USERNAME.
    const std::string names =
        "INCLUDE REM SOUND STATUSBARCOLOR MENUBARCOLOR MENUCOLOR HELPMSGCOLOR HELPCOLOR "
        "SCROLLBARCOLOR EDITSTRCOLOR MENUWINCOLOR GETWINDOWCOLOR VIEWWINDOWCOLOR "
        "HELPMENUWINCOLOR USEXMSMEMORY TEMPDRIVE CLOSEBUTTONCOLOR TITLECOLOR SCRSAVETIME "
        "ERRORWINDOWCOLOR LOGFILE OLDWINDOWSTYLE VIRTUALMEMSIZE ERASELOGSIZE VISUALBLINKCHAR "
        "VIEWFILECOMM VIEWDIRARCHIVE CHECKDISKS AUTOHALT USEUMB UNPACKRAR UNPACKARJ UNPACKZIP "
        "UNPACKLZH UNPACKHA FILESDIRMASK SPACETOCOMMENT PINPATH TRSFREQ INBOUNDFILES "
        "WORK_FRAMECOLOR ADDRESS BINKLEYSTYLE OUTBOUNDPATH DEFSCREENLINE BINKMAILATTR "
        "ARCMAILATTR USERDOSSHELL FREQLIST PACKPIN ANOUNCEAREAPOST "
        "MOUSE USERNAME";
    std::istringstream in(names);
    std::vector<std::string> expected{std::istream_iterator<std::string>(in), {}};
    // Both lists are sorted because the order of the keywords does not matter. Vectors keep
    // duplicates, so a keyword listed twice fails as surely as a missing or extra one.
    std::vector<std::string> keywords(SettingsKeywords().begin(), SettingsKeywords().end());
    std::sort(expected.begin(), expected.end());
    std::sort(keywords.begin(), keywords.end());
    EXPECT_EQ(keywords, expected);
}

// No file is read: these are the values of a default-constructed Settings, which remain for
// keywords that a file leaves out. Other tests lean on them to show that a line was skipped or
// refused.
TEST(SettingsReader, BuiltInDefaults) {
    Settings s;
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.statusBarColor, (std::array<uint8_t, 3>{0x74, 0x70, 0x78}));
    EXPECT_EQ(s.menuColor, (std::array<uint8_t, 10>{0x70, 0x70, 0x70, 0x74, 0x20, 0x24, 0x78, 0x78,
                                                    0x28, 0x28}));
    EXPECT_EQ(s.workFrameColor, (std::array<uint8_t, 7>{0x87, 0x8F, 0x1F, 0x8D, 0x8E, 0x1D, 0x1E}));
    EXPECT_EQ(s.useXmsMemory, 65535);
    EXPECT_EQ(s.scrSaveTime, 6000);
    EXPECT_EQ(s.tempDrive, "%TEMP%");
    EXPECT_EQ(s.logFile, "");
    EXPECT_EQ(s.eraseLogSize, 0);
    EXPECT_TRUE(s.viewDirArchive);
    EXPECT_EQ(s.filesDirMask, "*.ALL,*.LST,*.TXT");
    EXPECT_EQ(s.spaceToComment, 30);
    EXPECT_EQ(s.address, "-1:-1/-1");
    // The default address counts as not set, so callers can tell it from a configured one;
    // SpecialKeys checks the opposite case.
    EXPECT_FALSE(s.AddressSet());
    EXPECT_TRUE(s.binkleyStyle);
    EXPECT_EQ(s.outboundPath, "");
    EXPECT_EQ(s.defScreenLine, 50);  // this build views new indexes on the whole terminal
    EXPECT_EQ(s.DisplayLineMode(), 1);
    EXPECT_EQ(s.binkMailAttr, "dlo");
    EXPECT_EQ(s.arcMailAttr, 0x981);
    EXPECT_EQ(s.userName, "");
    EXPECT_EQ(s.userDosShell, "mc");
    EXPECT_EQ(s.userDosShellMenu, "~M~idnight Commander");
    EXPECT_FALSE(s.packPin);
    EXPECT_EQ(s.anounceAreaPost, "TOLVANE.ANOUNCE");
    EXPECT_EQ(s.unpackZip.program, "unzip");
    EXPECT_TRUE(s.inboundFiles.empty());
}

TEST(SettingsReader, ValueKinds) {
    // Numbers may be decimal or hexadecimal with a trailing H in either case, parted by blanks,
    // commas or both. A '=' before the value is optional, as the PINPATH line shows.
    Settings s = Apply(
        "SOUND no\n"
        "PACKPIN yes\n"
        "STATUSBARCOLOR 1FH,20 , 78h 0x\n"  // only three numbers are read; the fourth is ignored
        "MENUBARCOLOR 1 2\n"                // fewer numbers leave the rest
        "SPACETOCOMMENT 1EH\n"
        "ARCMAILATTR 65535\n"
        "USERNAME   Ivan   Petrov of a name longer than thirty-six characters\n"
        "AUTOHALT 1 2 3 4\n"
        "OUTBOUNDPATH /var/spool/Fido/Out\n"
        "PINPATH = /srv/pin/\n"
        "UNIX.MOUSE no\n");
    EXPECT_FALSE(s.sound);
    // mouse has three states: yes, no and unset. It is compared with false because a plain truth
    // test of an optional asks only whether it holds a value.
    EXPECT_EQ(s.mouse, false);
    EXPECT_EQ(Apply("MOUSE Yes").mouse, true);
    EXPECT_EQ(Apply("").mouse, std::nullopt);  // unset: the terminal decides
    EXPECT_TRUE(s.packPin);
    // 1FH is 0x1F and 78h is 0x78, while 20 has no H and stays decimal.
    EXPECT_EQ(s.statusBarColor, (std::array<uint8_t, 3>{0x1F, 20, 0x78}));
    EXPECT_EQ(s.menuBarColor, (std::array<uint8_t, 8>{1, 2, 0x20, 0x24, 0x78, 0x28, 0x78, 0x78}));
    // 1EH is 1 * 16 + 14 = 30.
    EXPECT_EQ(s.spaceToComment, 30);
    EXPECT_EQ(s.arcMailAttr, 65535);  // a value set is used as it stands
    // The blanks are collapsed before the cut. Cutting first would count the two extra blanks
    // after "Ivan" and leave 34 characters instead of 36.
    EXPECT_EQ(s.userName, "Ivan Petrov of a name longer than th");  // blanks collapsed, 36 kept
    EXPECT_EQ(s.autoHalt, (std::array<uint16_t, 3>{1, 2, 3}));
    EXPECT_EQ(s.outboundPath, "/var/spool/Fido/Out/");  // case kept, one trailing '/'
    // PINPATH loses its trailing '/', while OUTBOUNDPATH always ends in one, so code that joins
    // file names to them must treat the two differently.
    EXPECT_EQ(s.pinPath, "/srv/pin");
}

TEST(SettingsReader, ValueForms) {
    // Every form must give the same value: blanks, tabs or '=' after the keyword, leading blanks,
    // a comment after ';', a prefix that applies to this build, and a path with or without its
    // final '/'.
    for (const char* line : {"OUTBOUNDPATH /out", "OUTBOUNDPATH = /out", "OUTBOUNDPATH =/out",
                             "OUTBOUNDPATH\t\t/out/", "  OUTBOUNDPATH    /out ; comment",
                             "unix.OUTBOUNDPATH /out", "COLOR.OUTBOUNDPATH /out"}) {
        EXPECT_EQ(Apply(line).outboundPath, "/out/") << line;
    }
    // Lines of other builds and monochrome screens are skipped without an error.
    Settings s =
        Apply("DOS.SOUND NO\nOS/2.SOUND NO\nMONO.MENUCOLOR 1 2 3\nREM anything at all\n; c\n\n");
    // The skipped lines hold NO and a first colour of 1, so the defaults true and 0x70 show that
    // none of them was applied.
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.menuColor[0], 0x70);
}

TEST(SettingsReader, Errors) {
    struct Case {
        // A std::string because the last two texts hold a NUL byte. "SOUND\0YES" is 5 + 1 + 3 = 9
        // bytes; without the explicit length it would end after SOUND. The NUL does not part the
        // keyword from its value, hence the message without a reason.
        std::string text;
        const char* message;
    } cases[] = {
        {"SOUND", "Error in system environment. Line 1"},
        {"\n\nLOGFILE=x", "Error in system environment. Line 3"},
        {"FOO bar", "Error in system environment. Unknown identifier. Line 1"},
        {"DOS.X", "Error in system environment. Line 1"},  // no space: checked before prefixes
        {"BINKLEYSTYLE maybe", "Error in system environment. Incorrect number. Line 1"},
        {"MOUSE maybe", "Error in system environment. Incorrect number. Line 1"},
        {"DEFSCREENLINE 40", "Error in system environment. Incorrect number. Line 1"},
        {"SPACETOCOMMENT 256", "Error in system environment. Incorrect number. Line 1"},
        {"SCRSAVETIME 65536", "Error in system environment. Incorrect number. Line 1"},
        {"STATUSBARCOLOR 1 zz 3", "Error in system environment. Incorrect number. Line 1"},
        {"STATUSBARCOLOR = ;", "Error in system environment. Incorrect number. Line 1"},
        {"TRSFREQ 2:0/1,Robot", "Error in system environment. Incorrect number. Line 1"},
        {"TRSFREQ 2:5020/1", "Error in system environment. Incorrect number. Line 1"},
        {"TRSFREQ 2:5020/1,", "Error in system environment. Incorrect number. Line 1"},
        {"TRSFREQ 2:5020/1,a very long robot name that is far too long",
         "Error in system environment. Incorrect number. Line 1"},
        {std::string("SOUND\0YES", 9), "Error in system environment. Line 1"},
        {std::string("SOUND \0YES", 10), "Error in system environment. Incorrect number. Line 1"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.files["TOLVANE.INI"] = c.text;
        EXPECT_EQ(f.Read(), 1) << c.text;
        // Stops the test here on a mismatch, since errors[0] is read next.
        ASSERT_EQ(f.errors.size(), 1u) << c.text;
        EXPECT_EQ(f.errors[0], c.message) << c.text;
        EXPECT_EQ(f.prompts, std::vector<std::string>{"TOLVANE.INI"}) << c.text;
    }
}

TEST(SettingsReader, BadValuesKeepThePreviousOne) {
    Fixture f;
    f.files["TOLVANE.INI"] =
        "DEFSCREENLINE 43\nDEFSCREENLINE 40\nSTATUSBARCOLOR 1 2 x\nSOUND no\nSOUND perhaps\n";
    // The three errors are the 40, the x and "perhaps"; the valid lines between them are still
    // applied.
    EXPECT_EQ(f.Read(), 3);
    EXPECT_EQ(f.settings.defScreenLine, 43);
    // 43 gives the same mode as the default 50.
    EXPECT_EQ(f.settings.DisplayLineMode(), 1);
    // A list with a bad number changes nothing: 1 and 2 parse, but neither is stored because x
    // follows them.
    EXPECT_EQ(f.settings.statusBarColor, (std::array<uint8_t, 3>{0x74, 0x70, 0x78}));
    EXPECT_FALSE(f.settings.sound);
    EXPECT_EQ(f.prompts.size(), 1u);  // one prompt after the file
}

TEST(SettingsReader, SpecialKeys) {
    Settings s = Apply(
        "UNPACKZIP UnZip -C -o  -j\n"
        "USERDOSSHELL mc -u,~M~c with a very long menu text\n"
        "BINKMAILATTR out.HLO\n"
        "ANOUNCEAREAPOST my.announce area\n"
        "TRSFREQ 2:5020/1.0,Vemora Robot\n"
        "FILESDIRMASK *.lst,*.txt\n"
        "ADDRESS 2:5020/9999.7\n"
        "LOGFILE %HOME%/Tolvane.txt\n");
    EXPECT_EQ(s.unpackZip.program, "UnZip");  // original case, nothing appended
    // The first word is the program and the rest its arguments, with runs of blanks reduced to
    // one: "-o  -j" becomes "-o -j".
    EXPECT_EQ(s.unpackZip.arguments, "-C -o -j");
    EXPECT_EQ(s.userDosShell, "mc -u");
    // The '~' marks count towards the 20, so only 18 of these characters are visible in the menu.
    EXPECT_EQ(s.userDosShellMenu, "~M~c with a very lon");  // 20 characters
    // Only the part after the dot is kept, in lower case.
    EXPECT_EQ(s.binkMailAttr, "hlo");
    // The value ends at the first blank, so "area" is dropped, and the rest is upper-cased.
    EXPECT_EQ(s.anounceAreaPost, "MY.ANNOUNCE");
    // Here the blank is part of the robot's name and stays.
    EXPECT_EQ(s.trsFreq, "2:5020/1.0,VEMORA ROBOT");
    EXPECT_EQ(s.filesDirMask, "*.LST,*.TXT");
    EXPECT_EQ(s.address, "2:5020/9999.7");
    EXPECT_TRUE(s.AddressSet());
    EXPECT_EQ(s.logFile, "%HOME%/Tolvane.txt");  // HOME is not in this fixture's environment

    // USERDOSSHELL is ignored unless the comma follows the fifth character and is not the last.
    Settings t = Apply("USERDOSSHELL mc,x\nUSERDOSSHELL mcedit,\n");
    EXPECT_EQ(t.userDosShell, "mc");
    EXPECT_EQ(t.userDosShellMenu, "~M~idnight Commander");
}

TEST(SettingsReader, InboundFilesAddUpToNine) {
    std::string text;
    // Each line adds a path instead of replacing the one before, and the final '/' is dropped. The
    // tenth is ignored without an error, so the first nine stay in file order.
    for (int i = 1; i <= 10; ++i) text += "INBOUNDFILES /in/" + std::to_string(i) + "/\n";
    Settings s = Apply(text);
    ASSERT_EQ(s.inboundFiles.size(), 9u);
    EXPECT_EQ(s.inboundFiles[0], "/in/1");
    EXPECT_EQ(s.inboundFiles[8], "/in/9");
}

TEST(SettingsReader, EnvironmentInValues) {
    Fixture f;
    f.env = {{"FIDO", "/home/op/fido"}};
    f.files["TOLVANE.INI"] = "OUTBOUNDPATH %FIDO%/out\nPINPATH %NOPE%/pin\n";
    EXPECT_EQ(f.Read(), 0);
    EXPECT_EQ(f.settings.outboundPath, "/home/op/fido/out/");
    // An unknown name stays in the value with its '%' signs and is not an error.
    EXPECT_EQ(f.settings.pinPath, "%NOPE%/pin");
}

TEST(SettingsReader, LongLinesAreCut) {
    // The line has 13 + 1 + 300 = 314 characters. The 255 that are kept leave 242 for the value,
    // and the added '/' makes 243.
    std::string text = "OUTBOUNDPATH /" + std::string(300, 'a') + "\nSOUND NO\n";
    Settings s = Apply(text);
    EXPECT_EQ(s.outboundPath.size(),
              255u - 13u + 1u);  // 255 characters read, "OUTBOUNDPATH " dropped, '/' added
    // The rest of the long line must be skipped up to its end. If it were taken as a line of its
    // own, it would give an error and Apply would fail.
    EXPECT_FALSE(s.sound);
}

TEST(SettingsReader, IncludesCountTheirOwnLines) {
    Fixture f;
    f.files["TOLVANE.INI"] = "SOUND NO\nINCLUDE colours.ini\nBAD line\n";
    f.files["colours.ini"] = "; colours\nTITLECOLOR 1FH\nNOPE x\n";
    // Errors in an included file count towards the total of the read that included it.
    EXPECT_EQ(f.Read(), 2);
    // An included file writes to the same settings as the file that names it.
    EXPECT_EQ(f.settings.titleColor[0], 0x1F);
    ASSERT_EQ(f.errors.size(), 2u);
    EXPECT_EQ(f.errors[0],
              "Error in system environment. Unknown identifier. Line 3");  // colours.ini
    EXPECT_EQ(f.errors[1],
              "Error in system environment. Unknown identifier. Line 3");  // TOLVANE.INI
    EXPECT_EQ(f.prompts, (std::vector<std::string>{"colours.ini", "TOLVANE.INI"}));
}

// Each error is followed by the prompt naming the file that has it, once.
TEST(SettingsReader, ThePromptNamesTheFileWithTheError) {
    // The first two cases differ in whether the bad line stands before or after the INCLUDE;
    // neither order may blame extra.ini or prompt twice. In the third the including file has no
    // error of its own and gets no prompt.
    struct Case {
        const char* main;
        const char* extra;
        std::vector<std::string> prompts;
    } cases[] = {
        {"SOUND MAYBE\nINCLUDE extra.ini\n", "SOUND NO\n", {"TOLVANE.INI"}},
        {"INCLUDE extra.ini\nSOUND MAYBE\n", "SOUND NO\n", {"TOLVANE.INI"}},
        {"INCLUDE extra.ini\nSOUND NO\n", "SOUND MAYBE\n", {"extra.ini"}},
        {"SOUND NO\nINCLUDE extra.ini\n", "SOUND NO\n", {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.files["TOLVANE.INI"] = c.main;
        f.files["extra.ini"] = c.extra;
        f.Read();
        EXPECT_EQ(f.prompts, c.prompts) << c.main << "| " << c.extra;
    }
}

TEST(SettingsReader, MissingFilesAreSkipped) {
    Fixture f;
    // The main file itself may be missing: the map is still empty here.
    EXPECT_EQ(f.Read(), 0);
    f.files["TOLVANE.INI"] = "INCLUDE nowhere.ini\nSOUND NO\n";
    // The missing INCLUDE is passed over and the line after it still applies.
    EXPECT_EQ(f.Read(), 0);
    EXPECT_FALSE(f.settings.sound);
    EXPECT_TRUE(f.prompts.empty());
}

TEST(SettingsReader, IncludeLoopsAndDepthEndWithAnError) {
    Fixture loop;
    loop.files["TOLVANE.INI"] = "INCLUDE a.ini\n";
    loop.files["a.ini"] = "SOUND NO\nINCLUDE TOLVANE.INI\n";
    EXPECT_EQ(loop.Read(), 1);
    ASSERT_EQ(loop.errors.size(), 1u);
    EXPECT_NE(loop.errors[0].find("Line 2"), std::string::npos);
    EXPECT_FALSE(loop.settings.sound);

    Fixture deep;
    deep.files["TOLVANE.INI"] = "INCLUDE 1\n";
    // Files 1 to 39 each include the next number, so no name repeats and only a limit on depth can
    // end the chain with an error. Without one, the missing file 40 would be skipped and the count
    // would be 0.
    for (int i = 1; i < 40; ++i)
        deep.files[std::to_string(i)] = "INCLUDE " + std::to_string(i + 1) + "\n";
    EXPECT_EQ(deep.Read(), 1);
    EXPECT_NE(deep.errors[0].find("too deep"), std::string::npos);

    // Files that include the next one twice over: 2^15 reads without a limit.
    Fixture wide;
    wide.files["TOLVANE.INI"] = "INCLUDE 1\nINCLUDE 1\n";
    for (int i = 1; i < 15; ++i)
        wide.files[std::to_string(i)] =
            "INCLUDE " + std::to_string(i + 1) + "\nINCLUDE " + std::to_string(i + 1) + "\n";
    wide.files["15"] = "SOUND NO\n";
    // The chain is only 16 files deep, which the depth limit must allow, so the limit on the
    // number of files is what ends this read. The INCLUDE lines still waiting at every level must
    // not add errors of their own.
    EXPECT_EQ(wide.Read(), 1);
    ASSERT_EQ(wide.errors.size(), 1u);
    EXPECT_NE(wide.errors[0].find("Too many INCLUDE files."), std::string::npos);
    EXPECT_EQ(wide.prompts.size(), 1u);
    // Only file 15 turns the sound off, so at least one descent reached the bottom before the
    // limit.
    EXPECT_FALSE(wide.settings.sound);
}

}  // namespace
}  // namespace tolvane::frame
