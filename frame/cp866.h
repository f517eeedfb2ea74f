// Code page 866 case tables and case conversion of single-byte strings.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::frame {

// a-z to A-Z; Cyrillic small letters A0-AF to 80-8F and E0-EF to 90-9F.
unsigned char UpCase(unsigned char c);
// The exact inverse of UpCase.
unsigned char LoCase(unsigned char c);
// UpCase, and Cyrillic letters shaped like Latin capitals become those capitals
// (80/A0 A, 82/A2 B, 85/A5 E, 8A/AA K, 8C/AC M, 8D/AD H, 8E/AE O, 90/E0 P, 91/E1 C, 92/E2 T,
// 95/E5 X), and 1D, 1E become '^'.
unsigned char FoldUpCase(unsigned char c);

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Folding upper case: folding is on for the whole run.
std::string FoldUpperCase(std::string_view s);

// Console text: code page 866 bytes 80-FF become their UTF-8 characters (Cyrillic, box drawing,
// the square marker FE); bytes below 80 pass unchanged.
std::string Cp866ToUtf8(std::string_view s);
// The Unicode code point of a code page 866 byte from 80 to FF (the byte itself below 80).
char32_t Cp866CodePoint(unsigned char c);

// The 256-byte tables themselves, for hot loops.
const unsigned char* UpCaseTable();
const unsigned char* FoldUpCaseTable();

}  // namespace tolvane::frame
