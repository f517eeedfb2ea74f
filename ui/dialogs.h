// Dialog pieces and the standard boxes: push buttons with shadow, focus marks and press
// animation; the one-line input field with scrolling, insert/overwrite, a character filter,
// translation and the shared clipboard; message boxes and questions; choice lines.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/events.h"
#include "ui/popup.h"
#include "ui/screen.h"

namespace tolvane::ui {

// ---- push buttons ----------------------------------------------------------------------------

// Screen coordinates; the face is x1 .. x2-1, y1 .. y2-1, the shadow column x2 and row y2.
struct ButtonRect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class PushButton {
  public:
    PushButton(ButtonRect rect, std::string_view caption, KeyCode key, uint8_t backAttr);
    virtual ~PushButton();  // puts back the cells under the button
    PushButton(const PushButton&) = delete;
    PushButton& operator=(const PushButton&) = delete;
    virtual void DrawNormal();
    virtual void DrawPressed();

    KeyCode Key() const { return key_; }
    const ButtonRect& Rect() const { return rect_; }
    bool Pressed() const { return pressed_; }
    uint32_t Stamp() const { return stamp_; }
    uint8_t FaceAttr() const { return faceAttr_; }

  private:
    void Paint(bool pressed);
    ButtonRect rect_;
    std::string caption_;
    KeyCode key_;
    uint8_t faceAttr_;
    uint8_t backAttr_;
    std::vector<Cell> under_;
    bool pressed_ = false;
    uint32_t stamp_;
};

inline constexpr int kButtonSlots = 30;
// The rectangle of the next AddButton, relative to the output window.
void SetButtonRect(int x1, int y1, int x2, int y2);
// Creates, registers and draws a button; null when the 30 slots are used.
PushButton* AddButton(std::string_view caption, KeyCode key, uint8_t backAttr);
void RemoveButton(PushButton* button);
// ► and ◄ on the face's top row (or blanks).
void ShowFocus(bool focused, PushButton* button);
// Draws the button of the current key pressed for a moment (unless the mouse button is held);
// keys typed meanwhile are kept, and with keys already waiting there is no pause.
void AnimatePress();

// ---- button boxes ----------------------------------------------------------------------------

// One button of a box. `key` is what the button stands for: its click area's key, what Enter
// gives while it has the focus, the press shown when it is chosen. The rectangle is relative to
// the output window, as SetButtonRect takes it.
struct BoxButton {
    std::string_view caption;
    KeyCode key = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The keys that move the focus: a row of buttons takes Left and Right, a column Up and Down;
// kAny takes all four and Tab. The focus wraps around at both ends.
enum class FocusKeys { kRow, kColumn, kAny };

struct ButtonBox {
    std::vector<BoxButton> buttons;  // the first one has the focus at the start
    FocusKeys focusKeys = FocusKeys::kRow;
    // F1 asks for help on this topic; without one F1 is a key like any other.
    std::optional<uint32_t> helpTopic;
    // The button a key chooses (an index into `buttons`), or -1 for a key the box ignores. Enter
    // and the focus keys never reach it.
    std::function<int(KeyCode)> choose;
};

// Runs a box's buttons until one is chosen and returns its index (-1 at once without buttons). The
// buttons are drawn on `backAttr` when `draw` is set (the box's window opened; otherwise the keys
// still answer). The chosen button is shown pressed, then every button is removed and the current
// key is 0.
int RunButtonBox(const ButtonBox& box, bool draw, uint8_t backAttr);

// ---- input lines -----------------------------------------------------------------------------

class InputLine {
  public:
    explicit InputLine(int width);
    virtual ~InputLine();  // drawn once more in the finished colour
    InputLine(const InputLine&) = delete;
    InputLine& operator=(const InputLine&) = delete;

    virtual bool HandleKey(KeyCode key);
    virtual void Draw();
    virtual void CursorLeft();
    virtual void CursorRight();
    virtual bool TypeChar(unsigned char ch);
    virtual void SetCursorShape();
    virtual void SetFinishedColour();
    virtual void SetEditingColour();
    virtual int TextLength() const { return static_cast<int>(text_.size()); }
    // The field in the editing colour with the cursor after its text: where a dialog's line is
    // opened for typing.
    void StartEditing() {
        SetEditingColour();
        HandleKey(kEnd);
    }

    // Relative to the output window at the time of the call.
    void MoveField(int column, int row);
    void SetMaxLength(int n);
    // Keeps only the allowed characters; cursor to the start.
    void SetText(std::string_view text);
    void SetAllowed(const std::bitset<256>& allowed);
    void AllowOnly(std::string_view chars);
    // Characters typed as from[i] become to[i].
    void SetTranslation(std::string_view from, std::string_view to);
    void SetVisible(bool visible) { visible_ = visible; }
    void SetRestoreWindow(bool restore) { restoreWindow_ = restore; }
    const std::string& GetText() const { return text_; }
    int Position() const { return position_; }
    int Column() const { return column_; }
    bool Overwrite() const { return overwrite_; }

  private:
    uint8_t attr_;
    std::bitset<256> allowed_;
    bool overwrite_ = false;
    std::string text_;
    int position_ = 1;
    int column_ = 1;
    int width_;
    int maxLength_ = 255;
    int screenX_ = 2, screenY_ = 1;  // screen position of the field's first cell
    bool restoreWindow_ = true;
    std::string translateFrom_, translateTo_;
    bool visible_ = true;
};

// The program-wide clipboard of the input lines.
std::string& Clipboard();

// Runs the field until Enter (true) or Esc (false); F1 asks for help on the topic.
bool RunInputLine(InputLine& line, bool goToEnd, bool toggleOverwrite, uint32_t helpTopic);

// ---- standard boxes --------------------------------------------------------------------------

// A line beginning with 0x0C is written from column 4, one beginning with 0x12 right-aligned,
// others centred (a leading 0x03 is not shown).
void MessageBox(std::string_view title, const std::vector<std::string>& lines);
void Message(const std::vector<std::string>& lines);
void ShowMessage(uint32_t helpTopic, std::string_view text);
// 'Y', 'N' or 0x1B (Esc).
char AskYesNoCancel(std::string_view title, const std::vector<std::string>& lines,
                    uint32_t helpTopic);
bool ConfirmDelete(std::string_view line1, std::string_view line2);
// The question of a long scan after Esc (" Abort process ? ", buttons Yes and No): true for Yes;
// the N key and Esc answer No.
bool AskAbortProcess();
// 'Y' (overwrite; also when the file does not exist), 'A' (append) or 0x1B.
char AskFileExists(const std::string& path);

// A choice line: the whole line is a click area with `key`; "( ) " + text (radio) or "[ ] " +
// text (check; the text may carry a hot letter between tildes). Drawn with the hint drawer at
// window-relative (x, y).
void DrawChoiceLine(int x, int y, KeyCode key, bool check, std::string_view text, bool selected,
                    uint8_t highlightAttr, uint8_t normalAttr);

// The current help topic (RequestHelp is skipped when the topic is already shown).
inline constexpr uint32_t kNoHelp = 0;

}  // namespace tolvane::ui
