/*
 * Draws push buttons, edits input lines and runs the modal question boxes built from them. Buttons
 * live in a fixed registry, which the idle task and AnimatePress search to show presses. A
 * standard box opens a popup and a status line, lets RunButtonBox read keys until a button is
 * chosen, then closes both and turns the button's index into an answer. Button places are given
 * relative to the current window and kept in screen coordinates, so the popup must be open before
 * they are set.
 */
#include "ui/dialogs.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "frame/cp866.h"
#include "ui/look.h"

namespace tolvane::ui {
namespace {

// ---- buttons ----

std::array<PushButton*, kButtonSlots> registry{};
// Screen coordinates for the next AddButton, left by SetButtonRect. They stay in force until set
// again, so each button needs its own SetButtonRect call first.
ButtonRect nextRect{};

void Put(int x, int y, unsigned char ch, uint8_t attr) {
    PutScreenCell(x, y, Cell{ch, attr});
}

void PutText(int x, int y, std::string_view text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i)
        Put(x + static_cast<int>(i), y, static_cast<unsigned char>(text[i]), attr);
}

// The press animation while the mouse button is held (interval 30).
class ButtonTask : public IdleTask {
  public:
    ButtonTask() { interval = 30; }
    // A button looks pressed while the mouse press and the pointer both belong to its key:
    // dragging off it releases the face, dragging back presses it again. Drawing happens on a
    // change of state only.
    void OnIdle() override {
        KeyCode held = MousePressKey();
        KeyCode under = MouseButtonDown() ? MouseKeyAtPointer() : 0;
        for (PushButton* b : registry) {
            // Buttons made under another popup stamp are left alone, as drawing them would paint
            // over the popup now on top.
            if (!b || b->Stamp() != PopupStamp()) continue;
            bool down = held && under == b->Key() && held == b->Key();
            if (b->Pressed() && !down)
                b->DrawNormal();
            else if (!b->Pressed() && down)
                b->DrawPressed();
        }
    }
};

// Created on first use and kept until the program ends, so the pointer given to RegisterIdleTask
// stays valid.
ButtonTask& Animation() {
    static ButtonTask task;
    return task;
}

}  // namespace

// Saves the cells under the button row by row; the destructor puts them back in the same order.
// Nothing is drawn yet, that is left to AddButton.
PushButton::PushButton(ButtonRect rect, std::string_view caption, KeyCode key, uint8_t backAttr)
    : rect_(rect),
      caption_(caption),
      key_(key),
      faceAttr_(0xF0),
      backAttr_(backAttr),
      stamp_(PopupStamp()) {
    for (int y = rect_.y1; y <= rect_.y2; ++y)
        for (int x = rect_.x1; x <= rect_.x2; ++x) under_.push_back(ScreenCell(x, y));
}

PushButton::~PushButton() {
    size_t i = 0;
    for (int y = rect_.y1; y <= rect_.y2; ++y)
        for (int x = rect_.x1; x <= rect_.x2; ++x, ++i) PutScreenCell(x, y, under_[i]);
    MarkMouseArea(rect_.x1, rect_.y1, rect_.x2, rect_.y2, 0);
}

// The last column and the last row of the rectangle belong to the shadow. With x from 3 to 6 and y
// from 8 to 9, the face covers columns 3 to 5 of row 8; pressed, it moves to columns 4 to 6 and
// the shadow is blanked.
void PushButton::Paint(bool pressed) {
    const ButtonRect& r = rect_;
    MarkMouseArea(r.x1, r.y1, r.x2, r.y2, 0);
    // The mouse area is the same in both states. If it moved with the face, a pointer on the left
    // edge would fall off the button as soon as it was pressed.
    MarkMouseArea(r.x1, r.y1, r.x2 - 1, r.y2 - 1, key_);
    int faceLeft = pressed ? r.x1 + 1 : r.x1;
    int faceRight = pressed ? r.x2 : r.x2 - 1;
    int faceWidth = faceRight - faceLeft + 1;
    for (int y = r.y1; y <= r.y2 - 1; ++y)
        for (int x = faceLeft; x <= faceRight; ++x) Put(x, y, ' ', faceAttr_);
    std::string_view cap = caption_;
    // A caption too long for the face is cut. The lower bound of 0 keeps a negative width from
    // turning into a huge unsigned length.
    cap = cap.substr(0, std::min<size_t>(cap.size(), static_cast<size_t>(std::max(faceWidth, 0))));
    PutText(faceLeft + (faceWidth - static_cast<int>(cap.size())) / 2, r.y1, cap, faceAttr_);
    if (pressed) {
        for (int y = r.y1; y <= r.y2 - 1; ++y) Put(r.x1, y, ' ', backAttr_);
        for (int x = r.x1; x <= r.x2; ++x) Put(x, r.y2, ' ', backAttr_);
    } else {
        // Half blocks make the shadow look half a row high: the lower half beside the first row,
        // the upper half along the bottom, starting one column to the right.
        Put(r.x2, r.y1, 0xDC, backAttr_);
        for (int y = r.y1 + 1; y <= r.y2 - 1; ++y) Put(r.x2, y, 0xDB, backAttr_);
        Put(r.x1, r.y2, ' ', backAttr_);
        for (int x = r.x1 + 1; x <= r.x2; ++x) Put(x, r.y2, 0xDF, backAttr_);
    }
    pressed_ = pressed;
}

void PushButton::DrawNormal() {
    Paint(false);
}
void PushButton::DrawPressed() {
    Paint(true);
}

// Converted at once, with the window in force now: with the window's left edge at 10, x1 = 3
// becomes screen column 12.
void SetButtonRect(int x1, int y1, int x2, int y2) {
    int dx = WindowLeft() - 1, dy = WindowTop() - 1;
    nextRect = {x1 + dx, y1 + dy, x2 + dx, y2 + dy};
}

// Returns null when all slots are taken; RemoveButton and ShowFocus accept that. The caller gives
// the button back through RemoveButton, which deletes it.
PushButton* AddButton(std::string_view caption, KeyCode key, uint8_t backAttr) {
    auto slot = std::find(registry.begin(), registry.end(), nullptr);
    if (slot == registry.end()) return nullptr;
    if (MousePresent()) RegisterIdleTask(&Animation());
    auto* b = new PushButton(nextRect, caption, key, backAttr);
    *slot = b;
    b->DrawNormal();
    return b;
}

void RemoveButton(PushButton* button) {
    if (!button) return;
    // The slot is emptied before the delete, so the idle task and AnimatePress cannot reach a dead
    // button.
    for (auto& slot : registry)
        if (slot == button) slot = nullptr;
    delete button;
}

// Marks both ends of the face's first row, one column further right on a pressed button. Paint
// fills the whole face, so a redraw wipes the marks.
void ShowFocus(bool focused, PushButton* button) {
    if (!button) return;
    const ButtonRect& r = button->Rect();
    int left = button->Pressed() ? r.x1 + 1 : r.x1;
    int right = button->Pressed() ? r.x2 : r.x2 - 1;
    Put(left, r.y1, focused ? 0x10 : ' ', button->FaceAttr());
    Put(right, r.y1, focused ? 0x11 : ' ', button->FaceAttr());
}

void AnimatePress() {
    // While the mouse button is down, the idle task is in charge of the pressed look.
    if (MouseButtonDown()) return;
    for (PushButton* b : registry) {
        if (!b || b->Key() != CurrentKey()) continue;
        // Keys typed meanwhile are kept for the next loop; with keys already waiting (typed
        // ahead, pasted) the press is shown without the pause.
        b->DrawPressed();
        if (!KeyWaiting()) Delay(150);
        b->DrawNormal();
        return;
    }
}

// ---- button boxes ----

namespace {

// +1 or -1 for a key that moves the focus in this box, 0 for any other key.
int FocusStep(FocusKeys keys, KeyCode k) {
    const bool row = keys != FocusKeys::kColumn;
    const bool column = keys != FocusKeys::kRow;
    if ((row && k == kRight) || (column && k == kDown) || (keys == FocusKeys::kAny && k == kTab))
        return 1;
    if ((row && k == kLeft) || (column && k == kUp)) return -1;
    return 0;
}

}  // namespace

// Returns the index of the chosen button, or -1 for a box without buttons. Without draw the keys
// work just the same, so a question can still be answered when its popup did not open.
int RunButtonBox(const ButtonBox& box, bool draw, uint8_t backAttr) {
    const int count = static_cast<int>(box.buttons.size());
    std::vector<PushButton*> shown(box.buttons.size(), nullptr);
    if (draw) {
        for (size_t i = 0; i < box.buttons.size(); ++i) {
            const BoxButton& b = box.buttons[i];
            SetButtonRect(b.x1, b.y1, b.x2, b.y2);
            shown[i] = AddButton(b.caption, b.key, backAttr);
        }
    }
    int focus = 0;
    if (count > 0) ShowFocus(true, shown[0]);
    int chosen = -1;
    while (chosen < 0 && count > 0) {
        const KeyCode k = ReadEvent();
        if (k == kF1 && box.helpTopic) {
            RequestHelp(*box.helpTopic);
        } else if (const int step = FocusStep(box.focusKeys, k); step != 0) {
            ShowFocus(false, shown[static_cast<size_t>(focus)]);
            // Adding count keeps the sum from going negative: with three buttons, a step back from
            // 0 gives (0 - 1 + 3) % 3 = 2, and a step on from 2 gives 0.
            focus = (focus + step + count) % count;
            ShowFocus(true, shown[static_cast<size_t>(focus)]);
        } else if (k == kEnter) {
            // Enter takes the focused button and is not passed to choose.
            chosen = focus;
        } else if (const int c = box.choose ? box.choose(k) : -1; c >= 0 && c < count) {
            chosen = c;
        }
    }
    // AnimatePress looks for the current key, so the chosen button's key is set first, whichever
    // key was really typed. The buttons must still exist at that point.
    if (chosen >= 0) SetCurrentKey(box.buttons[static_cast<size_t>(chosen)].key);
    AnimatePress();
    for (PushButton* b : shown) RemoveButton(b);
    SetCurrentKey(0);
    return chosen;
}

// ---- input lines ----

std::string& Clipboard() {
    // Shared by all input lines, so text copied in one can be pasted into another.
    static std::string clipboard;
    return clipboard;
}

// All characters from the blank up are allowed except 127, which TypeChar needs as its code for
// deleting to the left.
InputLine::InputLine(int width) : attr_(CurrentPalette().editStr[1]), width_(std::max(width, 1)) {
    for (int c = 0x20; c < 0x100; ++c)
        if (c != 0x7F) allowed_.set(static_cast<size_t>(c));
}

InputLine::~InputLine() {
    SetFinishedColour();
}

// Draw puts the scroll marks just outside the field, so the columns to its left and right must be
// free.
void InputLine::MoveField(int column, int row) {
    screenX_ = WindowLeft() + column - 1;
    screenY_ = WindowTop() + row - 1;
}

// Text already in the line is not shortened; the limit acts on later SetText and TypeChar calls.
void InputLine::SetMaxLength(int n) {
    maxLength_ = std::clamp(n, 0, 255);
}

// Characters that are not allowed are dropped and the rest is cut at the maximum length, so set
// both limits first. The text must not be a view of text_, which is cleared before the copy.
// Nothing is drawn here.
void InputLine::SetText(std::string_view text) {
    text_.clear();
    for (unsigned char c : text)
        if (allowed_[c] && static_cast<int>(text_.size()) < maxLength_)
            text_ += static_cast<char>(c);
    position_ = 1;
    column_ = 1;
}

void InputLine::SetAllowed(const std::bitset<256>& allowed) {
    allowed_ = allowed;
}

void InputLine::AllowOnly(std::string_view chars) {
    allowed_.reset();
    for (unsigned char c : chars) allowed_.set(c);
}

// Characters pair up by position in the two strings; one without a partner in the second stays as
// it is. TypeChar applies this, SetText does not.
void InputLine::SetTranslation(std::string_view from, std::string_view to) {
    translateFrom_ = from;
    translateTo_ = to;
}

void InputLine::SetCursorShape() {
    if (overwrite_)
        BlockCursor();
    else
        UnderlineCursor();
}

// position_ is the cursor's place in the text and column_ its place in the field, both from 1;
// their difference is the number of characters scrolled off on the left. With width 10, 15
// characters and the cursor at the end, position_ is 16 and column_ 10: six are hidden, and only
// the left mark shows.
void InputLine::Draw() {
    if (!visible_) return;
    const uint8_t markAttr = CurrentPalette().editStr[0];
    Put(screenX_ - 1, screenY_, position_ != column_ ? 0x11 : ' ', markAttr);
    bool hiddenRight = position_ + width_ - column_ < TextLength();
    Put(screenX_ + width_, screenY_, hiddenRight ? 0x10 : ' ', markAttr);
    size_t start = static_cast<size_t>(std::max(position_ - column_, 0));
    for (int i = 0; i < width_; ++i) {
        size_t at = start + static_cast<size_t>(i);
        unsigned char c = at < text_.size() ? static_cast<unsigned char>(text_[at]) : ' ';
        Put(screenX_ + i, screenY_, c, attr_);
    }
    // The cursor goes to the column, relative to a window on the field's row.
    ScreenState saved = SaveState();
    SetWindow(screenX_, screenY_, kScreenColumns, screenY_);
    GotoXY(column_, 1);
    SetCursorShape();
    if (restoreWindow_) {
        // Back to the caller's window, the cursor staying in the field.
        ScreenState back = saved;
        back.cursorX =
            static_cast<uint8_t>(std::clamp(screenX_ + column_ - saved.left - 1, 1, 255));
        back.cursorY = static_cast<uint8_t>(std::clamp(screenY_ - saved.top, 1, 255));
        // The state was saved before SetCursorShape ran, so restoring its shape unchanged could
        // bring back the wrong cursor.
        back.cursorShape = overwrite_ ? 255 : 1;
        RestoreState(back);
    }
}

// Once column_ is 1 it stays there while position_ goes on falling, which scrolls the text.
void InputLine::CursorLeft() {
    if (position_ <= 1) return;
    --position_;
    column_ = std::max(column_ - 1, 1);
    Draw();
}

// The cursor may stand one place behind the last character, where typing appends. At the right
// edge column_ stays and the text scrolls.
void InputLine::CursorRight() {
    if (position_ > TextLength()) return;
    ++position_;
    column_ = std::min(column_ + 1, width_);
    Draw();
}

// Translation comes first, then the allowed set, then the editing codes. A control code that is in
// the allowed set is therefore inserted as text instead of acting as a command. False means the
// character was neither inserted nor a command.
bool InputLine::TypeChar(unsigned char ch) {
    size_t t = translateFrom_.find(static_cast<char>(ch));
    if (t != std::string::npos && t < translateTo_.size())
        ch = static_cast<unsigned char>(translateTo_[t]);
    if (allowed_[ch]) {
        bool onChar = position_ <= TextLength();
        // Replacing a character does not lengthen the text, so overwriting still works in a full
        // line; behind the end, overwrite mode inserts.
        if (overwrite_ && onChar) {
            text_[static_cast<size_t>(position_ - 1)] = static_cast<char>(ch);
        } else if (TextLength() < maxLength_) {
            text_.insert(static_cast<size_t>(position_ - 1), 1, static_cast<char>(ch));
        } else {
            return true;  // full: nothing inserted
        }
        ++position_;
        column_ = std::min(column_ + 1, width_);
        Draw();
        return true;
    }
    switch (ch) {
        case 2:
            Clipboard() = text_;
            return true;
        case 7:
            if (position_ <= TextLength()) text_.erase(static_cast<size_t>(position_ - 1), 1);
            Draw();
            return true;
        case 11:
            // Pasting replaces the whole text and goes through this line's own filter and length
            // limit.
            SetText(Clipboard());
            Draw();
            return true;
        case 25:
            text_.clear();
            position_ = 1;
            column_ = 1;
            Draw();
            return true;
        case 127:
            if (position_ > 1) {
                text_.erase(static_cast<size_t>(position_ - 2), 1);
                --position_;
                // Position and column step back together, so the visible part does not scroll
                // unless the cursor is already in column 1.
                column_ = std::max(column_ - 1, 1);
                Draw();
            }
            return true;
        default:
            return false;
    }
}

void InputLine::SetFinishedColour() {
    attr_ = CurrentPalette().editStr[2];
    Draw();
}

void InputLine::SetEditingColour() {
    attr_ = CurrentPalette().editStr[1];
    Draw();
}

// Editing keys are passed on as TypeChar's codes, 127 for Backspace and 7 for Del, so the deleting
// is written once. Key 0 only redraws.
bool InputLine::HandleKey(KeyCode key) {
    switch (key) {
        case 0:
            Draw();
            return true;
        case kBackspace:
            return TypeChar(127);
        case kHome:
            position_ = 1;
            column_ = 1;
            Draw();
            return true;
        case kLeft:
            CursorLeft();
            return true;
        case kRight:
            CursorRight();
            return true;
        case kEnd:
            position_ = TextLength() + 1;
            // Five characters in a field of 10 put the cursor in column 6; fifteen put it in
            // column 10 with the text scrolled.
            column_ = std::min(position_, width_);
            Draw();
            return true;
        case kIns:
            overwrite_ = !overwrite_;
            SetCursorShape();
            return true;
        case kDel:
            return TypeChar(7);
        default:
            return TypeChar(CharOf(key));
    }
}

// True for Enter, false for Esc. Esc does not bring back the old text, so a caller that needs it
// must keep a copy.
bool RunInputLine(InputLine& line, bool goToEnd, bool toggleOverwrite, uint32_t helpTopic) {
    if (goToEnd)
        line.HandleKey(kEnd);
    else
        line.Draw();
    if (toggleOverwrite) line.HandleKey(kIns);
    line.Draw();
    bool enter = false;
    for (;;) {
        KeyCode k = ReadEvent();
        if (k == kF1) {
            RequestHelp(helpTopic);
        } else if (k == kEnter || k == kEsc) {
            enter = k == kEnter;
            break;
        } else {
            line.HandleKey(k);
        }
    }
    SetCurrentKey(0);
    HideCursor();
    return enter;
}

// ---- standard boxes ----

namespace {

// A first byte of 3, 12 or 18 is an alignment code (centred, left, right) and takes no column.
// WriteAligned strips the same three codes, so the two must agree.
size_t VisibleLength(std::string_view line) {
    if (!line.empty() && (line[0] == 3 || line[0] == 12 || line[0] == 18)) return line.size() - 1;
    return line.size();
}

void WriteAligned(int y, std::string_view line, uint8_t attr) {
    if (!line.empty() && line[0] == 12) {
        WriteCells(4, y, line.substr(1), attr);
    } else if (!line.empty() && line[0] == 18) {
        std::string_view t = line.substr(1);
        // The last character lands four columns short of the window width: width 40 and five
        // characters give columns 32 to 36.
        WriteCells(WindowWidth() - 4 - static_cast<int>(t.size()) + 1, y, t, attr);
    } else {
        if (!line.empty() && line[0] == 3) line = line.substr(1);
        WriteCentered(y, line, attr);
    }
}

// Y and N are recognised by their place on the keyboard first, so they answer even when the layout
// gives another character.
char UpperAnswer(KeyCode k) {
    if (ScanOf(k) == 0x15) return 'Y';
    if (ScanOf(k) == 0x31) return 'N';
    return static_cast<char>(frame::UpCase(CharOf(k)));
}

}  // namespace

void MessageBox(std::string_view title, const std::vector<std::string>& lines) {
    ScreenForWindow screen;
    size_t longest = 0;
    int last = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        longest = std::max(longest, VisibleLength(lines[i]));
        // Empty lines at the end do not count, so they add no height; those between texts do. The
        // box is sized from this index: a single line gives popup rows 13 to 19.
        if (!lines[i].empty()) last = static_cast<int>(i);
    }
    int width = std::max(static_cast<int>(longest) + 10, 40);
    std::string t = " " + std::string(title) + " ";
    Popup popup;
    bool opened = OpenPopup(1, 13, width, last + 19, t, kSingleFrame, 0x74, 0x70, popup);
    StatusLine status = OpenStatusLine(HintKey(kEsc) + "Press ~any key~ to continue");
    PushButton* ok = nullptr;
    if (opened) {
        for (size_t i = 0; i < lines.size() && static_cast<int>(i) <= last; ++i)
            WriteAligned(static_cast<int>(i) + 2, lines[i], 0x70);
        int c = CenterColumn();
        SetButtonRect(c - 8, last + 4, c + 8, last + 5);
        ok = AddButton("Ok", kEsc, 0x70);
    }
    KeyCode k = ReadEvent();
    (void)k;
    // Whatever key was read, the Ok button is shown pressed, because it was added under Esc.
    SetCurrentKey(kEsc);
    AnimatePress();
    RemoveButton(ok);
    CloseStatusLine(status);
    ClosePopup(popup);
    SetCurrentKey(0);
}

void Message(const std::vector<std::string>& lines) {
    MessageBox("Message", lines);
}

void ShowMessage(uint32_t helpTopic, std::string_view text) {
    (void)helpTopic;  // only the small box of a low-memory machine offers help
    MessageBox("Message", {std::string(text)});
}

// Returns 'Y', 'N' or 0x1B for Cancel. The popup grows by a row for each line, and the buttons sit
// two rows below the last one.
char AskYesNoCancel(std::string_view title, const std::vector<std::string>& lines,
                    uint32_t helpTopic) {
    ScreenForWindow screen;
    size_t longest = 0;
    for (const auto& l : lines) longest = std::max(longest, l.size());
    int width = std::max(static_cast<int>(longest) + 10, 40);
    int count = static_cast<int>(lines.size());
    Popup popup;
    bool opened = OpenPopup(1, 13, width, count + 19, title, kSingleFrame, 0x74, 0x70, popup);
    std::string hint;
    if (helpTopic != kNoHelp) hint += HintKey(kF1) + "~F1~ help`";
    hint += HintKey(0x1579) + "~Y~ yes`" + HintKey(0x316E) + "~N~ no`" + HintKey(kEsc) +
            "~ESC~ cancel`";
    StatusLine status = OpenStatusLine(hint);
    if (opened)
        for (int i = 0; i < count; ++i) WriteCentered(i + 2, lines[static_cast<size_t>(i)], 0x70);
    const int c = CenterColumn();
    ButtonBox box;
    box.buttons = {{"Yes", 0x1559, c - 12, count + 4, c - 5, count + 5},
                   {"No", 0x314E, c - 3, count + 4, c + 3, count + 5},
                   {"Cancel", kEsc, c + 5, count + 4, c + 15, count + 5}};
    box.helpTopic = helpTopic;
    box.choose = [](KeyCode k) {
        if (k == kEsc) return 2;
        const char a = UpperAnswer(k);
        return a == 'Y' ? 0 : a == 'N' ? 1 : -1;
    };
    // Indexed by RunButtonBox's result, so its order must match that of box.buttons and of the
    // numbers choose returns.
    static constexpr char kAnswers[3] = {'Y', 'N', 0x1B};
    const char answer = kAnswers[RunButtonBox(box, opened, 0x70)];
    CloseStatusLine(status);
    ClosePopup(popup);
    return answer;
}

// True for Yes alone; Esc counts as No. Yes has the focus at first, so a plain Enter confirms.
bool AskAbortProcess() {
    ScreenForWindow screen;
    Popup popup;
    const bool opened =
        OpenPopup(1, 1, 40, 6, " Abort process ? ", kSingleFrame, 0x74, 0x70, popup);
    StatusLine status =
        OpenStatusLine(HintKey(0x1579) + "~Y~ yes`" + HintKey(0x316E) + "~N~,~ESC~ no`");
    const int c = CenterColumn();
    ButtonBox box;
    box.buttons = {{"Yes", 0x1559, c - 9, 2, c - 2, 3}, {"No", 0x314E, c + 2, 2, c + 8, 3}};
    box.choose = [](KeyCode k) {
        if (k == kEsc) return 1;
        const char a = UpperAnswer(k);
        return a == 'Y' ? 0 : a == 'N' ? 1 : -1;
    };
    const bool yes = RunButtonBox(box, opened, 0x70) == 0;
    CloseStatusLine(status);
    ClosePopup(popup);
    return yes;
}

bool ConfirmDelete(std::string_view line1, std::string_view line2) {
    ScreenForWindow screen;
    int width = 40;
    // Six columns wider than the longer line, but at least 40: 34 characters still fit in 40,
    // while 50 give 56.
    if (line1.size() > 34) width = static_cast<int>(line1.size()) + 6;
    width = std::max(width, static_cast<int>(line2.size()) + 6);
    Popup popup;
    // Seven rows inside the box's outline: the text, a blank row and the buttons with shadows.
    bool opened = OpenPopup(1, 1, width, 8, " Delete ", kSingleFrame, 0x74, 0x70, popup);
    StatusLine status =
        OpenStatusLine(HintKey(0x1579) + "~Y~ delete`" + HintKey(0x316E) + "~N~,~ESC~ cancel");
    if (opened) {
        WriteCentered(2, line1, 0x70);
        WriteCentered(3, line2, 0x70);
    }
    ButtonBox box;
    box.buttons = {{"Delete", kEnter, width / 2 - 14, 5, width / 2 - 2, 6},
                   {"Cancel", kEsc, width / 2 + 2, 5, width / 2 + 14, 6}};
    // Only the scan codes of Y and N are compared. The Delete button has the focus at first, so
    // Enter deletes unless the focus was moved.
    box.choose = [](KeyCode k) {
        if (ScanOf(k) == 0x15) return 0;
        return k == kEsc || ScanOf(k) == 0x31 ? 1 : -1;
    };
    const bool yes = RunButtonBox(box, opened, 0x70) == 0;
    CloseStatusLine(status);
    ClosePopup(popup);
    return yes;
}

char AskFileExists(const std::string& path) {
    std::error_code ec;
    // With no such file there is nothing to ask and the answer is 'Y'. A failed check ends the
    // same way, since exists then returns false and the error code is not looked at.
    if (!std::filesystem::exists(path, ec)) return 'Y';
    ScreenForWindow screen;
    std::string name = std::filesystem::path(path).filename().string();
    int width = std::max(static_cast<int>(name.size()) + 10, 30);
    Popup popup;
    // Ten rows inside the outline: the name and three stacked buttons with their shadows.
    bool opened = OpenPopup(1, 1, width, 11, " File exist ", kSingleFrame, 0x74, 0x70, popup);
    StatusLine status =
        OpenStatusLine(HintKey(kF1) + "~F1~ help`" + HintKey(0x1559) + "~Y~ overwrite`" +
                       HintKey(0x1E61) + "~A~ apend`" + HintKey(kEsc) + "~N~,~ESC~ cancel`");
    if (opened) WriteCentered(2, name, 0x70);
    const int c = CenterColumn();
    ButtonBox box;
    box.buttons = {{"Overwrite", 0x1559, c - 8, 4, c + 8, 5},
                   {"Append", 0x1E61, c - 8, 6, c + 8, 7},
                   {"Cancel", kEsc, c - 8, 8, c + 8, 9}};
    // The buttons are stacked, so Up and Down move the focus while Left, Right and Tab do not.
    box.focusKeys = FocusKeys::kColumn;
    box.helpTopic = kNoHelp;
    box.choose = [](KeyCode k) {
        if (ScanOf(k) == 0x15) return 0;
        if (ScanOf(k) == 0x1E) return 1;
        return k == kEsc || ScanOf(k) == 0x31 ? 2 : -1;
    };
    // Overwrite, Append and Cancel, in the order of the buttons above.
    static constexpr char kAnswers[3] = {'Y', 'A', 0x1B};
    const char answer = kAnswers[RunButtonBox(box, opened, 0x70)];
    CloseStatusLine(status);
    ClosePopup(popup);
    return answer;
}

void DrawChoiceLine(int x, int y, KeyCode key, bool check, std::string_view text, bool selected,
                    uint8_t highlightAttr, uint8_t normalAttr) {
    std::string hint = HintKey(key) + (check ? "[ ] " : "( ) ") + std::string(text);
    DrawHint(x, y, hint, highlightAttr, normalAttr, false);
    // The brackets are drawn empty and the mark is written between them afterwards, one column
    // right of x: an X for a check box, character 4 for a radio button.
    unsigned char mark = selected ? (check ? 'X' : 0x04) : ' ';
    WriteRun(x + 1, y, 1, mark, normalAttr);
}

}  // namespace tolvane::ui
