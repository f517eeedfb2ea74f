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

// Standard output goes to a pseudo terminal for the whole test program, so that the console
// decides once that it writes colours.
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

Terminal& Tty() {
    static Terminal terminal;
    return terminal;
}

TEST(ConsoleOnATerminal, ErrorLineClearsAPendingProgressLine) {
    ASSERT_TRUE(Tty().Ok());
    ASSERT_TRUE(ConsoleHasColour());
    Config().sound = false;
    Tty().Take();
    ProgressLine("42% complete");
    ErrorLine("Read error");
    std::string out = Tty().Take();
    EXPECT_EQ(out,
              "\r42% complete\x1b[K"      // the progress line
              "\r\x1b[K"                  // cleared before the error line
              "\x1b[0;31m \xE2\x96\xA0 \x1b[1;33mError\x1b[0;31m \xE2\x96\xA0 \x1b[1;37mRead error\x1b[0m\r\n");
}

TEST(ConsoleOnATerminal, BellOnlyWithSound) {
    ASSERT_TRUE(Tty().Ok());
    Tty().Take();
    Config().sound = false;
    NothingToDo();
    EXPECT_EQ(Tty().Take().find('\a'), std::string::npos);
    Config().sound = true;
    NothingToDo();
    EXPECT_NE(Tty().Take().find('\a'), std::string::npos);
    Config().sound = false;
}

TEST(ConsoleOnATerminal, StatusLinesAndFatalEnds) {
    ASSERT_TRUE(Tty().Ok());
    Tty().Take();
    std::vector<std::string> logged;
    SetLogWriter([&](std::string_view t) { logged.emplace_back(t); });
    StatusLine(kOpen, "\x8F\xA0\xAF\xAA\xA0");  // "Папка" in code page 866
    EXPECT_EQ(Tty().Take(), "\x1b[1;33m \xE2\x96\xA0 \x1b[0;37mOpen  : \xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0\x1b[0m\r\n");
    try {
        FatalError("Disk full");
        FAIL() << "FatalError returned";
    } catch (const RunEnded& end) {
        EXPECT_EQ(end.code, 1);
    }
    try {
        SimpleFatal("Base not found");
        FAIL() << "SimpleFatal returned";
    } catch (const RunEnded& end) {
        EXPECT_EQ(end.code, 99);
    }
    EXPECT_NE(Tty().Take().find("Error: Base not found\r\n"), std::string::npos);
    SetLogWriter(nullptr);
    // The log gets the status and error texts; the simple fatal is not logged.
    EXPECT_EQ(logged, (std::vector<std::string>{"Open  : \x8F\xA0\xAF\xAA\xA0", "Disk full"}));
}

}  // namespace
}  // namespace tolvane::frame
