// The four-function pocket calculator in a popup: main keys, the numeric keypad and the mouse.
// Division by zero, overflow and invalid operations show "Error" and the calculator goes on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/keys.h"

namespace tolvane::ui {

// The arithmetic of the calculator, without the screen.
struct CalculatorCore {
    double accumulator = 0;
    char pendingOperator = ' ';  // ' ', '+', '-', '*', '/'
    bool newNumber = true;

    // Applies the pending operator to the accumulator and the display's number. Returns the text
    // the display shows afterwards, or nothing when the display text was not a number (it stays).
    std::optional<std::string> Compute(std::string_view display);
};

// The accumulator as the display shows it: fixed point, no exponent, no trailing zeros after
// the point and no trailing point; "0" for nothing. Results beyond the 27 places of the display
// are "Error".
std::string FormatCalculatorNumber(double value);
// A display text as a number: digits with at most one '.', or "-" in front; false otherwise.
bool ReadCalculatorNumber(std::string_view text, double& value);

// The key of the button a key stands for: keypad digits, '.', grey keys and keypad Enter become
// the main-keyboard keys; any key on the C key becomes Clear (0x2E63).
KeyCode CalculatorKey(KeyCode key);

// Runs the calculator until Esc.
void RunCalculator();

}  // namespace tolvane::ui
