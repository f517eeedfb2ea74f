/*
 * Turns typed keys, mouse clicks, held buttons and changes of screen height into a single stream
 * of key codes. ReadEvent runs idle passes until KeyWaiting has put a code into `next`, then moves
 * it to `current`; further codes wait in `queue`. The mouse joins in through a map with one key
 * code per screen cell, so a click reaches the caller like a typed key. All state sits in one
 * EventData behind E(), with no locking, so the calls belong on one thread.
 */
#include "ui/events.h"

#include <algorithm>
#include <array>
#include <deque>

#include "frame/cp866.h"
#include "platform/keys/key_decoder.h"
#include "ui/look.h"
#include "ui/popup.h"
#include "ui/screen.h"

namespace tolvane::ui {
namespace {

// The map is allocated once at this height, so a taller screen needs no reallocation; cells below
// it have no key.
constexpr int kMapRows = 400;
// Auto-repeat of a held mouse button on these keys: first after 200 ms, then every 50 ms.
constexpr int kRepeatDelayMs = 200;
constexpr int kRepeatIntervalMs = 50;

struct EventData {
    KeyCode current = 0;
    // One code of lookahead, 0 when empty. It is delivered before anything in `queue`.
    KeyCode next = 0;
    std::deque<KeyCode> queue;
    std::array<IdleTask*, kIdleTaskSlots> tasks{};
    std::vector<KeyCode> map = std::vector<KeyCode>(static_cast<size_t>(kMapRows) * kScreenColumns);
    bool buttonDown = false;
    bool autoRepeat = false;
    // The map's key where the button went down; 0 for an unmarked cell, and then the release gives
    // no key.
    KeyCode pressKey = 0;
    uint64_t repeatAt = 0;
    int mouseX = 1, mouseY = 1;
    bool menuBarOpen = false;
    bool statusLineDrawn = false;
    std::function<void(uint32_t)> help;
    // The resize listeners, innermost last: the popup stamp each was made at and the rows its
    // screen was last laid out for.
    struct Listener {
        uint32_t stamp;
        int rows;
    };
    std::vector<Listener> listeners;
};

EventData& E() {
    static EventData data;
    return data;
}

bool Repeats(KeyCode k) {
    return k == kUp || k == kDown || k == kLeft || k == kRight || k == kPgUp || k == kPgDn ||
           k == kDel || k == kIns;
}

uint64_t Now() {
    auto* t = AttachedTerminal();
    return t ? t->NowMs() : 0;
}

void HandleMouse(const platform::MouseEvent& m) {
    EventData& e = E();
    if (!MousePresent()) return;
    if (m.x < 1 || m.y < 1 || m.x > kScreenColumns || m.y > ScreenRows()) return;
    e.mouseX = m.x;
    e.mouseY = m.y;
    switch (m.action) {
        case platform::MouseAction::kPress:
            e.buttonDown = true;
            e.autoRepeat = false;
            // Nothing is sent yet: the key goes out on release, or earlier through AutoRepeat.
            // With a press at 1000 ms the first repeat is due at 1200.
            e.pressKey = MouseKeyAt(m.x, m.y);
            e.repeatAt = Now() + kRepeatDelayMs;
            break;
        case platform::MouseAction::kRelease:
            if (e.buttonDown) {
                e.buttonDown = false;
                // A click is a press and a release on the same key area.
                if (e.pressKey && MouseKeyAt(m.x, m.y) == e.pressKey) PushKey(e.pressKey);
            }
            e.autoRepeat = false;
            e.pressKey = 0;
            break;
        case platform::MouseAction::kDrag:
        case platform::MouseAction::kMove:
            break;
        case platform::MouseAction::kWheelUp:
            PushKey(kUp);
            break;
        case platform::MouseAction::kWheelDown:
            PushKey(kDown);
            break;
    }
}

// Takes one event from the terminal into the key word or the mouse state; false when the
// terminal has nothing.
bool TakeTerminalEvent(int timeoutMs) {
    auto* t = AttachedTerminal();
    if (!t) return false;
    auto ev = t->WaitEvent(timeoutMs);
    if (!ev) return false;
    switch (ev->kind) {
        case platform::EventKind::kKey:
            if (ev->key) {
                // A typed key takes the free lookahead slot and so comes before keys already
                // queued, such as a repeat pushed in the same idle pass.
                if (!E().next)
                    E().next = ev->key;
                else
                    PushKey(ev->key);
            }
            break;
        case platform::EventKind::kMouse:
            HandleMouse(ev->mouse);
            break;
        default:
            break;  // the platform repainted from the grid itself
    }
    return true;
}

void AutoRepeat() {
    EventData& e = E();
    if (!e.buttonDown || !Repeats(e.pressKey) || Now() < e.repeatAt) return;
    if (MouseKeyAt(e.mouseX, e.mouseY) == e.pressKey) {
        PushKey(e.pressKey);
        e.autoRepeat = true;
        // Counted from now and not from the missed due time, so a slow idle task delays repeats
        // instead of letting them pile up.
        e.repeatAt = Now() + kRepeatIntervalMs;
    } else {
        // The pointer has left the pressed area when a repeat falls due: the press is dropped, so
        // coming back does not resume it and the release sends no key.
        e.buttonDown = false;
        e.autoRepeat = false;
    }
}

void IdlePass() {
    EventData& e = E();
    int interval = 50;
    for (IdleTask* task : e.tasks)
        if (task) {
            // `interval` is read after the call, so a task may change it in OnIdle, but must still
            // exist when OnIdle returns.
            task->OnIdle();
            interval = std::min(interval, task->interval);
        }
    if (e.buttonDown && Repeats(e.pressKey)) {
        uint64_t now = Now();
        // A repeat 30 ms away shortens the wait to 30; one already due makes it 0, so the key
        // AutoRepeat pushes below is read without delay.
        int untilRepeat = e.repeatAt > now ? static_cast<int>(e.repeatAt - now) : 0;
        interval = std::min(interval, untilRepeat);
    }
    AutoRepeat();
    if (!AttachedTerminal()) {
        // No terminal: nobody can type; the screen is being used without one (batch).
        PushKey(kEsc);
        return;
    }
    // Wait for input at most one interval: the wait is the sleep of the idle pass.
    TakeTerminalEvent(std::max(interval, 0));
}

}  // namespace

// OnWait runs once per read, even if a key is already there. OnKey runs after `current` is set, so
// a task can look at it with CurrentKey.
KeyCode ReadEvent() {
    EventData& e = E();
    for (IdleTask* task : e.tasks)
        if (task) task->OnWait();
    while (!KeyWaiting()) IdlePass();
    e.current = e.next;
    e.next = 0;
    for (IdleTask* task : e.tasks)
        if (task) task->OnKey();
    return e.current;
}

KeyCode CurrentKey() {
    return E().current;
}
void SetCurrentKey(KeyCode key) {
    E().current = key;
}

namespace {

// The listener that is owed kScreenResized, if any.
EventData::Listener* ResizeOwed() {
    EventData& e = E();
    if (e.listeners.empty()) return nullptr;
    EventData::Listener& l = e.listeners.back();
    // Only the innermost listener counts, and only while the popup stamp is the one it was made
    // at. Others keep their old row count and are told once they qualify, if the height still
    // differs.
    return l.stamp == PopupStamp() && l.rows != ScreenRows() ? &l : nullptr;
}

}  // namespace

ResizeListener::ResizeListener() {
    E().listeners.push_back({PopupStamp(), ScreenRows()});
}

ResizeListener::~ResizeListener() {
    // Removes the last entry, whichever listener is destroyed, so listeners must go in reverse
    // order of creation. The list can be empty after ResetEvents.
    if (!E().listeners.empty()) E().listeners.pop_back();
}

// Fills `next` but does not consume it, so repeated calls lose nothing. A resize goes ahead of
// queued keys.
bool KeyWaiting() {
    EventData& e = E();
    auto next = [&e] {
        if (e.next) return true;
        if (auto* owed = ResizeOwed()) {
            // Noted before delivery, so each change of height is reported once.
            owed->rows = ScreenRows();
            e.next = kScreenResized;
            return true;
        }
        if (e.queue.empty()) return false;
        e.next = e.queue.front();
        e.queue.pop_front();
        return true;
    };
    if (next()) return true;
    auto* t = AttachedTerminal();
    // An event need not yield a key (a mouse press, a move), so reading goes on until one does or
    // the input runs dry.
    while (t && t->EventWaiting()) {
        TakeTerminalEvent(0);
        if (next()) return true;
    }
    return false;
}

void PushKey(KeyCode key) {
    // A key that finds the queue full is dropped.
    if (E().queue.size() < kPendingKeyLimit) E().queue.push_back(key);
}

void DiscardKeys() {
    // Empties the terminal's input only; `next` and `queue` keep their keys.
    if (auto* t = AttachedTerminal()) t->DiscardInput();
}

void RegisterIdleTask(IdleTask* task) {
    auto& tasks = E().tasks;
    // Registering twice has no effect, so a task runs once per pass.
    if (std::find(tasks.begin(), tasks.end(), task) != tasks.end()) return;
    for (auto& slot : tasks)
        if (!slot) {
            slot = task;
            return;
        }
}

void UnregisterIdleTask(IdleTask* task) {
    // The slot is emptied without shifting the others, so the order of the remaining tasks stays
    // the same.
    for (auto& slot : E().tasks)
        if (slot == task) slot = nullptr;
}

void Delay(int ms) {
    if (auto* t = AttachedTerminal()) t->Sleep(ms);
}

unsigned char LatinHotLetter(unsigned char ch) {
    unsigned char up = frame::UpCase(ch);
    unsigned char latin = platform::LatinLetterOnKey(up);
    return latin ? latin : up;
}

KeyCode AltCodeFor(unsigned char ch) {
    if (ch == 0) return 0;
    unsigned char c = LatinHotLetter(ch);
    if (c == 0xF0) return kAltSpace;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '=')
        return platform::AltKeyForChar(c);
    return 0;
}

bool HotKeyMatches(KeyCode key, unsigned char hotLetter) {
    if (!hotLetter || !key) return false;
    // A key with a character is compared by its Latin upper-case form, so case does not matter;
    // one without must be the letter's Alt code.
    unsigned char ch = CharOf(key);
    if (ch) return LatinHotLetter(ch) == LatinHotLetter(hotLetter);
    return key == AltCodeFor(hotLetter);
}

bool MousePresent() {
    auto* t = AttachedTerminal();
    return t && t->HasMouse();
}

// Both corners are included and clipped to the map. Later areas overwrite earlier ones, and key 0
// clears an area.
void MarkMouseArea(int x1, int y1, int x2, int y2, KeyCode key) {
    if (!MousePresent()) return;
    x1 = std::max(x1, 1), y1 = std::max(y1, 1);
    x2 = std::min(x2, kScreenColumns), y2 = std::min(y2, kMapRows);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            E().map[static_cast<size_t>(y - 1) * kScreenColumns + (x - 1)] = key;
}

KeyCode MouseKeyAt(int x, int y) {
    if (!MousePresent() || x < 1 || y < 1 || x > kScreenColumns || y > kMapRows) return 0;
    return E().map[static_cast<size_t>(y - 1) * kScreenColumns + (x - 1)];
}

KeyCode MouseKeyAtPointer() {
    return MouseKeyAt(E().mouseX, E().mouseY);
}
int MouseX() {
    return E().mouseX;
}
int MouseY() {
    return E().mouseY;
}
bool MouseButtonDown() {
    return E().buttonDown;
}
KeyCode MousePressKey() {
    return E().buttonDown ? E().pressKey : 0;
}

void SaveMouseMap(MouseMapCopy& copy) {
    EventData& e = E();
    // The menu bar's row and the status line's row are left out and stay clickable: with both
    // shown on 25 rows, rows 2 to 24 are saved and cleared.
    copy.firstRow = e.menuBarOpen ? 2 : 1;
    copy.lastRow = std::min(e.statusLineDrawn ? ScreenRows() - 1 : ScreenRows(), kMapRows);
    copy.keys.clear();
    for (int y = copy.firstRow; y <= copy.lastRow; ++y)
        for (int x = 1; x <= kScreenColumns; ++x) {
            KeyCode& k = e.map[static_cast<size_t>(y - 1) * kScreenColumns + (x - 1)];
            copy.keys.push_back(k);
            k = 0;
        }
    copy.saved = true;
}

void RestoreMouseMap(MouseMapCopy& copy) {
    if (!copy.saved) return;
    EventData& e = E();
    size_t i = 0;
    // Uses the rows stored in the copy, so the keys return to their old cells even if the screen
    // height has changed since.
    for (int y = copy.firstRow; y <= copy.lastRow; ++y)
        for (int x = 1; x <= kScreenColumns; ++x, ++i)
            if (i < copy.keys.size())
                e.map[static_cast<size_t>(y - 1) * kScreenColumns + (x - 1)] = copy.keys[i];
}

void SetMenuBarOpen(bool open) {
    E().menuBarOpen = open;
}
void SetStatusLineDrawn() {
    E().statusLineDrawn = true;
}

void Beep(int frequency, int ms) {
    (void)frequency;
    (void)ms;
    // Waiting terminal input is thrown away even when sound is off.
    DiscardKeys();
    if (!CurrentOptions().sound) return;
    if (auto* t = AttachedTerminal()) t->Bell();
}

void Alarm() {
    if (!CurrentOptions().sound) return;
    for (int i = 0; i < 3; ++i) {
        Beep(2000, 50);
        Delay(50);
    }
}

void RequestHelp(uint32_t topic) {
    if (E().help) E().help(topic);
}

void SetHelpHandler(std::function<void(uint32_t topic)> handler) {
    E().help = std::move(handler);
}

void ResetEvents() {
    // The help handler is taken out first because the assignment replaces everything else, idle
    // tasks and listeners included.
    auto help = std::move(E().help);
    E() = EventData{};
    E().help = std::move(help);
}

}  // namespace tolvane::ui
