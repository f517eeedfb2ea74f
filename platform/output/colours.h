// Attribute bytes to terminal colours: the 16 colours of the VGA text palette, exact where the
// terminal takes 24-bit colour, the nearest of the 256-colour cube and grey ramp, or the 16
// ANSI colours.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane::platform {

enum class ColourMode : uint8_t { kTrueColour, k256, k16 };

struct Rgb {
    uint8_t r, g, b;
};

// VGA palette entry 0..15.
Rgb VgaColour(int index);
// The nearest entry 16..255 of the xterm 256-colour palette.
int Nearest256(Rgb c);
// The colour mode the environment asks for: COLORTERM truecolor/24bit, a TERM naming 256
// colours, else 16.
ColourMode ColourModeFromEnvironment(const char* term, const char* colorterm);
// The SGR sequence ("\x1b[...m", complete) that selects the attribute's colours; bit 7 is a
// bright background.
std::string AttributeSgr(uint8_t attr, ColourMode mode);
// The SGR parameters of one VGA colour 0..15 as the foreground or the background ("97",
// "48;5;231", ...), for a sequence that changes only one of them.
std::string ColourSgrParameters(int colour, bool background, ColourMode mode);

}  // namespace tolvane::platform
