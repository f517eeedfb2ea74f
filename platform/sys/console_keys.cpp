#include "platform/sys/console_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <iterator>

#include "platform/posix/signals/signals.h"

namespace tolvane::platform {
namespace {

// The terminal's modes while a wait has them changed, for the signal handler.
termios gSavedModes{};
volatile sig_atomic_t gRawActive = 0;

// A signal during the wait gives the terminal its modes back before the run ends.
void OnSignalDuringWait(int) {
    if (gRawActive) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
    gRawActive = 0;
}

// Raw mode on a terminal for the duration of one wait; restored on every path, signals included.
class RawMode {
  public:
    RawMode() {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &gSavedModes) == 0) {
            step_ = AddSignalStep(OnSignalDuringWait);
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
        if (installed_) RemoveSignalStep(step_);
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

  private:
    bool active_ = false;
    bool installed_ = false;
    int step_ = -1;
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
