// What the toolkit draws with, handed to it as values at start-up: the colours of its widgets
// (the palette) and the few switches that change how it behaves (the options). The toolkit reads
// no settings of its own; until Configure is called it uses the defaults below, which are the
// program's built-in settings.
#pragma once

#include <array>
#include <cstdint>

namespace tolvane::ui {

// Text attributes (high nibble background, low nibble foreground). Each array holds the entries
// of one colour group in its order of use.
struct Palette {
    std::array<uint8_t, 3> statusBar{0x74, 0x70, 0x78};  // status line: hot keys, text, spare
    std::array<uint8_t, 8> menuBar{0xF0, 0xF4, 0x20, 0x24, 0x78, 0x28, 0x78, 0x78};
    std::array<uint8_t, 10> menu{0x70, 0x70, 0x70, 0x74, 0x20, 0x24, 0x78, 0x78, 0x28, 0x28};
    std::array<uint8_t, 1> scrollBar{0x71};
    std::array<uint8_t, 3> editStr{0x9E, 0x9F, 0x9B};  // input line: marks, editing, finished
    std::array<uint8_t, 8> menuWin{0xF0, 0x1F, 0x1B, 0x30, 0x1E, 0x3E, 0x7F, 0x2F};  // lists
    std::array<uint8_t, 6> getWindow{0x71, 0x7F, 0x74, 0x70, 0x71, 0xF0};  // questions, forms
    std::array<uint8_t, 5> viewWindow{0x30, 0x3F, 0x30, 0x31, 0x3E};       // progress windows
    std::array<uint8_t, 1> title{0x9F};                                    // the top-line clock
    std::array<uint8_t, 7> workFrame{0x87, 0x8F, 0x1F, 0x8D, 0x8E, 0x1D, 0x1E};
    bool operator==(const Palette&) const = default;
};

struct Options {
    bool sound = true;             // Beep and Alarm sound the terminal bell
    bool visualBlinkChar = false;  // bit 7 of every attribute is stripped (no blinking)
    bool oldWindowStyle = false;   // list windows in the older layout
    bool operator==(const Options&) const = default;
};

// Replaces the palette and the options; windows opened afterwards use the new values.
void Configure(const Palette& palette, const Options& options);
const Palette& CurrentPalette();
const Options& CurrentOptions();

}  // namespace tolvane::ui
