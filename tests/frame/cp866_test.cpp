/*
 * Checks the code page 866 case mappings byte by byte, then the string functions. Folding goes
 * further than upper case: a Cyrillic letter shaped like a Latin one becomes that Latin letter, so
 * 0xE5 goes up to 0x95 but folds to 'X'.
 */
#include "frame/cp866.h"

#include <gtest/gtest.h>

namespace tolvane::frame {
namespace {

TEST(Cp866, CaseTables) {
    struct Case {
        unsigned char in, up, low, fold;
    } cases[] = {
        {'a', 'A', 'a', 'A'},     {'Z', 'Z', 'z', 'Z'},     {0xA0, 0x80, 0xA0, 'A'},
        {0x80, 0x80, 0xA0, 'A'},  {0xAF, 0x8F, 0xAF, 0x8F}, {0xE0, 0x90, 0xE0, 'P'},
        {0xEF, 0x9F, 0xEF, 0x9F}, {0x9F, 0x9F, 0xEF, 0x9F}, {0xE5, 0x95, 0xE5, 'X'},
        {0xF0, 0xF0, 0xF0, 0xF0}, {0x1D, 0x1D, 0x1D, '^'},  {0x1E, 0x1E, 0x1E, '^'},
        {'1', '1', '1', '1'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpCase(c.in), c.up) << std::hex << int(c.in);
        EXPECT_EQ(LoCase(c.in), c.low) << std::hex << int(c.in);
        EXPECT_EQ(FoldUpCase(c.in), c.fold) << std::hex << int(c.in);
    }
}

TEST(Cp866, LowerIsTheInverseOfUpper) {
    for (int i = 0; i < 256; ++i) {
        unsigned char c = static_cast<unsigned char>(i);
        // Bytes the mapping leaves alone are skipped: 'A' is its own upper case, yet
        // LoCase(UpCase('A')) is 'a', so the round trip holds only for bytes that change.
        if (UpCase(c) != c) {
            EXPECT_EQ(LoCase(UpCase(c)), c) << i;
        }
        if (LoCase(c) != c) {
            EXPECT_EQ(UpCase(LoCase(c)), c) << i;
        }
    }
}

TEST(Cp866, Strings) {
    EXPECT_EQ(UpperCase("files.lst"), "FILES.LST");
    EXPECT_EQ(FoldUpperCase("\xE2\xA5\xE1\xE2"), "TECT");  // Cyrillic "тест" folds to Latin
}

}  // namespace
}  // namespace tolvane::frame
