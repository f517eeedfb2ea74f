// The key reader: pending keys, idle tasks, the mouse key map with clicks and auto-repeat, hot
// keys in both layouts, beeps.
#include "ui/events.h"

#include "ui/popup.h"
#include "ui/ui_fixture.h"

namespace tolvane::ui {
namespace {

class EventsTest : public test::UiTest {};

TEST_F(EventsTest, PendingQueueHoldsFiftyKeys) {
    for (int i = 0; i < 51; ++i) PushKey(static_cast<KeyCode>(0x1E61 + i));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(ReadEvent(), 0x1E61 + i);
    EXPECT_FALSE(KeyWaiting());  // the 51st was dropped
    EXPECT_EQ(CurrentKey(), 0x1E61 + 49);
}

TEST_F(EventsTest, TerminalKeysAndPushedKeysBothArrive) {
    term.PushBytes("\x1b[1;5H\x1b \x1b[15;2~");
    EXPECT_EQ(ReadEvent(), kCtrlHome);
    EXPECT_EQ(ReadEvent(), kAltSpace);
    EXPECT_EQ(ReadEvent(), ShiftFunctionKey(5));
    PushKey(kF9);
    EXPECT_EQ(ReadEvent(), kF9);
}

TEST_F(EventsTest, HotKeysInBothLayouts) {
    struct Case {
        unsigned char ch;
        KeyCode alt;
    };
    const Case cases[] = {
        {'s', 0x1F00}, {'S', 0x1F00},          {'1', 0x7800},          {'0', 0x8100},
        {'=', 0x8300}, {'-', 0x8200},          {0xF0, 0x0200},         {0, 0},
        {'!', 0},      {0x9B, 0x1F00} /* Ы */, {0xEB, 0x1F00} /* ы */, {'q', 0x1000},
        {'m', 0x3200}};
    for (const auto& c : cases) EXPECT_EQ(AltCodeFor(c.ch), c.alt) << int(c.ch);
    EXPECT_EQ(LatinHotLetter(0xEB), 'S');
    EXPECT_EQ(LatinHotLetter('a'), 'A');
    EXPECT_EQ(LatinHotLetter(0x95), 0x95);    // Х has no Latin letter on its key
    EXPECT_TRUE(HotKeyMatches(0x1F9B, 'S'));  // Ы typed in the Russian layout
    EXPECT_TRUE(HotKeyMatches(0x1F73, 'S'));
    EXPECT_TRUE(HotKeyMatches(kAltS, 's'));
    EXPECT_FALSE(HotKeyMatches(kAltA, 's'));
    EXPECT_FALSE(HotKeyMatches(0x1E61, 's'));
}

struct CountingTask : IdleTask {
    int waits = 0, keys = 0, idles = 0;
    void OnWait() override { ++waits; }
    void OnKey() override { ++keys; }
    void OnIdle() override { ++idles; }
};

TEST_F(EventsTest, IdleTasksRunWhileWaiting) {
    CountingTask task;
    task.interval = 20;
    RegisterIdleTask(&task);
    term.PushPause(100);
    term.PushKey(kEnter);
    EXPECT_EQ(ReadEvent(), kEnter);
    EXPECT_EQ(task.waits, 1);
    EXPECT_EQ(task.keys, 1);
    EXPECT_GE(task.idles, 5);  // 100 ms in passes of at most 20 ms
    UnregisterIdleTask(&task);
    // Twenty slots: the 21st task is not registered.
    std::vector<CountingTask> many(21);
    for (auto& t : many) RegisterIdleTask(&t);
    PushKey(kEsc);
    ReadEvent();
    EXPECT_EQ(many[19].waits, 1);
    EXPECT_EQ(many[20].waits, 0);
    for (auto& t : many) UnregisterIdleTask(&t);
}

TEST_F(EventsTest, AClickIsAPressAndAReleaseOnTheSameArea) {
    MarkMouseArea(10, 5, 19, 5, kF1);
    MarkMouseArea(20, 5, 29, 5, kF2);
    EXPECT_EQ(MouseKeyAt(15, 5), kF1);
    term.Click(12, 5);
    EXPECT_EQ(ReadEvent(), kF1);
    // Pressed on F1, released on F2: nothing; then a real click on F2.
    term.PushMouse({platform::MouseAction::kPress, 0, 12, 5});
    term.PushMouse({platform::MouseAction::kRelease, 0, 22, 5});
    term.Click(25, 5);
    EXPECT_EQ(ReadEvent(), kF2);
    // A click outside the grid (a larger terminal) or on no area gives nothing.
    term.PushBytes("\x1b[<0;95;30M\x1b[<0;95;30m");
    term.Click(1, 1);
    term.PushKey(kEnter);
    EXPECT_EQ(ReadEvent(), kEnter);
}

TEST_F(EventsTest, HoldingAnArrowRepeatsAfter200ms) {
    MarkMouseArea(80, 3, 80, 3, kUp);
    term.PushMouse({platform::MouseAction::kPress, 0, 80, 3});
    term.PushPause(320);
    term.PushMouse({platform::MouseAction::kRelease, 0, 80, 3});
    term.PushKey(kEsc);
    int ups = 0;
    while (ReadEvent() == kUp) ++ups;
    // repeats at 200, 250 and 300 ms, then the click itself
    EXPECT_GE(ups, 3);
    EXPECT_LE(ups, 5);
    // A held button on a key that does not repeat gives only the click.
    MarkMouseArea(1, 3, 5, 3, kEnter);
    term.PushMouse({platform::MouseAction::kPress, 0, 2, 3});
    term.PushPause(500);
    term.PushMouse({platform::MouseAction::kRelease, 0, 2, 3});
    term.PushKey(kEsc);
    EXPECT_EQ(ReadEvent(), kEnter);
    EXPECT_EQ(ReadEvent(), kEsc);
}

TEST_F(EventsTest, PopupsSaveAndRestoreTheMouseMap) {
    MarkMouseArea(1, 10, 80, 10, kF5);
    StatusLine status = OpenStatusLine(HintKey(kF1) + "~F1~ help");
    {
        Popup p;
        OpenPopup(1, 5, 40, 15, " P ", kSingleFrame, 0x74, 0x70, p);
        EXPECT_EQ(MouseKeyAt(5, 10), 0);    // the popup's own areas only
        EXPECT_EQ(MouseKeyAt(3, 25), kF1);  // the status line keeps its click areas
        ClosePopup(p);
    }
    EXPECT_EQ(MouseKeyAt(5, 10), kF5);
    CloseStatusLine(status);
}

class NoMouseTest : public test::UiTest {
  protected:
    NoMouseTest() : test::UiTest(false) {}
};

TEST_F(NoMouseTest, WithoutAMouseClicksDoNotExist) {
    MarkMouseArea(1, 1, 80, 25, kF1);
    EXPECT_EQ(MouseKeyAt(5, 5), 0);
    term.Click(5, 5);
    term.PushKey(kEnter);
    EXPECT_EQ(ReadEvent(), kEnter);
}

TEST_F(EventsTest, AResizeReachesTheListeningScreenOnceAndWaitsForPopupsAbove) {
    // Rows follow the mode (all rows) as the terminal grows and shrinks.
    ResizeListener listener;
    term.ResizeTerminal(60);
    term.PushKey(kF2);
    EXPECT_EQ(ReadEvent(), kScreenResized);
    EXPECT_EQ(ScreenRows(), 60);
    EXPECT_EQ(ReadEvent(), kF2);
    // A width change alone (same rows) is no new layout.
    term.ResizeTerminal(60);
    term.PushKey(kF3);
    EXPECT_EQ(ReadEvent(), kF3);
    // Under a popup with its status line the key waits until the popup is gone.
    {
        StatusLine status = OpenStatusLine("~Esc~ cancel");
        term.ResizeTerminal(30);
        term.PushKey(kEsc);
        EXPECT_EQ(ReadEvent(), kEsc);
        EXPECT_EQ(ScreenRows(), 30);
        CloseStatusLine(status);
    }
    term.PushKey(kF4);
    EXPECT_EQ(ReadEvent(), kScreenResized);
    EXPECT_EQ(ReadEvent(), kF4);
    // A fixed mode keeps its rows on a larger terminal.
    EXPECT_EQ(SetLineMode(25), 25);
    term.ResizeTerminal(50);
    term.PushKey(kF5);
    EXPECT_EQ(ReadEvent(), kScreenResized);  // 30 -> 25 rows when the mode was set
    EXPECT_EQ(ReadEvent(), kF5);
    EXPECT_EQ(ScreenRows(), 25);
}

TEST_F(EventsTest, WithoutAListenerAResizeIsNoKey) {
    term.ResizeTerminal(40);
    term.PushKey(kF2);
    EXPECT_EQ(ReadEvent(), kF2);
    EXPECT_EQ(ScreenRows(), 40);
}

TEST_F(EventsTest, BeepsFollowTheSoundSetting) {
    Beep(1000, 10);
    EXPECT_EQ(term.Bells(), 1);
    EXPECT_EQ(term.Discards(), 1);
    test::ChangeOptions([](Options& o) { o.sound = false; });
    Beep(1000, 10);
    Alarm();
    EXPECT_EQ(term.Bells(), 1);
    EXPECT_EQ(term.Discards(), 2);  // type-ahead goes even when silent
    test::ChangeOptions([](Options& o) { o.sound = true; });
    Alarm();
    EXPECT_EQ(term.Bells(), 4);
}

}  // namespace
}  // namespace tolvane::ui
