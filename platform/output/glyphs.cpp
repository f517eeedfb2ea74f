/*
 * Maps cell bytes to Unicode and back. CodePointOf serves both directions: Tables runs it through
 * Encode once for all 256 bytes, GlyphUtf8 hands out views of the stored strings, and
 * Cp866FromCodePoint searches it in reverse.
 */
#include "platform/output/glyphs.h"

#include <array>
#include <string>

namespace tolvane::platform {
namespace {

// Code points of the cell characters 0x00-0x1F (code page 437 glyphs) ...
constexpr char32_t kLow[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                               0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                               0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                               0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// ... and 0xB0-0xDF, the box and block characters code page 866 shares with 437 ...
constexpr char32_t kBox[48] = {
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580};

// ... and 0xF0-0xFF.
constexpr char32_t kHigh[16] = {0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
                                0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// Each test relies on the ones above it having taken the lower bytes. The small Cyrillic letters
// are split around the box characters: 0xAF gives U+043F and 0xE0 continues with U+0440.
char32_t CodePointOf(unsigned c) {
    if (c < 0x20) return kLow[c];
    if (c < 0x7F) return c;
    if (c == 0x7F) return 0x2302;
    if (c < 0xA0) return 0x0410 + (c - 0x80);  // А..Я
    if (c < 0xB0) return 0x0430 + (c - 0xA0);  // а..п
    if (c < 0xE0) return kBox[c - 0xB0];
    if (c < 0xF0) return 0x0440 + (c - 0xE0);  // р..я
    return kHigh[c - 0xF0];
}

// Handles code points up to U+FFFF, enough for the tables here; there is no four-byte form. U+2588
// becomes E2 96 88.
std::string Encode(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

struct Tables {
    std::array<std::string, 256> utf8;
    Tables() {
        for (unsigned c = 0; c < 256; ++c) utf8[c] = Encode(CodePointOf(c));
    }
};

// The function-local static is built on the first call and lives until program exit, so the views
// GlyphUtf8 returns stay valid between calls.
const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

}  // namespace

std::string_view GlyphUtf8(unsigned char ch) {
    return GetTables().utf8[ch];
}

char32_t GlyphCodePoint(unsigned char ch) {
    return CodePointOf(ch);
}

std::optional<unsigned char> Cp866FromCodePoint(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<unsigned char>(cp);
    // Rejects control characters and 0x7F, which the ASCII test above let through.
    if (cp < 0x80) return std::nullopt;
    // Starting at 0x80 leaves out the glyphs of 0x00-0x1F and 0x7F, so a typed U+263A yields none
    // rather than byte 0x01.
    for (unsigned c = 0x80; c < 0x100; ++c)
        if (CodePointOf(c) == cp) return static_cast<unsigned char>(c);
    return std::nullopt;
}

}  // namespace tolvane::platform
