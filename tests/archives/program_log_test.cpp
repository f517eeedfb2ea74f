/*
 * Checks the run log at three levels: the text of one line, the choice of the file name, and whole
 * runs whose log is read back from disk. A run is described by a LogStart from Start, opened in a
 * scratch directory, written to and closed with an exit code; Texts then strips the stamps so the
 * lines can be compared whatever the clock says. Open has to succeed before Write has any effect,
 * and Close turns logging off again. The signal test uses OpenRunLog and RunLog in a forked child
 * instead, since the signal must end a real process.
 */
#include "archives/program_log.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace tolvane::archives {
namespace {

// The slash is added because programDir is joined directly with the file name, as the LogFileName
// cases below also show. The arguments come back behind the program path on the Execute line.
LogStart Start(const std::filesystem::path& dir, const std::string& value, unsigned limit = 0) {
    LogStart s;
    s.logFileValue = value;
    s.eraseLogSizeKb = limit;
    s.programDir = dir.string() + "/";
    s.programName = "TOLVANE";
    s.programPath = "/usr/bin/tolvane";
    s.arguments = {"-C", "files.lst"};
    s.systemName = "Linux";
    return s;
}

// The texts of the lines, without the date and time stamp.
std::vector<std::string> Texts(const std::string& log) {
    std::vector<std::string> texts;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find("\r\n", start);
        // A last line without its line end is still collected; start then lands beyond the size
        // and ends the loop.
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        // The stamp is 14 bytes: five for the date, a blank, five for the time, a blank, the \xFE
        // mark and a blank. A shorter line is put in angle brackets, so a broken stamp shows up in
        // the comparison and substr is not called past the end.
        texts.push_back(line.size() >= 14 ? line.substr(14) : "<" + line + ">");
        start = end + 2;
    }
    return texts;
}

TEST(ProgramLog, LineFormat) {
    platform::LocalNow now;
    now.day = 5;
    now.month = 3;
    now.hour = 7;
    now.minute = 9;
    // Day comes before month, and single digits are padded with a zero, which keeps the stamp at a
    // fixed width.
    EXPECT_EQ(LogLine("Open  : x", now), "05/03 07:09 \xFE Open  : x\r\n");
    // Line ends inside a text become blanks one for one, so one call to LogLine gives exactly one
    // line in the file.
    EXPECT_EQ(LogLine("two\nlines\r", now), "05/03 07:09 \xFE two lines \r\n");
}

TEST(ProgramLog, FileName) {
    EXPECT_EQ(LogFileName("", "/home/op/.config/tolvane/", "TOLVANE"), "");
    // The keyword is matched without regard to case and puts the log in the program directory
    // under the program's name.
    EXPECT_EQ(LogFileName("&execute", "/home/op/.config/tolvane/", "TOLVANE"),
              "/home/op/.config/tolvane/TOLVANE.LOG");
    // Whatever extension the setting has is replaced, and one is added where there is none. It
    // comes out as LOG after FIDO and as log after tolvane, which matters on a file system that
    // tells the two apart.
    EXPECT_EQ(LogFileName("/var/log/FIDO.TXT", "/x/", "TOLVANE"), "/var/log/FIDO.LOG");
    EXPECT_EQ(LogFileName("/var/log/tolvane.txt", "/x/", "TOLVANE"), "/var/log/tolvane.log");
    EXPECT_EQ(LogFileName("/var/log/tolvane", "/x/", "TOLVANE"), "/var/log/tolvane.log");
    // Only the first character can be checked, because the rest depends on the directory the test
    // is started in.
    EXPECT_EQ(LogFileName("rel/X", "/x/", "TOLVANE").front(), '/');  // made a full path
}

// Two runs share one log file. The Created line appears once, when the file is made, and the
// second run appends behind an empty text that separates it from the first.
TEST(ProgramLog, StartAndExitLines) {
    test::ScratchDir dir;
    {
        ProgramLog log;
        ASSERT_TRUE(log.Open(Start(dir.path(), "&EXECUTE")));
        log.Write("Mode: Write help");
        log.Close(0);
    }
    {
        ProgramLog log;
        ASSERT_TRUE(log.Open(Start(dir.path(), "&EXECUTE")));
        log.Close(1);
        log.Write("after the end");  // logging is off
    }
    auto texts = Texts(test::ReadFile(dir / "TOLVANE.LOG"));
    std::vector<std::string> expected = {"Created LOG file for program TOLVANE",
                                         "",
                                         "Execute: /usr/bin/tolvane -C files.lst",
                                         "Mode: Write help",
                                         "Exit to Linux #0",
                                         "",
                                         "Execute: /usr/bin/tolvane -C files.lst",
                                         "Exit to Linux #1"};
    EXPECT_EQ(texts, expected);
}

TEST(ProgramLog, SizeLimit) {
    // The size is compared in whole kilobytes: 11263 / 1024 is 10, which is not above the limit of
    // 10, so the log is kept, while 11264 gives 11 and the log starts anew.
    for (auto [size, kept] :
         {std::pair{10239, true}, {10240, true}, {11263, true}, {11264, false}}) {
        test::ScratchDir dir;
        test::WriteFile(dir / "TOLVANE.LOG", std::string(static_cast<size_t>(size), 'x'));
        ProgramLog log;
        ASSERT_TRUE(log.Open(Start(dir.path(), "&EXECUTE", 10)));
        log.Close(0);
        std::string content = test::ReadFile(dir / "TOLVANE.LOG");
        // Old content still at the head of the file proves that the run appended to it.
        EXPECT_EQ(content.compare(0, 3, "xxx") == 0, kept) << size;
        if (!kept) {
            EXPECT_EQ(Texts(content)[0], "Created LOG file for program TOLVANE");
        }
    }
}

TEST(ProgramLog, UnwritableLogLeavesLoggingOff) {
    test::ScratchDir dir;
    test::WriteFile(dir / "file", "");
    ProgramLog log;
    // The program directory would lie under a regular file: it cannot be made.
    EXPECT_FALSE(log.Open(Start(dir / "file" / "home", "&EXECUTE")));
    EXPECT_FALSE(log.IsOn());
    // Callers do not have to test IsOn first: Write and Close after a failed Open must simply do
    // nothing.
    log.Write("nothing happens");
    log.Close(0);
    // An empty setting means no log is wanted, and Open reports that as false just like a failure.
    EXPECT_FALSE(log.Open(Start("/tmp", "")));
}

}  // namespace
}  // namespace tolvane::archives

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace tolvane::archives {
namespace {

// A run ended by a signal still gets its exit line (128 + the signal), and the signal still ends
// the process.
TEST(ProgramLog, SignalsWriteTheExitLine) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        test::ScratchDir dir;
        // Text still in the buffer would be copied into the child by fork and could then be
        // printed twice.
        fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child leaves through _exit so that it never returns into the test runner. Either
            // exit code makes WIFSIGNALED false in the parent, and the two numbers tell a failed
            // open from a signal that did not end the process.
            if (!OpenRunLog(Start(dir.path(), "&EXECUTE"))) _exit(2);
            RunLog().Write("working");
            raise(sig);
            _exit(3);  // not reached
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);
        std::string log = test::ReadFile(dir / "TOLVANE.LOG");
        auto texts = Texts(log);
        ASSERT_FALSE(texts.empty());
        // For SIGTERM, which is 15, the line reads #143.
        EXPECT_EQ(texts.back(), "Exit to Linux #" + std::to_string(128 + sig)) << log;
        EXPECT_EQ(texts[texts.size() - 2], "working");
        // The stamp has the same form as every other line.
        size_t last = log.rfind("\r\n", log.size() - 3);
        // The log ends in a line end at size - 2, so the search starts one position before it and
        // finds the end of the line above. What follows is the last line with its stamp.
        std::string line = log.substr(last + 2);
        EXPECT_TRUE(line[2] == '/' && line[5] == ' ' && line[8] == ':' && line[12] == '\xFE')
            << line;
    }
}

}  // namespace
}  // namespace tolvane::archives
