// A headless screen for widget tests: 80 x 25 cells in memory, keys from a script, and golden
// screen dumps under tests/golden/ (TOLVANE_UPDATE_GOLDEN=1 rewrites them).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/headless/headless_terminal.h"
#include "support/test_env.h"
#include "ui/events.h"
#include "ui/look.h"
#include "ui/screen.h"

namespace tolvane::test {

// Compares a screen dump with tests/golden/<name>.txt.
inline void ExpectGoldenDump(const std::string& name, const std::string& dump) {
    auto path = SourceDir() / "tests" / "golden" / (name + ".txt");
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

// Compares the whole screen with tests/golden/<name>.txt.
inline void ExpectGoldenScreen(const platform::HeadlessTerminal& term, const std::string& name) {
    ExpectGoldenDump(name, term.Dump());
}

// Changes the toolkit's options, keeping its palette.
template <typename Change>
void ChangeOptions(Change change) {
    ui::Options options = ui::CurrentOptions();
    change(options);
    ui::Configure(ui::CurrentPalette(), options);
}

class UiTest : public ::testing::Test {
  protected:
    explicit UiTest(bool mouse = true) : term(25, mouse) {}
    void SetUp() override {
        ui::Configure({}, {});
        ui::AttachTerminal(&term);
        ui::ResetEvents();
        ui::SetShadows(true);
        ui::SetWindow(1, 1, 80, 25);
        ui::SetTextAttr(0x07);
        term.Grid().Fill({' ', 0x07});
        ui::TakeOverScreen();
    }
    void TearDown() override { ui::AttachTerminal(nullptr); }

    // Row y of the screen, UTF-8.
    std::string Row(int y) const { return term.RowText(y); }
    ui::Cell At(int x, int y) const { return ui::ScreenCell(x, y); }

    // Compares the whole screen with tests/golden/<name>.txt.
    void ExpectGolden(const std::string& name) { ExpectGoldenScreen(term, name); }

    platform::HeadlessTerminal term;
};

}  // namespace tolvane::test

namespace tolvane::test {

// Records the screen the first time the key reader waits (a box fully drawn, before its key).
struct ScreenSnapshot : ui::IdleTask {
    explicit ScreenSnapshot(platform::HeadlessTerminal& t) : term(t) { ui::RegisterIdleTask(this); }
    ~ScreenSnapshot() override { ui::UnregisterIdleTask(this); }
    void OnWait() override {
        if (!taken) grid = term.Grid(), dump = term.Dump(), taken = true;
    }
    std::string Row(int y) const {
        platform::HeadlessTerminal copy;
        copy.Grid() = grid;
        return copy.RowText(y);
    }
    platform::HeadlessTerminal& term;
    platform::CellGrid grid;
    std::string dump;
    bool taken = false;
};

}  // namespace tolvane::test
