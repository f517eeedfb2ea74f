/*
 * Converts cell attribute bytes into SGR text for three levels of terminal colour support.
 * AttributeSgr splits the byte into two nibbles, and ColourSgrParameters renders each one straight
 * from kVga, through Nearest256 over Palette256, or as an ANSI number. No state is kept: the
 * caller passes the mode, which ColourModeFromEnvironment can supply, on each call.
 */
#include "platform/output/colours.h"

#include <cstring>
#include <string_view>

namespace tolvane::platform {
namespace {

constexpr Rgb kVga[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// VGA order is blue, green, red bits; ANSI order red, green, blue.
constexpr int kVgaToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Needs index 16..255; a smaller one makes i negative and reads before kLevels. From 232 on it is
// the grey ramp, 8 to 238. Below that, i is a three-digit base-6 number: 231 gives 215, digits 5,
// 5, 5, which is white.
Rgb Palette256(int index) {
    if (index >= 232) {
        auto v = static_cast<uint8_t>(8 + 10 * (index - 232));
        return {v, v, v};
    }
    static constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    int i = index - 16;
    return {kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]};
}

int Distance(Rgb a, Rgb b) {
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

void AppendNumber(std::string& out, int n) {
    out += std::to_string(n);
}

}  // namespace

Rgb VgaColour(int index) {
    return kVga[index & 15];
}

int Nearest256(Rgb c) {
    int best = 16, bestDistance = Distance(c, Palette256(16));
    for (int i = 17; i < 256; ++i) {
        int d = Distance(c, Palette256(i));
        // The strict comparison keeps the lowest index on a tie. VGA grey 170 lands on ramp entry
        // 248 (level 168), not on the cube's 175.
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

ColourMode ColourModeFromEnvironment(const char* term, const char* colorterm) {
    std::string_view ct = colorterm ? colorterm : "";
    if (ct == "truecolor" || ct == "24bit") return ColourMode::kTrueColour;
    std::string_view t = term ? term : "";
    if (t.find("256col") != std::string_view::npos || t.find("direct") != std::string_view::npos)
        return ColourMode::k256;
    return ColourMode::k16;
}

std::string ColourSgrParameters(int colour, bool background, ColourMode mode) {
    colour &= 0x0F;
    std::string out;
    switch (mode) {
        case ColourMode::kTrueColour: {
            Rgb c = kVga[colour];
            out += background ? "48;2;" : "38;2;";
            AppendNumber(out, c.r), out += ';', AppendNumber(out, c.g), out += ';';
            AppendNumber(out, c.b);
            break;
        }
        case ColourMode::k256:
            out += background ? "48;5;" : "38;5;";
            AppendNumber(out, Nearest256(kVga[colour]));
            break;
        case ColourMode::k16:
            // Bright colours use the 90 and 100 ranges: foreground 12 is 90 + 1 = 91, background 1
            // is 40 + 4 = 44.
            AppendNumber(out, (colour < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) +
                                  kVgaToAnsi[colour & 7]);
            break;
    }
    return out;
}

// The leading 0 resets earlier attributes, so the result does not depend on what was sent before.
// In k16 mode 0x1F gives "\x1b[0;97;44m".
std::string AttributeSgr(uint8_t attr, ColourMode mode) {
    // bit 7 of the attribute: a bright background
    return "\x1b[0;" + ColourSgrParameters(attr & 0x0F, false, mode) + ";" +
           ColourSgrParameters(attr >> 4, true, mode) + "m";
}

}  // namespace tolvane::platform
