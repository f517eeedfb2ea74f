// The console on a real (pseudo) terminal: colours, the progress line cleared before an error
// line, the bell only with SOUND on, code page 866 shown as UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "frame/console.h"
#include "frame/run_end.h"
#include "frame/settings.h"

namespace tolvane::frame {
namespace {

// Standard output goes to a pseudo terminal while an object lives (the console decides on its
// first output that it writes colours). Checks run after it is gone, so that the test's own
// messages reach the real standard output.
class Terminal {
  public:
    Terminal() {
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
        fflush(stdout);
        savedStdout_ = dup(STDOUT_FILENO);
        dup2(slave, STDOUT_FILENO);
        close(slave);
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~Terminal() {
        fflush(stdout);
        if (savedStdout_ >= 0) dup2(savedStdout_, STDOUT_FILENO);
        if (master_ >= 0) close(master_);
    }
    bool Ok() const { return master_ >= 0; }
    // Everything written since the last call (the terminal turns "\n" into "\r\n").
    std::string Take() {
        fflush(stdout);
        std::string out;
        char buf[4096];
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) break;
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

  private:
    int master_ = -1;
    int savedStdout_ = -1;
};

TEST(ConsoleOnATerminal, ErrorLineClearsAPendingProgressLine) {
    std::string out;
    bool colour = false;
    {
        Terminal tty;
        ASSERT_TRUE(tty.Ok());
        Config().sound = false;
        colour = ConsoleHasColour();
        ProgressLine("42% complete");
        ErrorLine("Read error");
        out = tty.Take();
    }
    EXPECT_TRUE(colour);
    EXPECT_EQ(out,
              "\r42% complete\x1b[K"  // the progress line
              "\r\x1b[K"              // cleared before the error line
              "\x1b[0;31m \xE2\x96\xA0 \x1b[1;33mError\x1b[0;31m \xE2\x96\xA0 \x1b[1;37mRead "
              "error\x1b[0m\r\n");
}

TEST(ConsoleOnATerminal, BellOnlyWithSound) {
    std::string quiet, loud;
    {
        Terminal tty;
        ASSERT_TRUE(tty.Ok());
        Config().sound = false;
        NothingToDo();
        quiet = tty.Take();
        Config().sound = true;
        NothingToDo();
        loud = tty.Take();
        Config().sound = false;
    }
    EXPECT_EQ(quiet.find('\a'), std::string::npos) << quiet;
    EXPECT_NE(loud.find('\a'), std::string::npos) << loud;
    EXPECT_NE(quiet.find("Nothing to do"), std::string::npos);
}

TEST(ConsoleOnATerminal, StatusLinesAndFatalEnds) {
    std::string status, fatal;
    std::vector<std::string> logged;
    std::vector<int> codes;
    {
        Terminal tty;
        ASSERT_TRUE(tty.Ok());
        SetLogWriter([&](std::string_view t) { logged.emplace_back(t); });
        StatusLine(kOpen, "\x8F\xA0\xAF\xAA\xA0");  // "Папка" in code page 866
        status = tty.Take();
        try {
            FatalError("Disk full");
        } catch (const RunEnded& end) {
            codes.push_back(end.code);
        }
        try {
            SimpleFatal("Base not found");
        } catch (const RunEnded& end) {
            codes.push_back(end.code);
        }
        fatal = tty.Take();
        SetLogWriter(nullptr);
    }
    EXPECT_EQ(status,
              "\x1b[1;33m \xE2\x96\xA0 \x1b[0;37mOpen  : "
              "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0\x1b[0m\r\n");
    EXPECT_EQ(codes, (std::vector<int>{1, 99}));
    EXPECT_NE(fatal.find("Error: Base not found\r\n"), std::string::npos) << fatal;
    // The log gets the status and error texts; the simple fatal is not logged.
    EXPECT_EQ(logged, (std::vector<std::string>{"Open  : \x8F\xA0\xAF\xAA\xA0", "Disk full"}));
}

TEST(ConsoleOnATerminal, ModeBanner) {
    std::string out;
    std::vector<std::string> logged;
    {
        Terminal tty;
        ASSERT_TRUE(tty.Ok());
        SetLogWriter([&](std::string_view t) { logged.emplace_back(t); });
        ModeBanner("BBS filelist view");
        SetLogWriter(nullptr);
        out = tty.Take();
    }
    EXPECT_EQ(out.rfind("\x1b[H\x1b[2J\x1b[1;37mTOLVANE   R97.3.12-Beta\x1b[0m\x1b[1;36m   BBS "
                        "filelist view\x1b[0m\r\n",
                        0),
              0u)
        << out;
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_EQ(logged[0], "Mode: BBS filelist view");
    EXPECT_EQ(logged[1], "System status");
    EXPECT_EQ(logged[2].rfind("Running under ", 0), 0u);
    EXPECT_EQ(logged[3].substr(0, 4), "Use ");
    EXPECT_EQ(logged[4], "Processing status");
    EXPECT_NE(out.find("\r\n\r\n\x1b[1;33m \xE2\x96\xA0 \x1b[0;37mProcessing status"),
              std::string::npos);
}

TEST(ConsoleOnATerminal, ControlBytesOfNamesAreShownNotSent) {
    // A file name made to retitle and clear the terminal, in both forms a text comes in.
    const std::string cp866 = "x\x1b]2;PWNED\x07\x1b[2J.LST";
    const std::string utf8 =
        "\xD0\x9F\x1b[2J\xC2\x9B"
        "2J.LST";  // "П", ESC, C1 CSI
    std::string shown866, shownUtf8;
    {
        Terminal tty;
        ASSERT_TRUE(tty.Ok());
        ConsoleWrite(cp866 + "\n");
        shown866 = tty.Take();
        ConsoleWrite(utf8);
        shownUtf8 = tty.Take();
    }
    EXPECT_EQ(shown866, "x\xE2\x86\x90]2;PWNED\xE2\x80\xA2\xE2\x86\x90[2J.LST\r\n");
    EXPECT_EQ(shownUtf8,
              "\xD0\x9F\xE2\x86\x90[2J\xEF\xBF\xBD"
              "2J.LST");
}

}  // namespace
}  // namespace tolvane::frame
