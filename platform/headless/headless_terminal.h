// The headless terminal: the same cell grid in memory and input from a script, with a virtual
// clock, so widget tests assert on cells and attributes with no terminal and no sleeps.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys/input_event.h"
#include "platform/output/terminal.h"

namespace tolvane::platform {

class HeadlessTerminal : public Terminal {
  public:
    explicit HeadlessTerminal(int rows = 25, bool mouse = true);

    // ---- the script ----
    void PushKey(keys::KeyCode key);
    void PushKeys(std::initializer_list<keys::KeyCode> keys);
    // Typed text in code page 866: each byte becomes its key code.
    void Type(std::string_view cp866);
    // A click (press and release) on a 1-based screen cell.
    void Click(int x, int y);
    void PushMouse(MouseEvent event);
    // Raw terminal bytes through the real key decoder (the Esc time-out passes after them).
    void PushBytes(std::string_view bytes);
    // Virtual milliseconds that pass before the next scripted event is delivered.
    void PushPause(int ms);
    bool ScriptDone() const { return script_.empty(); }
    // The height of the pretended terminal, for line modes (the grid's first height unless set).
    void SetTerminalRows(int rows) { terminalRows_ = rows; }
    // The terminal changes its height when the script gets here: the grid follows the line mode
    // (as the real terminal's does) and the program reads a resize event.
    void ResizeTerminal(int rows);

    // ---- what the tests look at ----
    // Row y (1-based) as UTF-8 text / as code page 866 bytes / attributes as two hex digits each.
    std::string RowText(int y) const;
    std::string RowBytes(int y) const;
    std::string RowAttrs(int y) const;
    // The whole screen as text rows and attribute rows, diff-friendly (the golden form).
    std::string Dump() const;
    int Bells() const { return bells_; }
    int Flushes() const { return flushes_; }
    // How often the program threw type-ahead away (the script itself is kept).
    int Discards() const { return discards_; }

    // ---- Terminal ----
    CellGrid& Grid() override { return grid_; }
    void SetCursor(CursorState cursor) override { cursor_ = cursor; }
    CursorState Cursor() const override { return cursor_; }
    bool TakeOver() override {
        takenOver_ = true;
        return true;
    }
    void GiveBack() override { takenOver_ = false; }
    bool TakenOver() const override { return takenOver_; }
    int SetRows(int mode) override;
    void Flush() override { ++flushes_; }
    std::optional<InputEvent> WaitEvent(int timeoutMs) override;
    bool EventWaiting() override;
    void DiscardInput() override;
    uint64_t NowMs() override { return now_; }
    void Sleep(int ms) override { now_ += ms > 0 ? ms : 0; }
    bool HasMouse() const override { return mouse_; }
    void Bell() override { ++bells_; }
    void RunOutside(const std::function<void()>& work) override { work(); }

    // A test that runs a loop past its script fails instead of hanging: WaitEvent throws
    // ScriptExhausted once the script is empty and this much virtual time has passed waiting.
    struct ScriptExhausted {};
    static constexpr uint64_t kIdleLimitMs = 10 * 60 * 1000;

  private:
    struct Step {
        int pauseMs = 0;
        bool isEvent = false;
        InputEvent event{};
        int resizeRows = 0;
    };
    CellGrid grid_;
    CursorState cursor_{};
    bool takenOver_ = false;
    bool mouse_;
    std::deque<Step> script_;
    uint64_t now_ = 1000;
    uint64_t idleSince_ = 0;
    bool idling_ = false;
    int bells_ = 0;
    int flushes_ = 0;
    int discards_ = 0;
    int terminalRows_;
    int mode_;
};

}  // namespace tolvane::platform
