// Cells are bytes; the terminal speaks UTF-8. One table turns a cell's character into UTF-8
// (0x20-0x7E ASCII, 0x80-0xFF code page 866, 0x00-0x1F and 0x7F the code page 437 glyphs:
// 0x10 ►, 0x18 ↑, 0x0F ☼ ...), its reverse turns typed text into code page 866 bytes.
#pragma once

#include <optional>
#include <string_view>

namespace tolvane::platform {

// The UTF-8 text of the glyph of a cell character (1 to 3 bytes).
std::string_view GlyphUtf8(unsigned char ch);
// The Unicode code point shown for a cell character.
char32_t GlyphCodePoint(unsigned char ch);
// The code page 866 byte for a typed code point (ASCII, Cyrillic, box characters...), none for
// what the code page cannot hold. Control characters are not mapped.
std::optional<unsigned char> Cp866FromCodePoint(char32_t cp);

}  // namespace tolvane::platform
