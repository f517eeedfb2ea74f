/*
 * Small helpers for trimming, number formatting and parsing, menu texts and environment variables,
 * working byte by byte. The trim functions return views into the caller's text, which must outlive
 * them; functions that return a string hand out a copy of their own. The settings reader builds on
 * four of them: Trim and CollapseBlanks tidy a line, ExpandEnvironment fills in variables and
 * ParseDosNumber reads the numbers.
 */
#include "frame/strings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "frame/cp866.h"

namespace tolvane::frame {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Filled from the right, four bits at a time; places not needed stay '0', so 0x1F with 4 digits
// gives "001F".
std::string HexDigits(uint32_t n, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, n >>= 4) out[static_cast<size_t>(i)] = kDigits[n & 15];
    return out;
}

// Expects digits only. A minus sign would be counted as a digit and "-123" would become "-,123",
// so callers take the sign off first.
std::string GroupDigits(std::string digits) {
    std::string out;
    size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement) {
    std::string out(text);
    if (pattern.empty() || replacement.find(pattern) != std::string_view::npos) return out;
    // Text before an occurrence holds none, so a new occurrence can start at the earliest
    // pattern.size() - 1 bytes before a replacement. The step limit guards against rewrites that
    // keep producing occurrences with their neighbours.
    size_t from = 0;
    // The size is tested before each replacement, so a text already longer than 65536 bytes comes
    // back unchanged.
    for (int steps = 0; steps < 1000000 && out.size() <= 65536; ++steps) {
        size_t at = out.find(pattern, from);
        if (at == std::string::npos) break;
        out.replace(at, pattern.size(), replacement);
        // Steps back far enough to catch a match formed across the seam: removing "ab" from "aabb"
        // leaves "ab", which is found again at 0.
        from = at >= pattern.size() - 1 ? at - (pattern.size() - 1) : 0;
    }
    return out;
}

std::string_view TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return s.substr(0, n);
}

std::string_view Trim(std::string_view s) {
    return TrimRight(TrimLeft(s));
}

// Only pads: 123 and -5 come back as they are.
std::string LeadingZero(int64_t n) {
    std::string s = std::to_string(n);
    if (n >= 0 && s.size() < 2) s.insert(0, "0");
    return s;
}

std::string WithThousands(int64_t n) {
    if (n < 0) {
        // Negating the lowest int64_t would overflow, so 1 is added first and given back in
        // unsigned arithmetic: -5 becomes 4, then 5.
        uint64_t magnitude = static_cast<uint64_t>(-(n + 1)) + 1;
        return "-" + GroupDigits(std::to_string(magnitude));
    }
    return GroupDigits(std::to_string(n));
}

std::string WithThousands(double n) {
    if (!std::isfinite(n)) return "0";
    // Halves round away from zero, so 2.5 gives "3"; -0.4 becomes a negative zero, which the cast
    // below turns into plain "0".
    double r = std::round(n);
    // Close to the int64_t limit of about 9.22e18 the cast would no longer be defined, so such
    // values are written out by snprintf.
    if (r >= 9.2e18 || r <= -9.2e18) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f", r);
        std::string digits = buf;
        bool negative = !digits.empty() && digits[0] == '-';
        if (negative) digits.erase(0, 1);
        return (negative ? "-" : "") + GroupDigits(digits);
    }
    return WithThousands(static_cast<int64_t>(r));
}

std::string Hex2(uint8_t n) {
    return HexDigits(n, 2);
}
std::string Hex4(uint16_t n) {
    return HexDigits(n, 4);
}
std::string Hex8(uint32_t n) {
    return HexDigits(n, 8);
}

char HotKeyLetter(std::string_view menuText) {
    size_t at = menuText.find('~');
    // A '~' at the very end has no letter after it and also gives 0.
    if (at == std::string_view::npos || at + 1 >= menuText.size()) return 0;
    return static_cast<char>(UpCase(static_cast<unsigned char>(menuText[at + 1])));
}

size_t VisibleLength(std::string_view menuText) {
    size_t n = 0;
    for (char c : menuText)
        if (c != '~') ++n;
    return n;
}

std::string FromCString(const char* s) {
    if (!s) return {};
    size_t n = 0;
    while (n < 255 && s[n]) ++n;
    return std::string(s, n);
}

std::optional<std::string> ProcessEnv(const std::string& name) {
    // getenv stops at the first NUL and would look up a shorter name than the one given.
    if (name.find('\0') != std::string::npos) return std::nullopt;
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    // Copied at once, because the memory getenv points to can change when the environment does.
    return std::string(v);
}

// `i` marks the start of the text not yet copied. With A unset and B set to "x", "%A%B%" first
// yields "%A", then the second '%' opens B, giving "%Ax". Inserted values are not searched for
// names again.
std::string ExpandEnvironment(std::string_view text, const EnvLookup& lookup) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('%', i);
        if (open == std::string_view::npos) break;
        size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(i, open - i));
        std::string name(text.substr(open + 1, close - open - 1));
        std::optional<std::string> value;
        // "%%" encloses no name and stays as it is; an empty lookup function leaves every name in
        // place.
        if (!name.empty() && lookup) value = lookup(name);
        if (value && !value->empty()) {
            out += *value;
            i = close + 1;
        } else {
            // Left as it was; the closing '%' may open the next name.
            out.append(text.substr(open, close - open));
            i = close;
        }
    }
    out.append(text.substr(i));
    return out;
}

std::string CollapseBlanks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Converted before the comparison, so a mix of tabs and blanks counts as one run.
        if (c == '\t') c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return std::string(Trim(out));
}

bool ParseDosNumber(std::string_view token, uint32_t max, uint32_t& out) {
    if (token.empty()) return false;
    // A lone "H" is not taken as hexadecimal and then fails as a decimal digit.
    bool hex = token.size() > 1 && (token.back() == 'H' || token.back() == 'h');
    if (hex) token.remove_suffix(1);
    uint64_t v = 0;
    for (char c : token) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Tested after each digit, so v never grows past 32 bits by more than one step and a long
        // token cannot overflow. "1FH" runs 1, then 1 * 16 + 15 = 31.
        if (v > max) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace tolvane::frame
