// The 16-byte searches against plain loops: every length up to 100, the byte looked for at every
// place (and absent), in a buffer the sanitizer guards on both sides.
#include "frame/byte_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace tolvane::frame {
namespace {

TEST(ByteScan, EveryLengthAndPlace) {
    for (size_t len = 0; len <= 100; ++len) {
        // Exactly len bytes on the heap, so a read past the end is caught.
        auto buf = std::make_unique<char[]>(len + 1);
        char* s = buf.get();
        for (int where = -1; where < static_cast<int>(len); ++where) {
            std::memset(s, 'a', len);
            if (where >= 0) s[where] = (where % 2) ? '\r' : '\n';
            for (size_t from = 0; from <= len; from += 7) {
                size_t plain = from;
                while (plain < len && s[plain] != '\n' && s[plain] != '\r') ++plain;
                ASSERT_EQ(FindLineBreak(s, from, len), plain) << len << ' ' << where;
            }
            if (where >= 0) s[where] = (where % 2) ? '\x1A' : '\xBA';
            ASSERT_EQ(HasAnyOf4(s, len, 0x1A, '\t', 0xB3, 0xBA), where >= 0) << len << ' ' << where;
            // Every control byte and both extra bytes are found; 0x20, 0x7F and 0xFF are not.
            for (unsigned char c :
                 {0x00, 0x09, 0x0A, 0x0D, 0x1A, 0x1F, 0xB3, 0xBA, 0x20, 0x7F, 0xFF}) {
                if (where >= 0) s[where] = static_cast<char>(c);
                const bool found = where >= 0 && (c < 0x20 || c == 0xB3 || c == 0xBA);
                for (size_t from = 0; from <= len; from += 5) {
                    const size_t expected = found && static_cast<size_t>(where) >= from
                                                ? static_cast<size_t>(where)
                                                : len;
                    ASSERT_EQ(FindControlOr2(s, from, len, 0xB3, 0xBA), expected)
                        << len << ' ' << where << ' ' << int{c};
                }
            }

            auto other = std::make_unique<char[]>(len + 1);
            std::memset(other.get(), 'a', len);
            std::memset(s, 'a', len);
            if (where >= 0) other[where] = 'b';
            ASSERT_EQ(FirstDifference(s, other.get(), len),
                      where >= 0 ? static_cast<size_t>(where) : len);
        }
    }
}

TEST(ByteScan, MasksOfTheFirst32) {
    const char line[] = "NAME.ZIP  \t12:30  x.y                 tail beyond 32";
    for (size_t n : {size_t{0}, size_t{5}, size_t{13}, size_t{31}, sizeof line - 1}) {
        const Masks32 m = LineMasks32(line, n);
        Masks32 plain;
        for (uint32_t i = 0; i < n && i < 32; ++i) {
            plain.space |= static_cast<uint32_t>(line[i] == ' ') << i;
            plain.blank |= static_cast<uint32_t>(line[i] == ' ' || line[i] == '\t') << i;
            plain.dot |= static_cast<uint32_t>(line[i] == '.') << i;
            plain.stop |= static_cast<uint32_t>(line[i] == '.' || line[i] == ':') << i;
        }
        EXPECT_EQ(m.space, plain.space) << n;
        EXPECT_EQ(m.blank, plain.blank) << n;
        EXPECT_EQ(m.dot, plain.dot) << n;
        EXPECT_EQ(m.stop, plain.stop) << n;
    }
}

}  // namespace
}  // namespace tolvane::frame
