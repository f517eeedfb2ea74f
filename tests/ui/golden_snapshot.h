// The screen of a modal widget while it waits for its next key, compared with a golden dump
// under tests/golden/ (TOLVANE_UPDATE_GOLDEN=1 rewrites them). The snapshot is taken the first
// time the key reader waits after the scripted keys are used up; then `closeKey` is typed so the
// widget ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/headless/headless_terminal.h"
#include "support/test_env.h"
#include "ui/events.h"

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

inline void ExpectGoldenDump(const std::string& name, const std::string& dump) {
    const auto path = SourceDir() / "tests" / "golden" / (name + ".txt");
    const char* update = std::getenv("TOLVANE_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << dump;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden screen " << path << " (run with TOLVANE_UPDATE_GOLDEN=1)";
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(dump, want.str()) << "screen differs from " << path;
}

}  // namespace tolvane::test
