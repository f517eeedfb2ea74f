/*
 * Checks the string helpers, mostly with tables of inputs and expected results: number formatting,
 * repeated replacement, trimming, menu hot keys and %NAME% expansion. The tests share no state,
 * and their cases lean towards the edges, such as empty input and unclosed marks. Expansion gets
 * its variables through a callable, so a map can supply them.
 */
#include "frame/strings.h"

#include <gtest/gtest.h>

#include <map>

namespace tolvane::frame {
namespace {

TEST(Strings, ThousandsSeparators) {
    struct Case {
        // INT64_MIN has no positive counterpart in 64 bits, so simply negating a negative number
        // before formatting would overflow.
        int64_t n;
        const char* text;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1,000"},
                 {1234567, "1,234,567"},
                 {-1234, "-1,234"},
                 {100000, "100,000"},
                 {INT64_MIN, "-9,223,372,036,854,775,808"}};
    for (const auto& c : cases) EXPECT_EQ(WithThousands(c.n), c.text) << c.n;
    EXPECT_EQ(WithThousands(1234567.4), "1,234,567");
    // Rounding comes before grouping: 999.6 becomes 1000 and so gains a separator.
    EXPECT_EQ(WithThousands(999.6), "1,000");
    EXPECT_EQ(WithThousands(5.0e12), "5,000,000,000,000");
}

TEST(Strings, ReplaceAllRepeatsUntilNoneIsLeft) {
    // Replacement goes on until the pattern is gone: "aaab" becomes "aab", "ab" and then "b". A
    // replacement that holds the pattern would never run out of matches.
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"a  b   c", "  ", " ", "a b c"},  // runs collapse completely
        {"aaab", "ab", "b", "b"},          // new occurrences formed by the replacement
        {"xyz", "q", "r", "xyz"},         {"abc", "", "x", "abc"},  // empty pattern: unchanged
        {"aa", "a", "aa", "aa"},  // a replacement holding the pattern is refused
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.result)
            << c.text << " / " << c.pattern;
}

TEST(Strings, TrimsHexLeadingZeroAndMenuTexts) {
    EXPECT_EQ(Trim(" \t x y \t"), "x y");
    EXPECT_EQ(TrimLeft("\t x "), "x ");
    EXPECT_EQ(TrimRight(" x \t"), " x");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(LeadingZero(7), "07");
    EXPECT_EQ(LeadingZero(12), "12");
    EXPECT_EQ(LeadingZero(0), "00");
    EXPECT_EQ(Hex2(0xAB), "AB");
    EXPECT_EQ(Hex4(0x881), "0881");
    EXPECT_EQ(Hex8(0xDEADBEEF), "DEADBEEF");
    EXPECT_EQ(HotKeyLetter("~M~idnight Commander"), 'M');
    EXPECT_EQ(HotKeyLetter("r~e~quest"), 'E');
    EXPECT_EQ(HotKeyLetter("\xA2~\xA0~"), '\x80');  // Cyrillic hot key upper-cased
    EXPECT_EQ(HotKeyLetter("none"), 0);
    // A mark with no letter after it gives 0, like a text without a mark.
    EXPECT_EQ(HotKeyLetter("end~"), 0);
    // The text has 19 characters, and the two '~' are not counted.
    EXPECT_EQ(VisibleLength("~V~iew BBS filelist"), 17u);
    EXPECT_EQ(FromCString(nullptr), "");
    EXPECT_EQ(FromCString(std::string(300, 'x').c_str()).size(), 255u);
}

TEST(Strings, EnvironmentExpansion) {
    std::map<std::string, std::string> env = {{"TEMP", "/tmp"}, {"EMPTY", ""}, {"A", "1"}};
    EnvLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        // nullopt means unset. EMPTY is set but has no text, and the expansion leaves both kinds
        // of reference as written.
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%TEMP%/X", "/tmp/X"},
        {"%UNSET%/X", "%UNSET%/X"},
        {"%EMPTY%/X", "%EMPTY%/X"},
        {"%A%%A%", "11"},
        {"100% sure %A%", "100% sure 1"},  // the lone '%' opens an unknown name, then %A% expands
        {"50%", "50%"},
        {"%%", "%%"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandEnvironment(c.in, lookup), c.out) << c.in;
}

}  // namespace
}  // namespace tolvane::frame
