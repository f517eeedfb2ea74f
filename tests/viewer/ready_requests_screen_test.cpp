// The ready-requests viewer as the viewer opens it (windows instead of console lines), headless.
#include "viewer/ready_requests_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fidonet/ready_requests.h"
#include "frame/settings.h"
#include "platform/headless/headless_terminal.h"
#include "platform/keys/key_decoder.h"
#include "support/test_env.h"
#include "ui/events.h"
#include "ui/screen.h"

namespace tolvane::viewer {
namespace {
namespace fs = std::filesystem;

// Remembers every screen shown while the key reader waited.
struct ScreenWatcher : ui::IdleTask {
    // The reader keeps calling a registered task, so the destructor has to take it off the list
    // before the object goes.
    explicit ScreenWatcher(platform::HeadlessTerminal& t) : term(t) { ui::RegisterIdleTask(this); }
    ~ScreenWatcher() override { ui::UnregisterIdleTask(this); }
    // Taken while a key is awaited, so a window that the next key closes can still be found
    // afterwards.
    void OnWait() override { screens.push_back(term.Dump()); }
    bool Saw(const std::string& text) const {
        for (const auto& s : screens)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
    platform::HeadlessTerminal& term;
    std::vector<std::string> screens;
};

struct ScreenFixture : ::testing::Test {
    platform::HeadlessTerminal term{25};
    test::ScratchDir out;
    // Copied when the fixture is built, before SetUp changes the global settings; TearDown puts it
    // back.
    frame::Settings saved = frame::Config();
    void SetUp() override {
        ui::AttachTerminal(&term);
        ui::ResetEvents();
        ui::TakeOverScreen();
        // The slash is added because the scratch path comes without one.
        frame::Config().outboundPath = out.path().string() + "/";
        frame::Config().binkleyStyle = true;
        // The lists are kept between openings, so those of an earlier test would otherwise be
        // shown here.
        fidonet::InvalidateReadyRequests();
    }
    void TearDown() override {
        frame::Config() = saved;
        // Drops the lists read from the scratch directory, which is about to vanish.
        fidonet::InvalidateReadyRequests();
        ui::GiveBackScreen();
        ui::AttachTerminal(nullptr);
    }
};

TEST_F(ScreenFixture, NothingWaitingShowsTheEmptyBox) {
    ScreenWatcher watch(term);
    // Keys are queued first, since the viewer returns only after it has read the one that closes
    // it.
    term.PushKey(ui::kEsc);
    RunReadyRequestsViewer(false);
    EXPECT_TRUE(watch.Saw("Request files buffer is null"));
}

TEST_F(ScreenFixture, LockedListIsLeftAloneAndScannedAgain) {
    // The name is net and node, four hex digits each: 007b002d is 123/45. The .bsy file of the
    // same name marks the address as locked.
    test::WriteFile(out / "007b002d.req", "A.ZIP\r\nB.ZIP\r\n");
    test::WriteFile(out / "007b002d.bsy", "");
    ScreenWatcher watch(term);
    term.PushKeys({ui::kDel, platform::KeyForChar('n'), ui::kSpace, ui::kEnter});
    RunReadyRequestsViewer(false);
    EXPECT_TRUE(watch.Saw("List ready requested files"));
    EXPECT_TRUE(watch.Saw("Curren address is locked!"));
    EXPECT_TRUE(watch.Saw("Can't delete this file request!"));
    // Del must leave both the request and the lock file as they were.
    EXPECT_EQ(test::ReadFile(out / "007b002d.req"), "A.ZIP\r\nB.ZIP\r\n");
    EXPECT_TRUE(fs::exists(out / "007b002d.bsy"));
    EXPECT_EQ(fidonet::ReadyRequestsCache().Names().size(), 2u);  // scanned again, both there
}

TEST_F(ScreenFixture, ListsKeptBetweenOpeningsUntilARequestEmptiesThem) {
    test::WriteFile(out / "007b002d.req", "A.ZIP\r\n");
    term.PushKey(ui::kEnter);
    // This opening fills the lists; the second request file appears only afterwards.
    RunReadyRequestsViewer(false);
    test::WriteFile(out / "00640005.req", "NEW.ZIP\r\n");  // not seen: the lists are kept
    // Created after the first run, so it holds screens of the second opening only.
    ScreenWatcher watch(term);
    term.PushKey(ui::kEnter);
    RunReadyRequestsViewer(false);
    EXPECT_FALSE(watch.Saw("NEW.ZIP"));

    fidonet::InvalidateReadyRequests();  // what a new request does
    // A fresh watcher starts with no screens, so a match can only come from the third opening.
    ScreenWatcher again(term);
    term.PushKey(ui::kEnter);
    RunReadyRequestsViewer(false);
    EXPECT_TRUE(again.Saw("NEW.ZIP"));
}

}  // namespace
}  // namespace tolvane::viewer
