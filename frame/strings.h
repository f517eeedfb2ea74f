// Text helpers on single-byte (code page 866) strings.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::frame {

// Every occurrence of `pattern` is replaced, left to right, until none is left. A replacement
// that contains the pattern is rejected (the text is returned unchanged) instead of looping.
std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement);

// Remove spaces and tab characters.
std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);
std::string_view Trim(std::string_view s);
// Tabs become blanks, runs of blanks become one, and the result is trimmed (settings and
// groups lines).
std::string CollapseBlanks(std::string_view s);

// A decimal number, or hexadecimal with a trailing 'H' (1FH), of at most `max`.
bool ParseDosNumber(std::string_view token, uint32_t max, uint32_t& out);

// "7" -> "07": at least two digits (dates and times).
std::string LeadingZero(int64_t n);

// Decimal with "," before every group of three digits counted from the right: 1,234,567.
std::string WithThousands(int64_t n);
// A real is first written without decimals (rounded to the nearest integer).
std::string WithThousands(double n);

// Capital hexadecimal: 2 digits for a byte, 4 for a word, 8 for a 32-bit value.
std::string Hex2(uint8_t n);
std::string Hex4(uint16_t n);
std::string Hex8(uint32_t n);

// The upper-cased character after the first '~' of a menu text; 0 when there is none.
char HotKeyLetter(std::string_view menuText);
// The length of a menu text without its '~' characters.
size_t VisibleLength(std::string_view menuText);

// A NUL-terminated string, at most 255 characters; null gives an empty string.
std::string FromCString(const char* s);

// Looks up an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment.
std::optional<std::string> ProcessEnv(const std::string& name);
// Every name enclosed in two '%' is replaced by the variable's value; when the variable is empty
// or not set, the name and its two '%' stay as they were.
std::string ExpandEnvironment(std::string_view text, const EnvLookup& lookup = ProcessEnv);

}  // namespace tolvane::frame
