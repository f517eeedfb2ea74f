#include "platform/posix/signals/signals.h"

#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>

namespace tolvane::platform {
namespace {

constexpr int kTerminating[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#if defined(__SANITIZE_ADDRESS__)
constexpr int kCrash[] = {0};
#else
constexpr int kCrash[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
#endif

constexpr int kMaxSteps = 16;
std::atomic<SignalStep> gSteps[kMaxSteps];

constexpr int kMaxFiles = 16;
struct FileSlot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};
FileSlot gFiles[kMaxFiles];

std::mutex gInstallLock;
bool gOwnXfsz = false;  // SIGXFSZ ignored by InstallSignalHandlers (children get the default)
bool gInstalled = false;

// Mapped ranges whose SIGBUS is a file cut short, not a crash (MappedRangeGuard).
constexpr int kMaxGuards = 8;
struct GuardSlot {
    std::atomic<bool> used{false};
    std::atomic<uintptr_t> begin{0};  // 0 while the slot is being filled or emptied
    std::atomic<size_t> size{0};
    std::atomic<bool> hit{false};
};
GuardSlot gGuards[kMaxGuards];
std::mutex gBusLock;
bool gBusInstalled = false;
bool gBusIsCrash = false;     // SIGBUS ends the run through OnSignal (not under AddressSanitizer)
struct sigaction gBusBefore;  // the action before ours: AddressSanitizer's, or the default

// SIGINT and SIGQUIT while an external program runs.
std::mutex gExternalLock;
int gExternalDepth = 0;
struct sigaction gBeforeExternal[2];

void OnSignal(int sig) {
    const int saved = errno;
    for (int i = kMaxSteps - 1; i >= 0; --i) {
        const SignalStep step = gSteps[i].load(std::memory_order_acquire);
        if (step) step(sig);
    }
    for (FileSlot& f : gFiles)
        if (f.used.load(std::memory_order_acquire)) ::unlink(f.path);
    // The default action, so that the exit status names the signal.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    errno = saved;
}

// What a handler blocks while it runs: no step is interrupted by another terminating signal.
sigset_t BlockedInHandler() {
    sigset_t set;
    sigemptyset(&set);
    for (int other : kTerminating) sigaddset(&set, other);
    return set;
}

// A SIGBUS in a guarded range: the range is mapped anew as zeroed memory, so that the access
// that failed and every later one read zeroes, and the guard is marked. Any other SIGBUS is a
// crash, handled as the handler before ours would have.
void OnBus(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    const uintptr_t at = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
    for (GuardSlot& g : gGuards) {
        const uintptr_t begin = g.begin.load(std::memory_order_acquire);
        const size_t size = g.size.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at - begin >= size) continue;
        (void)::mmap(reinterpret_cast<void*>(begin), size, PROT_READ,
                     MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        g.hit.store(true, std::memory_order_release);
        errno = saved;
        return;
    }
    if (gBusIsCrash) {
        OnSignal(sig);
        return;
    }
    if (gBusBefore.sa_flags & SA_SIGINFO) {
        gBusBefore.sa_sigaction(sig, info, context);
        return;
    }
    if (gBusBefore.sa_handler != SIG_DFL && gBusBefore.sa_handler != SIG_IGN) {
        gBusBefore.sa_handler(sig);
        return;
    }
    // The default action: the access that failed runs again and ends the run.
    signal(SIGBUS, SIG_DFL);
    errno = saved;
}

// SIGBUS goes to OnBus from the first crash-signal set-up or guard on (`asCrash`: the run's
// crash handling is ours).
void InstallBus(bool asCrash) {
    std::lock_guard<std::mutex> lock(gBusLock);
    if (asCrash) gBusIsCrash = true;
    if (gBusInstalled) return;
    struct sigaction old {};
    sigaction(SIGBUS, nullptr, &old);
    if (old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO)) old.sa_handler = SIG_DFL;
    gBusBefore = old;
    struct sigaction sa {};
    sa.sa_sigaction = OnBus;
    sa.sa_flags = SA_SIGINFO;
    sa.sa_mask = BlockedInHandler();
    sigaction(SIGBUS, &sa, nullptr);
    gBusInstalled = true;
}

void Install(int sig) {
    if (sig <= 0) return;
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;  // ignored when we started: stays so
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sa.sa_mask = BlockedInHandler();
    sigaction(sig, &sa, nullptr);
}

void InstallOnce() {
    std::lock_guard<std::mutex> lock(gInstallLock);
    if (gInstalled) return;
    gInstalled = true;
    for (int sig : kTerminating) Install(sig);
    for (int sig : kCrash) {
        if (sig == SIGBUS)
            InstallBus(true);
        else
            Install(sig);
    }
}

}  // namespace

void InstallSignalHandlers() {
    InstallOnce();
    struct sigaction old {};
    sigaction(SIGXFSZ, nullptr, &old);
    if (old.sa_handler == SIG_DFL) {
        signal(SIGXFSZ, SIG_IGN);
        gOwnXfsz = true;
    }
}

bool IsTerminatingSignal(int sig) {
    for (int s : kTerminating)
        if (s == sig) return true;
    return false;
}

bool IsCrashSignal(int sig) {
    for (int s : kCrash)
        if (s != 0 && s == sig) return true;
    return false;
}

int AddSignalStep(SignalStep step) {
    InstallOnce();
    for (int i = 0; i < kMaxSteps; ++i) {
        SignalStep expected = nullptr;
        if (gSteps[i].compare_exchange_strong(expected, step)) return i;
    }
    return -1;
}

void RemoveSignalStep(int handle) {
    if (handle >= 0 && handle < kMaxSteps) gSteps[handle].store(nullptr);
}

RemoveFileOnSignal::RemoveFileOnSignal(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.empty() || text.size() >= PATH_MAX) return;
    InstallOnce();
    for (int i = 0; i < kMaxFiles; ++i) {
        FileSlot& f = gFiles[i];
        bool expected = false;
        if (f.used.load() || !f.used.compare_exchange_strong(expected, true)) continue;
        // Written while the slot is marked used but before any handler can see a path: a
        // signal in between removes an empty name, which fails harmlessly.
        f.path[0] = '\0';
        std::memcpy(f.path, text.c_str(), text.size() + 1);
        slot_ = i;
        return;
    }
}

RemoveFileOnSignal::~RemoveFileOnSignal() {
    Forget();
}

void RemoveFileOnSignal::Forget() {
    if (slot_ >= 0) gFiles[slot_].used.store(false, std::memory_order_release);
    slot_ = -1;
}

MappedRangeGuard::MappedRangeGuard(const void* data, size_t size) {
    if (!data || size == 0) return;
    InstallBus(false);
    for (int i = 0; i < kMaxGuards; ++i) {
        GuardSlot& g = gGuards[i];
        bool expected = false;
        if (g.used.load() || !g.used.compare_exchange_strong(expected, true)) continue;
        g.hit.store(false);
        g.size.store(size, std::memory_order_release);
        g.begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
        slot_ = i;
        return;
    }
}

MappedRangeGuard::~MappedRangeGuard() {
    if (slot_ < 0) return;
    GuardSlot& g = gGuards[slot_];
    g.begin.store(0, std::memory_order_release);
    g.size.store(0, std::memory_order_release);
    g.used.store(false, std::memory_order_release);
}

bool MappedRangeGuard::Hit() const {
    return slot_ >= 0 && gGuards[slot_].hit.load(std::memory_order_acquire);
}

ExternalProgramSignals::ExternalProgramSignals() {
    std::lock_guard<std::mutex> lock(gExternalLock);
    if (gExternalDepth++ > 0) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &gBeforeExternal[0]);
    sigaction(SIGQUIT, &ignore, &gBeforeExternal[1]);
}

ExternalProgramSignals::~ExternalProgramSignals() {
    std::lock_guard<std::mutex> lock(gExternalLock);
    if (--gExternalDepth > 0) return;
    sigaction(SIGINT, &gBeforeExternal[0], nullptr);
    sigaction(SIGQUIT, &gBeforeExternal[1], nullptr);
}

void RemoveFileFromSignal(const char* path) {
    if (path && *path) (void)::unlink(path);
}

bool WriteFromSignal(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void RestoreChildSignals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_DFL) continue;
        // Our handlers, our SIGPIPE and our SIGXFSZ.
        bool reset = now.sa_handler != SIG_IGN || sig == SIGPIPE || (sig == SIGXFSZ && gOwnXfsz);
        // SIGINT and SIGQUIT ignored for the external program's sake; one ignored when the
        // program started stays ignored, as do other signals ignored then (nohup).
        if (gExternalDepth > 0 && (sig == SIGINT || sig == SIGQUIT))
            reset = gBeforeExternal[sig == SIGINT ? 0 : 1].sa_handler != SIG_IGN;
        if (reset) signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace tolvane::platform
