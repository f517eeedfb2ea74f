#include "platform/posix/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>

#include "platform/keys/key_decoder.h"
#include "platform/output/line_mode.h"
#include "platform/output/mouse_choice.h"
#include "platform/output/screen_writer.h"
#include "platform/posix/signals/signals.h"

namespace tolvane::platform {
namespace {

// ---- state the signal handlers use (async-signal-safe access only) --------------------------

volatile sig_atomic_t gActive = 0;  // the screen is taken over
int gTtyFd = -1;
struct termios gOriginal;
char gLeave[256];
size_t gLeaveLength = 0;
int gSelfPipe[2] = {-1, -1};

void WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                struct pollfd p {
                    fd, POLLOUT, 0
                };
                poll(&p, 1, 100);
                continue;
            }
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void RestoreFromSignal() {
    if (!gActive) return;
    WriteAll(gTtyFd, gLeave, gLeaveLength);
    tcsetattr(gTtyFd, TCSADRAIN, &gOriginal);
    gActive = 0;
}

void Notify(char what) {
    if (gSelfPipe[1] >= 0) {
        int saved = errno;
        ssize_t ignored = write(gSelfPipe[1], &what, 1);
        (void)ignored;
        errno = saved;
    }
}

// The signals that end the program (crashes among them, except under AddressSanitizer, whose
// own handler must see them) put the terminal back first: a step of the one signal handler
// (platform/posix/signals), which then lets the signal take its course.
void OnTerminatingSignal(int) {
    RestoreFromSignal();
}

void OnStop(int) {
    int saved = errno;
    bool wasActive = gActive;
    RestoreFromSignal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    // Continued: the main loop takes the screen over again.
    signal(SIGTSTP, OnStop);
    if (wasActive) Notify('C');
    errno = saved;
}

void OnWinch(int) {
    Notify('W');
}

// Continued after a stop we did not see (SIGSTOP): the shell may have drawn over the screen and
// changed the terminal modes; the main loop takes the screen over again.
void OnContinue(int) {
    if (gActive) Notify('C');
}

uint64_t MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

// Input events kept at most while the program does not read them (a paste flood).
constexpr size_t kMaxQueuedEvents = 4096;

class TtyTerminal final : public Terminal {
  public:
    TtyTerminal(int fd, bool mouse) : fd_(fd), mouse_(mouse) {
        writer_.SetColourMode(ColourModeFromEnvironment(getenv("TERM"), getenv("COLORTERM")));
        QuerySize();
        ApplyRows();
    }
    ~TtyTerminal() override {
        GiveBack();
        close(fd_);
        if (gTtyFd == fd_) gTtyFd = -1;
    }

    CellGrid& Grid() override { return grid_; }
    void SetCursor(CursorState cursor) override { cursor_ = cursor; }
    CursorState Cursor() const override { return cursor_; }
    bool TakenOver() const override { return takenOver_; }
    bool HasMouse() const override { return mouse_; }
    uint64_t NowMs() override { return MonotonicMs(); }

    bool TakeOver() override {
        if (takenOver_) return true;
        if (tcgetattr(fd_, &original_) != 0) return false;
        if (!SetupPipe()) return false;
        gTtyFd = fd_;
        gOriginal = original_;
        std::string leave = LeaveSequence(mouse_);
        gLeaveLength = std::min(leave.size(), sizeof gLeave);
        memcpy(gLeave, leave.data(), gLeaveLength);
        InstallHandlers();
        EnterRaw();
        takenOver_ = true;
        QuerySize();
        ApplyRows();
        // In a terminal too small for the screen: wait for a resize, or give up on Esc.
        while (TooSmall()) {
            Flush();
            auto ev = WaitRaw(-1);
            if (ev && ev->kind == EventKind::kKey && ev->key == keys::kEsc) {
                GiveBack();
                return false;
            }
        }
        Flush();
        return true;
    }

    void GiveBack() override {
        if (!takenOver_) return;
        LeaveRaw();
        RemoveHandlers();
        takenOver_ = false;
        queue_.clear();
        decoder_ = KeyDecoder();
    }

    int SetRows(int mode) override {
        mode_ = mode;
        QuerySize();
        ApplyRows();
        return grid_.Rows();
    }

    void Flush() override {
        if (!takenOver_) return;
        if (TooSmall()) {
            DrawTooSmall();
            return;
        }
        tooSmallShown_ = false;
        std::string bytes = writer_.Flush(grid_, cursor_, columns_, rows_);
        if (!bytes.empty()) WriteAll(fd_, bytes.data(), bytes.size());
    }

    std::optional<InputEvent> WaitEvent(int timeoutMs) override {
        uint64_t deadline = timeoutMs < 0 ? 0 : NowMs() + static_cast<uint64_t>(timeoutMs);
        for (;;) {
            Flush();
            int left = -1;
            if (timeoutMs >= 0) {
                uint64_t now = NowMs();
                left = now >= deadline ? 0 : static_cast<int>(deadline - now);
            }
            auto ev = WaitRaw(left);
            if (!ev) return std::nullopt;
            if (TooSmall()) {
                // Only Esc and the terminal's own changes get through while the screen is hidden.
                if (ev->kind == EventKind::kMouse) continue;
                if (ev->kind == EventKind::kKey && ev->key != keys::kEsc) continue;
            }
            if (ev->kind == EventKind::kMouse && !grid_.InGrid(ev->mouse.x - 1, ev->mouse.y - 1))
                continue;
            return ev;
        }
    }

    bool EventWaiting() override {
        if (!queue_.empty()) return true;
        ReadAvailable(0);
        // A lone Esc counts once the Esc time-out has passed, also for a program that only asks
        // whether a key waits (a long scan checking for Esc) and never waits itself.
        if (decoder_.Pending() && NowMs() - pendingSince_ >= KeyDecoder::kEscTimeoutMs)
            Push(decoder_.Timeout());
        return !queue_.empty();
    }

    void DiscardInput() override {
        if (!takenOver_) return;
        tcflush(fd_, TCIFLUSH);
        char buf[4096];
        int flags = fcntl(fd_, F_GETFL);
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        while (read(fd_, buf, sizeof buf) > 0) {
        }
        fcntl(fd_, F_SETFL, flags);
        // Keep the terminal's own events (resize, resume); drop keys and mouse reports.
        std::deque<InputEvent> keep;
        for (auto& e : queue_)
            if (e.kind == EventKind::kResize || e.kind == EventKind::kResumed) keep.push_back(e);
        queue_ = std::move(keep);
        decoder_ = KeyDecoder();
    }

    void Sleep(int ms) override {
        Flush();
        if (ms <= 0) return;
        struct timespec ts {
            ms / 1000, (ms % 1000) * 1000000L
        };
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }

    void Bell() override { WriteAll(fd_, "\a", 1); }

    void RunOutside(const std::function<void()>& work) override {
        bool was = takenOver_;
        if (was) GiveBack();
        work();
        if (was) TakeOver();
    }

  private:
    // The grid's rows for the line mode on the terminal's current height.
    void ApplyRows() {
        int rows = LineModeRows(mode_, rows_);
        if (rows != grid_.Rows()) grid_.Resize(rows);
    }

    bool TooSmall() const { return columns_ < CellGrid::kColumns || rows_ < grid_.Rows(); }

    void DrawTooSmall() {
        if (tooSmallShown_ && shownColumns_ == columns_ && shownRows_ == rows_) return;
        tooSmallShown_ = true;
        shownColumns_ = columns_;
        shownRows_ = rows_;
        std::string s = "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
        s += "Terminal too small: " + std::to_string(columns_) + " x " + std::to_string(rows_);
        s += "\r\nTolvane needs at least 80 x " + std::to_string(grid_.Rows()) + ".";
        s += "\r\nEnlarge the window or press Esc.";
        WriteAll(fd_, s.data(), s.size());
        writer_.Invalidate();
    }

    bool SetupPipe() {
        if (gSelfPipe[0] >= 0) return true;
        if (pipe(gSelfPipe) != 0) return false;
        for (int fd : gSelfPipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        return true;
    }

    void InstallHandlers() {
        struct sigaction sa {};
        sigemptyset(&sa.sa_mask);
        signalStep_ = AddSignalStep(OnTerminatingSignal);
        sa.sa_handler = OnStop;
        sigaction(SIGTSTP, nullptr, &savedTstp_);
        if (savedTstp_.sa_handler != SIG_IGN) sigaction(SIGTSTP, &sa, nullptr);
        sa.sa_handler = OnWinch;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &sa, &savedWinch_);
        sa.sa_handler = OnContinue;
        sigaction(SIGCONT, &sa, &savedCont_);
    }

    void RemoveHandlers() {
        RemoveSignalStep(signalStep_);
        signalStep_ = -1;
        sigaction(SIGTSTP, &savedTstp_, nullptr);
        sigaction(SIGWINCH, &savedWinch_, nullptr);
        sigaction(SIGCONT, &savedCont_, nullptr);
    }

    void EnterRaw() {
        struct termios raw = original_;
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSAFLUSH, &raw);
        // Console lines still in stdout's buffer (a progress line's erasure) belong to the
        // user's screen: they go out before the screen is switched.
        fflush(stdout);
        std::string enter = EnterSequence(mouse_);
        WriteAll(fd_, enter.data(), enter.size());
        writer_.Invalidate();
        tooSmallShown_ = false;
        gActive = 1;
    }

    void LeaveRaw() {
        gActive = 0;
        std::string leave = LeaveSequence(mouse_);
        WriteAll(fd_, leave.data(), leave.size());
        // Mouse reports still on their way would otherwise land in the shell as text.
        tcsetattr(fd_, TCSAFLUSH, &original_);
    }

    void QuerySize() {
        struct winsize ws {};
        if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            columns_ = ws.ws_col;
            rows_ = ws.ws_row;
        } else if (columns_ == 0) {
            columns_ = 80;
            rows_ = 25;
        }
    }

    // Reads what the terminal has (waiting at most `timeoutMs`), decodes it into the queue, and
    // handles the self-pipe. Returns false when nothing came.
    void ReadAvailable(int timeoutMs) {
        struct pollfd fds[2] = {{fd_, POLLIN, 0}, {gSelfPipe[0], POLLIN, 0}};
        int n = poll(fds, gSelfPipe[0] >= 0 ? 2 : 1, timeoutMs);
        if (n <= 0) return;
        if (gSelfPipe[0] >= 0 && (fds[1].revents & POLLIN)) {
            char buf[64];
            ssize_t got;
            bool winch = false, resumed = false;
            while ((got = read(gSelfPipe[0], buf, sizeof buf)) > 0)
                for (ssize_t i = 0; i < got; ++i) {
                    if (buf[i] == 'W') winch = true;
                    if (buf[i] == 'C') resumed = true;
                }
            if (resumed && takenOver_) {
                EnterRaw();
                QuerySize();
                ApplyRows();
                queue_.push_back(InputEvent::Of(EventKind::kResumed));
            }
            if (winch) {
                QuerySize();
                ApplyRows();
                writer_.Invalidate();
                tooSmallShown_ = false;
                queue_.push_back(InputEvent::Of(EventKind::kResize));
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            ssize_t got = read(fd_, buf, sizeof buf);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                // The terminal went away: behave as on a hang-up.
                RestoreFromSignal();
                raise(SIGHUP);
                return;
            }
            if (got > 0) {
                lastInput_ = NowMs();
                bool was = decoder_.Pending();
                Push(decoder_.Feed(std::string_view(buf, static_cast<size_t>(got))));
                if (decoder_.Pending() && (!was || got > 0)) pendingSince_ = NowMs();
            }
        }
    }

    void Push(const std::vector<InputEvent>& events) {
        for (const auto& e : events) {
            if (e.kind == EventKind::kKey && SignalKey(e.key)) continue;
            if (queue_.size() < kMaxQueuedEvents) queue_.push_back(e);
        }
    }

    // Terminals with extended keyboard reports (kitty) send Ctrl-C, Ctrl-Z and Ctrl-\ as escape
    // sequences, which the line discipline does not see: raise their signals as it would have,
    // when the user's terminal settings give these keys those signals. (The plain bytes never
    // reach the program: ISIG turns them into signals.)
    bool SignalKey(keys::KeyCode key) {
        if (!(original_.c_lflag & ISIG)) return false;
        int sig = 0;
        if (key == 0x2E03 && original_.c_cc[VINTR] == 0x03)
            sig = SIGINT;
        else if (key == 0x2C1A && original_.c_cc[VSUSP] == 0x1A)
            sig = SIGTSTP;
        else if (key == 0x2B1C && original_.c_cc[VQUIT] == 0x1C)
            sig = SIGQUIT;
        if (!sig) return false;
        raise(sig);
        return true;
    }

    std::optional<InputEvent> WaitRaw(int timeoutMs) {
        uint64_t start = NowMs();
        for (;;) {
            if (!queue_.empty()) {
                InputEvent e = queue_.front();
                queue_.pop_front();
                return e;
            }
            int wait = timeoutMs;
            if (timeoutMs >= 0) {
                uint64_t spent = NowMs() - start;
                wait = spent >= static_cast<uint64_t>(timeoutMs)
                           ? 0
                           : timeoutMs - static_cast<int>(spent);
            }
            if (decoder_.Pasting()) {
                uint64_t since = NowMs() - lastInput_;
                if (since >= KeyDecoder::kPasteGapMs)
                    decoder_.EndPaste();
                else
                    wait = wait < 0 ? KeyDecoder::kPasteGapMs
                                    : std::min(wait, KeyDecoder::kPasteGapMs);
            }
            if (decoder_.Pending()) {
                uint64_t since = NowMs() - pendingSince_;
                int esc = since >= KeyDecoder::kEscTimeoutMs
                              ? 0
                              : KeyDecoder::kEscTimeoutMs - static_cast<int>(since);
                wait = wait < 0 ? esc : std::min(wait, esc);
            }
            ReadAvailable(wait);
            if (decoder_.Pending() && NowMs() - pendingSince_ >= KeyDecoder::kEscTimeoutMs) {
                // No more bytes within the Esc time-out: take what is pending as it stands.
                Push(decoder_.Timeout());
            }
            if (!queue_.empty()) continue;
            if (timeoutMs >= 0 && NowMs() - start >= static_cast<uint64_t>(timeoutMs))
                return std::nullopt;
        }
    }

    int fd_;
    bool mouse_;
    struct termios original_ {};
    int signalStep_ = -1;
    struct sigaction savedTstp_ {
    }, savedWinch_{}, savedCont_{};
    bool takenOver_ = false;
    int columns_ = 0, rows_ = 0;
    int mode_ = kAllRowsMode;
    bool tooSmallShown_ = false;
    int shownColumns_ = 0, shownRows_ = 0;
    CellGrid grid_{kMinScreenRows};
    CursorState cursor_{};
    ScreenWriter writer_;
    KeyDecoder decoder_;
    uint64_t pendingSince_ = 0;
    uint64_t lastInput_ =
        0;  // when the terminal last sent bytes  // when the decoder last got bytes it holds back
    std::deque<InputEvent> queue_;
};

}  // namespace

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

std::unique_ptr<Terminal> OpenTtyTerminal(std::optional<bool> mouseSetting) {
    if (!StdoutIsTerminal()) return nullptr;
    // A terminal that cannot move its cursor cannot show a screen.
    const char* term = getenv("TERM");
    if (!term || !*term || std::string_view(term) == "dumb") return nullptr;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const bool mouse = MouseReportingWanted(mouseSetting, term, getenv("TMUX") != nullptr);
    return std::make_unique<TtyTerminal>(fd, mouse);
}

}  // namespace tolvane::platform
