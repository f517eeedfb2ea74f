/*
 * Runs a pocket calculator in a popup. RunCalculator reads one event at a time, turns it into a
 * button's key with CalculatorKey, shows the press and then edits the display or calls
 * CalculatorCore::Compute. The core works in chain fashion: an operator key first applies the
 * operator entered before it, then becomes the pending one. The display text is the operand, so
 * numbers pass through ReadCalculatorNumber on the way in and FormatCalculatorNumber on the way
 * out.
 */
#include "ui/calculator.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/popup.h"
#include "ui/screen.h"

namespace tolvane::ui {
namespace {

constexpr KeyCode kClearKey = 0x2E63;
constexpr KeyCode kEqualsKey = 0x0D3D;
// Tied to the 1e27 limit in FormatCalculatorNumber: the largest positive results below it have 27
// integer digits.
constexpr int kDisplayPlaces = 27;

// The key is what the button sends and what AnimatePress looks for; the keypad code is a second
// key that CalculatorKey turns into it.
struct Button {
    const char* label;
    KeyCode key;
    KeyCode keypad;
    int x1, y1, x2, y2;  // relative to the popup including its frame
};

// Two rows high each: the face on the first row, the shadow on the second.
constexpr std::array<Button, 17> kButtons{{
    {" 0     ", 0x0B30, 0x5230, 3, 10, 11, 11},
    {"1", 0x0231, 0x4F31, 3, 8, 6, 9},
    {"2", 0x0332, 0x5032, 8, 8, 11, 9},
    {"3", 0x0433, 0x5133, 13, 8, 16, 9},
    {"4", 0x0534, 0x4B34, 3, 6, 6, 7},
    {"5", 0x0635, 0x4C35, 8, 6, 11, 7},
    {"6", 0x0736, 0x4D36, 13, 6, 16, 7},
    {"7", 0x0837, 0x4737, 3, 4, 6, 5},
    {"8", 0x0938, 0x4838, 8, 4, 11, 5},
    {"9", 0x0A39, 0x4939, 13, 4, 16, 5},
    {".", 0x342E, 0x532E, 13, 10, 16, 11},
    {"+", 0x0D2B, 0x4E2B, 22, 4, 25, 5},
    {"-", 0x0C2D, 0x4A2D, 27, 4, 30, 5},
    {"*", 0x092A, 0x372A, 22, 6, 25, 7},
    {"/", 0x352F, 0x352F, 27, 6, 30, 7},
    {"=", kEqualsKey, kEnter, 22, 8, 30, 9},
    {"Clear", kClearKey, kClearKey, 22, 10, 30, 11},
}};

}  // namespace

// Value is written on success alone. "12.5" builds 12 and then adds 5 * 0.1; "5." and ".5" are
// numbers, while an empty text, "-", "." and "-." are not.
bool ReadCalculatorNumber(std::string_view text, double& value) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits == ".") return false;
    bool dot = false;
    double v = 0, scale = 1;
    for (char c : digits) {
        if (c == '.') {
            if (dot) return false;
            dot = true;
        } else if (c >= '0' && c <= '9') {
            if (dot) {
                scale /= 10;
                v += (c - '0') * scale;
            } else {
                v = v * 10 + (c - '0');
            }
        } else {
            return false;
        }
    }
    value = negative ? -v : v;
    return true;
}

// For 2.5 there is 1 integer digit, so 14 decimals are printed and the zeros stripped again.
// Magnitudes below 1 count as 0 integer digits, which also keeps zero away from log10.
std::string FormatCalculatorNumber(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 1e27) return "Error";
    // Fifteen significant digits: what a double holds.
    const int intDigits =
        std::fabs(value) < 1 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
    const int decimals = std::max(0, 15 - intDigits);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string text = buf;
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // A negative zero, or a negative value too small for the decimals, comes out as "-0" once its
    // zeros are gone.
    if (text == "-0" || text.empty()) text = "0";
    if (static_cast<int>(text.size()) > kDisplayPlaces) text.resize(kDisplayPlaces);
    return text;
}

// For 2 + 3 =, the "+" finds no pending operator and loads 2; the "=" finds "+" and makes 5. The
// caller sets the next pendingOperator after this call, because the old one is needed here.
std::optional<std::string> CalculatorCore::Compute(std::string_view display) {
    double number = 0;
    const bool valid = ReadCalculatorNumber(display, number);
    if (!valid) number = 0;
    bool failed = false;
    switch (pendingOperator) {
        case '+':
            accumulator += number;
            break;
        case '-':
            accumulator -= number;
            break;
        case '*':
            accumulator *= number;
            break;
        case '/':
            if (number == 0)
                failed = true;
            else
                accumulator /= number;
            break;
        default:
            accumulator = number;
            break;
    }
    std::string shown = failed ? "Error" : FormatCalculatorNumber(accumulator);
    if (shown == "Error") {
        // The error text is no number, so the core starts afresh from zero and the next digit
        // replaces the text.
        accumulator = 0;
        pendingOperator = ' ';
        newNumber = true;
        return shown;
    }
    newNumber = true;
    if (!valid) return std::nullopt;
    return shown;
}

// Keypad keys already carry the right character, but AnimatePress compares whole key codes, so
// without this mapping their buttons would not move.
KeyCode CalculatorKey(KeyCode key) {
    if (ScanOf(key) == 0x2E) return kClearKey;
    if (key == kGreySlash) return 0x352F;  // the grey / of the enhanced keypad
    for (const Button& b : kButtons) {
        if (key == b.keypad) return b.key;
    }
    return key;
}

void RunCalculator() {
    Popup popup;
    const bool opened = OpenPopup(1, 1, 33, 13, " Calculator ", kDoubleFrame, 0x71, 0x70, popup);
    StatusLine status = OpenStatusLine(HintKey(kEsc) + "~ESC~ exit");
    GrowWindow();  // positions below count from the frame
    std::vector<PushButton*> buttons;
    if (opened) {
        VerticalSeparator(19, 5, 12, "\xB3\xB3\xCF", 0x70);  // rows 4 to 13, ╧ on the frame
        for (const Button& b : kButtons) {
            SetButtonRect(b.x1, b.y1, b.x2, b.y2);
            buttons.push_back(AddButton(b.label, b.key, 0x70));
        }
    }
    // One column wider than the longest text, which leaves the cursor a place behind the 27th
    // character.
    InputLine display(28);
    display.MoveField(3, 2);
    display.SetMaxLength(kDisplayPlaces);
    const std::string kNumberChars = "0123456789.";
    display.AllowOnly(kNumberChars);
    display.SetEditingColour();
    CalculatorCore core;
    // SetText leaves the cursor at the start, so End is sent to make the next digit land behind
    // the text.
    auto show = [&](const std::string& text) {
        display.SetAllowed(std::bitset<256>().set());  // "-" and "Error" for this one update
        display.SetText(text);
        display.AllowOnly(kNumberChars);
        display.HandleKey(kEnd);
        display.Draw();
    };
    show("0");
    for (;;) {
        const KeyCode key = CalculatorKey(ReadEvent());
        // AnimatePress finds the button through the current key, which is cleared again
        // afterwards.
        SetCurrentKey(key);
        AnimatePress();
        SetCurrentKey(0);
        if (key == kEsc) break;
        if (key == kClearKey) {
            show("0");
            core.newNumber = true;
            continue;
        }
        if (ScanOf(key) == 0x1C) {  // Ctrl-Enter: what the mapping leaves of the Enter key
            if (auto text = core.Compute(display.GetText())) show(*text);
            core.pendingOperator = ' ';
            continue;
        }
        const unsigned char ch = CharOf(key);
        if (ch >= '0' && ch <= '9') {
            // The first digit after a result or Clear replaces the text; later digits are added to
            // it.
            if (core.newNumber) show("");
            core.newNumber = false;
            display.TypeChar(ch);
        } else if (ch == '+' || ch == '-' || ch == '*' || ch == '/') {
            if (auto text = core.Compute(display.GetText())) show(*text);
            core.pendingOperator = static_cast<char>(ch);
        } else if (ch == '=') {
            if (auto text = core.Compute(display.GetText())) show(*text);
            core.pendingOperator = ' ';
        } else if (ch == 8) {
            display.HandleKey(kBackspace);
        } else if (ch == 25) {
            show("0");
            core.newNumber = true;
        } else if (ch == '.') {
            if (display.GetText().find('.') == std::string::npos) {
                // A number that starts with the point gets a zero in front: "0.".
                if (core.newNumber) show("0");
                core.newNumber = false;
                display.TypeChar('.');
            }
        } else if (ch == 0) {
            display.HandleKey(key);
        }
    }
    // Each button puts back the cells it covered, so the buttons go while the popup is still open.
    // RemoveButton ignores the null that AddButton returns when no slot is free.
    for (PushButton* b : buttons) RemoveButton(b);
    ShrinkWindow();
    CloseStatusLine(status);
    ClosePopup(popup);
}

}  // namespace tolvane::ui
