// The real tolvane run as a process (no terminal): usage, switches, exit codes, the settings
// file's errors and prompt, the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/test_env.h"

namespace tolvane::test {
namespace {

// Compared byte for byte with the output, including the empty line at the end. Its first line is
// also the complete answer to --version, so a new release text has to be changed in both places.
const char* kUsage =
    "TOLVANE   R97.3.12   BBS filelist processor\n"
    "Free software for FidoNet node and point operators\n"
    "Using:\n"
    "  TOLVANE -C [FileName]        -- create new index file\n"
    "  TOLVANE -U [FileName]        -- update index file\n"
    "  TOLVANE -F                   -- view ready files request\n"
    "  TOLVANE -V[+-*] [FileName]   -- view BBS filelist\n"
    "  TOLVANE FileName             -- view [FileName] BBS filelist\n"
    "  TOLVANE                      -- enhanced menu\n"
    "  TOLVANE -?                   -- show this help\n"
    "\n"
    "Done.\n"
    "\n";

// Gives a test its own settings directory, which is also the working directory of the runs.
// Several calls to Run on one Home add to the same log, while two tests never see each other's
// files.
struct Home {
    ScratchDir dir;
    std::vector<std::string> Env() const { return {"TOLVANE_HOME=" + dir.path().string()}; }
    // The default input is empty, so a prompt meets the end of input at once instead of waiting
    // for a key.
    ProcessResult Run(const std::vector<std::string>& args, const std::string& input = {}) const {
        return RunProcess(TolvaneBin(), args, input, Env(), dir.path());
    }
    // Checks the form of the stamp on each line and returns the texts behind it. The EXPECT does
    // not stop the function, so the length is tested again before substr; a line that is too short
    // is returned whole.
    std::vector<std::string> LogTexts() const {
        std::string log = ReadFile(dir / "TOLVANE.LOG");
        std::vector<std::string> texts;
        size_t start = 0;
        while (start < log.size()) {
            size_t end = log.find("\r\n", start);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(start, end - start);
            // "DD/MM hh:mm \xFE text"
            EXPECT_TRUE(line.size() >= 14 && line[2] == '/' && line[8] == ':' && line[12] == '\xFE')
                << line;
            texts.push_back(line.size() >= 14 ? line.substr(14) : line);
            start = end + 2;
        }
        return texts;
    }
};

TEST(Entry, UsageTextForEveryHelpForm) {
    Home home;
    for (const char* arg : {"-?", "-H", "-h", "/?", "\\h", "--help"}) {
        ProcessResult r = home.Run({arg});
        EXPECT_EQ(r.exitCode, 0) << arg;
        EXPECT_EQ(r.out, kUsage) << arg;  // no colour codes without a terminal
    }
    // Unlike the help forms, this prints the title line and nothing else.
    ProcessResult v = home.Run({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "TOLVANE   R97.3.12   BBS filelist processor\n");
}

// Output that cannot be written is a failed run with one line on standard error.
TEST(Entry, AWriteErrorOnStandardOutputFailsTheRun) {
    // Writes to /dev/full fail as on a full disk, which makes the error repeatable. The device
    // belongs to Linux, hence the skip elsewhere.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    Home home;
    for (const char* arg : {"-?", "--version"}) {
        // The shell is there to redirect standard output while standard error is still captured.
        // With exec the program replaces the shell, so the exit code is its own, and the quoted $0
        // and $1 pass the program path and the argument on unchanged.
        ProcessResult r = RunProcess(
            "/bin/sh", {"-c", "exec \"$0\" \"$1\" > /dev/full", TolvaneBin().string(), arg}, "",
            home.Env(), home.dir.path());
        EXPECT_NE(r.exitCode, 0) << arg;
        EXPECT_EQ(r.err, "tolvane: cannot write to standard output\n") << arg;
    }
}

TEST(Entry, SettingsErrorsAnsweredWithEscEndTheRun) {
    Home home;
    WriteFile(home.dir / "TOLVANE.INI",
              "; sample\nSOUND NO\nFOO bar\nLOGFILE &EXECUTE\nDEFSCREENLINE 40\nSOUNDYES\n");
    // The byte 1b is the Esc key, sent through standard input in place of a keyboard.
    ProcessResult r = home.Run({"-?"}, "\x1b");
    EXPECT_EQ(r.exitCode, 50);
    std::string expected =
        "Error in system environment. Unknown identifier. Line 3\n"
        "Error in system environment. Incorrect number. Line 5\n"
        "Error in system environment. Line 6\n"
        "Please, check file: " +
        (home.dir / "TOLVANE.INI").string() +
        "\n"
        "Press key to continue, ESCape to quit (or wait 6 seconds)...\n"
        "Program terminated\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_FALSE(std::filesystem::exists(home.dir / "TOLVANE.LOG"));  // the log opens later
}

// Names on disk are UTF-8: a path in a message is shown as it is, not read as code page 866.
TEST(Entry, PathsInMessagesKeepTheirUtf8) {
    ScratchDir dir;
    std::filesystem::path home =
        dir /
        "\xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB8";  // Настройки
    std::filesystem::create_directory(home);
    WriteFile(home / "TOLVANE.INI", "FOO bar\n");
    // RunProcess is called directly because Home would point TOLVANE_HOME at the scratch directory
    // itself and not at the one with the Cyrillic name.
    ProcessResult r =
        RunProcess(TolvaneBin(), {"-?"}, "\x1b", {"TOLVANE_HOME=" + home.string()}, dir.path());
    EXPECT_EQ(r.exitCode, 50);
    // The path is searched for in the same bytes that were used to create it, so a conversion in
    // either direction would make this fail.
    EXPECT_NE(r.out.find("Please, check file: " + (home / "TOLVANE.INI").string() + "\n"),
              std::string::npos)
        << r.out;
}

TEST(Entry, SettingsErrorsAnsweredWithEnterOrEndOfInputGoOn) {
    Home home;
    WriteFile(home.dir / "tolvane.ini",
              "BADLINE\nLOGFILE &EXECUTE\n");  // found without regard to case
    // The empty string stands for the end of input, which has to count as consent, or a run
    // started by a script would be stopped by a faulty settings file.
    for (const char* input : {"\n", ""}) {
        ProcessResult r = home.Run({"-?"}, input);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("Please, check file: "), std::string::npos);
        EXPECT_NE(r.out.find(kUsage), std::string::npos) << r.out;
    }
    // The LOGFILE line comes after the bad one, so a log here shows that reading went on past the
    // error and that the valid setting was used.
    EXPECT_TRUE(std::filesystem::exists(home.dir / "TOLVANE.LOG"));
}

// TOLVANE.INI includes more.ini, which includes TOLVANE.INI again while it is still open. The
// second include is refused with a message instead of being followed, and Enter then lets the run
// finish normally.
TEST(Entry, IncludeLoopIsAnErrorNotAHang) {
    Home home;
    WriteFile(home.dir / "TOLVANE.INI", "INCLUDE more.ini\n");
    WriteFile(home.dir / "more.ini", "INCLUDE TOLVANE.INI\n");
    ProcessResult r = home.Run({"-?"}, "\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(
        r.out.find("Error in system environment. INCLUDE of a file that is being read. Line 1"),
        std::string::npos)
        << r.out;
}

// Two runs write to one log: help, which succeeds, and the viewer, which fails for want of a
// terminal. The empty text between them marks the start of the second run.
TEST(Entry, LogLinesOfARun) {
    Home home;
    WriteFile(home.dir / "TOLVANE.INI", "LOGFILE &EXECUTE\n");
    ProcessResult first = home.Run({"-?"});
    ASSERT_EQ(first.exitCode, 0);
    // A full-screen mode without a terminal ends with an error: the log still gets its exit line.
    ProcessResult second = home.Run({"-V", "files.lst"});
    EXPECT_EQ(second.exitCode, 1);
    // The log names the program by its resolved path, so links in the path given to the test have
    // to be resolved before comparing.
    std::string self = std::filesystem::canonical(TolvaneBin()).string();
    std::vector<std::string> texts = home.LogTexts();
    // Indexes 0 to 6 are read below, so fewer lines must stop the test here. The exit line of the
    // second run is taken from the back because other lines may stand before it.
    ASSERT_GE(texts.size(), 7u);
    EXPECT_EQ(texts[0], "Created LOG file for program TOLVANE");
    EXPECT_EQ(texts[1], "");
    EXPECT_EQ(texts[2], "Execute: " + self + " -?");
    EXPECT_EQ(texts[3], "Mode: Write help");
    EXPECT_EQ(texts[4], "Exit to Linux #0");
    EXPECT_EQ(texts[5], "");
    EXPECT_EQ(texts[6], "Execute: " + self + " -V files.lst");
    EXPECT_EQ(texts.back(), "Exit to Linux #1");
}

// The extension given in the setting is replaced by log, so runs.txt must not appear at all, not
// even empty.
TEST(Entry, LogFileSettingWithAnotherExtension) {
    Home home;
    WriteFile(home.dir / "TOLVANE.INI", "LOGFILE " + (home.dir / "runs.txt").string() + "\n");
    ASSERT_EQ(home.Run({"-?"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(home.dir / "runs.txt"));
    EXPECT_NE(ReadFile(home.dir / "runs.log").find("Exit to Linux #0"), std::string::npos);
}

// With no settings file the output is exactly the help text, without an error or a prompt. The
// config directory does not exist beforehand, and asking for help must not create the tolvane
// directory in it.
TEST(Entry, WithoutSettingsTheDefaultsHoldAndNothingIsCreated) {
    ScratchDir other;
    std::filesystem::path xdg = other / "config";
    ProcessResult none =
        RunProcess(TolvaneBin(), {"-?"}, {}, {"TOLVANE_HOME=", "XDG_CONFIG_HOME=" + xdg.string()},
                   other.path());
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, kUsage);
    EXPECT_FALSE(std::filesystem::exists(xdg / "tolvane"));
}

}  // namespace
}  // namespace tolvane::test
