// The screen of a modal widget while it waits for its next key, compared with a golden dump
// under tests/golden/ (TOLVANE_UPDATE_GOLDEN=1 rewrites them). The snapshot is taken the first
// time the key reader waits after the scripted keys are used up; then `closeKey` is typed so the
// widget ends. ExpectGoldenDump (ui_fixture.h) compares the dump.
#pragma once

#include <string>

#include "platform/headless/headless_terminal.h"
#include "ui/events.h"
#include "ui/ui_fixture.h"

namespace tolvane::test {

struct IdleSnapshot : ui::IdleTask {
    IdleSnapshot(platform::HeadlessTerminal& t, ui::KeyCode close) : term(t), closeKey(close) {
        ui::RegisterIdleTask(this);
    }
    ~IdleSnapshot() override { ui::UnregisterIdleTask(this); }
    void OnWait() override {
        if (taken || !term.ScriptDone()) return;
        dump = term.Dump();
        taken = true;
        term.PushKey(closeKey);
    }
    platform::HeadlessTerminal& term;
    ui::KeyCode closeKey;
    std::string dump;
    bool taken = false;
};

}  // namespace tolvane::test
