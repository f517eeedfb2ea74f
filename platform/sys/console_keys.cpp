#include "platform/sys/console_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <iterator>

namespace tolvane::platform {
namespace {

// The terminal's modes while a wait has them changed, for the signal handler.
termios gSavedModes{};
volatile sig_atomic_t gRawActive = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gPrevious[4]{};

// A signal during the wait gives the terminal its modes back first, then goes on as it would
// have: to the handler that was installed before (the log's exit line), or the default action.
void OnSignalDuringWait(int sig) {
    if (gRawActive) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
    gRawActive = 0;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] != sig) continue;
        sigaction(sig, &gPrevious[i], nullptr);
        void (*handler)(int) = gPrevious[i].sa_handler;
        if (!(gPrevious[i].sa_flags & SA_SIGINFO) && handler != SIG_DFL && handler != SIG_IGN) {
            handler(sig);
            return;
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Raw mode on a terminal for the duration of one wait; restored on every path, signals included.
class RawMode {
  public:
    RawMode() {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &gSavedModes) == 0) {
            for (size_t i = 0; i < std::size(kSignals); ++i) {
                struct sigaction sa {};
                sa.sa_handler = OnSignalDuringWait;
                sigemptyset(&sa.sa_mask);
                sigaction(kSignals[i], nullptr, &gPrevious[i]);
                if (gPrevious[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &sa, nullptr);
            }
            termios raw = gSavedModes;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            gRawActive = 1;
            active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
            installed_ = true;
        }
    }
    ~RawMode() {
        if (active_ && gRawActive) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
        gRawActive = 0;
        if (installed_) {
            for (size_t i = 0; i < std::size(kSignals); ++i) {
                struct sigaction now {};
                sigaction(kSignals[i], nullptr, &now);
                if (now.sa_handler == OnSignalDuringWait)
                    sigaction(kSignals[i], &gPrevious[i], nullptr);
            }
        }
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

  private:
    bool active_ = false;
    bool installed_ = false;
};

// -1 on time-out, -2 at end of input or error, else the byte.
int ReadByte(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left < 0) left = 0;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -2;
        if (r == 0) return -1;
        unsigned char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -2;
        return c;
    }
}

}  // namespace

int WaitConsoleKey(int timeoutMs) {
    RawMode raw;
    int c = ReadByte(timeoutMs);
    if (c < 0) return kNoKey;
    if (c == 0x1B && isatty(STDIN_FILENO)) {
        // A cursor or function key sends ESC followed by more bytes at once.
        int next = ReadByte(30);
        if (next >= 0) {
            while (ReadByte(10) >= 0) {
            }
            return 0;
        }
    }
    return c;
}

void DiscardPendingKeys() {
    if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace tolvane::platform
