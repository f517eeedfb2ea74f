// The real terminal for a full-screen mode: opened and attached for the run, given back and
// detached at every end of the run. Without a terminal the mode ends with a clear message and
// exit code 1.
#pragma once

#include <memory>
#include <string>

#include "frame/console.h"
#include "frame/run_end.h"
#include "frame/settings.h"
#include "platform/posix/tty_terminal.h"
#include "ui/screen.h"

namespace tolvane::app {

// Opens and attaches the terminal when there is one; false (and nothing attached) otherwise.
inline bool TryAttachRealTerminal() {
    static std::unique_ptr<platform::Terminal> terminal;
    if (terminal) return true;
    terminal = platform::OpenTtyTerminal(frame::Config().mouse);
    if (!terminal) return false;
    ui::AttachTerminal(terminal.get());
    frame::AtRunEnd([](int) {
        ui::GiveBackScreen();
        ui::AttachTerminal(nullptr);
        terminal.reset();
    });
    return true;
}

inline void AttachRealTerminal(const std::string& needsText) {
    if (!TryAttachRealTerminal()) frame::FatalError(needsText);
}

}  // namespace tolvane::app
