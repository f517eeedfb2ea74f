// All input as one 16-bit key code read by a single blocking call. The mouse makes no events of
// its own: widgets mark, for the cells they occupy, the key code a click there stands for (the
// mouse key map), and a click (press and release on the same key area) is queued as that key.
// While no key waits, the reader runs the idle tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/keys.h"

namespace tolvane::ui {

// Blocks until a key code is available and makes it the current key.
KeyCode ReadEvent();
// The key last read; widgets clear it (SetCurrentKey(0)) when a key must not reach the next loop.
KeyCode CurrentKey();
void SetCurrentKey(KeyCode key);
// True when a pending key exists or the terminal has one.
bool KeyWaiting();
// Appends a key to the pending queue; the 51st key while 50 wait is dropped.
void PushKey(KeyCode key);
inline constexpr int kPendingKeyLimit = 50;
// Throws away the pending queue and the terminal's type-ahead.
void DiscardKeys();

// An idle task runs inside ReadEvent's wait. `interval` is how long (ms) the reader may sleep
// between idle passes while the task is registered.
class IdleTask {
  public:
    virtual ~IdleTask() = default;
    int interval = 50;
    virtual void OnWait() {}  // once, when the reader starts waiting
    virtual void OnKey() {}   // once, after a key has been read
    virtual void OnIdle() {}  // every idle pass
};
inline constexpr int kIdleTaskSlots = 20;
// Not registered when all 20 slots are used. The task must outlive its registration.
void RegisterIdleTask(IdleTask* task);
void UnregisterIdleTask(IdleTask* task);

// A terminal resize that changed ScreenRows() reaches the screen that lays itself out from the
// rows (ui/screen.h) as the key kScreenResized: ReadEvent returns it to the loop of the innermost
// ResizeListener, once per change of the rows, while PopupStamp() is what it was when the
// listener was made; a popup opened above it (with its status line) holds the key back until it
// closes. The loop then lays its screen out again from ScreenRows(). Loops without a listener
// never see the key; the resize then only repaints the cells (the first rows are kept).
inline constexpr KeyCode kScreenResized = 0xFD00;
class ResizeListener {
  public:
    ResizeListener();
    ~ResizeListener();
    ResizeListener(const ResizeListener&) = delete;
    ResizeListener& operator=(const ResizeListener&) = delete;
};

// Pauses `ms` milliseconds (the screen is flushed first); keys typed meanwhile stay queued.
void Delay(int ms);

// Hot keys. LatinHotLetter upper-cases (code page 866) and turns a Cyrillic capital of the
// Russian layout into the Latin letter on the same key (Ы -> S). AltCodeFor: the key code of Alt
// with the key of that character (s -> 0x1F00, 1 -> 0x7800, = -> 0x8300, 0xF0 -> Alt-Space).
unsigned char LatinHotLetter(unsigned char ch);
KeyCode AltCodeFor(unsigned char ch);
// A key reaches an item with this hot letter: the letter typed plainly (either layout) or with Alt.
bool HotKeyMatches(KeyCode key, unsigned char hotLetter);

// The mouse key map: one key code per screen cell (1-based screen coordinates), 0 no area.
// Everything does nothing when no mouse is present.
bool MousePresent();
void MarkMouseArea(int x1, int y1, int x2, int y2, KeyCode key);
KeyCode MouseKeyAt(int x, int y);
KeyCode MouseKeyAtPointer();
// The pointer's last cell (1-based screen) and whether a button is held.
int MouseX();
int MouseY();
bool MouseButtonDown();
// The map entry under the pointer when the button went down (0 while no button is held).
KeyCode MousePressKey();

// A popup's copy of the map rows it covers (from row 1, or 2 while the menu bar is open, to the
// last row, or the row above the status line once one was drawn).
struct MouseMapCopy {
    int firstRow = 0;
    int lastRow = -1;
    std::vector<KeyCode> keys;
    bool saved = false;
};
// Copies the rows out and clears them; RestoreMouseMap copies them back.
void SaveMouseMap(MouseMapCopy& copy);
void RestoreMouseMap(MouseMapCopy& copy);
// The menu bar keeps row 1's click areas while it is open.
void SetMenuBarOpen(bool open);
// Set by the first status line drawn; the last row then keeps its click areas under popups.
void SetStatusLineDrawn();

// Beep throws away type-ahead, then sounds (the terminal bell) when the sound option is on.
// Alarm: three beeps.
void Beep(int frequency, int ms);
void Alarm();

// The help hook's entry as the core widgets call it on F1. The help hook installs the handler
// (SetHelpHandler); without one nothing happens.
void RequestHelp(uint32_t topic);
void SetHelpHandler(std::function<void(uint32_t topic)> handler);

// For tests and start-up: forget pending keys, the current key, idle tasks, the mouse map and
// its state (the terminal stays attached).
void ResetEvents();

}  // namespace tolvane::ui
