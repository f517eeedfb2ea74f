/*
 * Keeps a fixed table of hooks and one handler for three terminating signals. The first
 * registration saves the previous actions and installs the handler, which runs the hooks in order
 * and then hands the signal to the saved action.
 */
#include "platform/sys/signal_safe.h"

#include <unistd.h>

#include <csignal>

namespace tolvane::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMaxHooks = 8;
void (*gHooks[kMaxHooks])() = {};
volatile sig_atomic_t gHookCount = 0;
struct sigaction gPrevious[3]{};
bool gInstalled = false;

void OnSignal(int sig) {
    for (int i = 0; i < gHookCount; ++i) gHooks[i]();
    for (int i = 0; i < 3; ++i) {
        if (kSignals[i] != sig) continue;
        const struct sigaction& prev = gPrevious[i];
        if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL &&
            prev.sa_handler != SIG_IGN) {
            prev.sa_handler(sig);
            return;
        }
        if (prev.sa_flags & SA_SIGINFO) {
            prev.sa_sigaction(sig, nullptr, nullptr);
            return;
        }
    }
    // The signal is blocked while its own handler runs, so the raised one takes the default action
    // once this function returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void UnlinkForSignal(const char* path) {
    if (path && *path) (void)unlink(path);
}

void AddTerminationHook(void (*hook)()) {
    for (int i = 0; i < gHookCount; ++i)
        if (gHooks[i] == hook) return;
    if (gHookCount >= kMaxHooks) return;
    // The slot is filled before the count rises, as the handler calls the slots below the count.
    gHooks[gHookCount] = hook;
    gHookCount = gHookCount + 1;
    if (gInstalled) return;
    gInstalled = true;
    for (int i = 0; i < 3; ++i) {
        sigaction(kSignals[i], nullptr, &gPrevious[i]);
        if (gPrevious[i].sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(kSignals[i], &sa, nullptr);
    }
}

}  // namespace tolvane::platform
