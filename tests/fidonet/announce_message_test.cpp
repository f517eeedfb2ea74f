/*
 * Pins the exact text of announce messages: the framed area title, the MSGID serials, the cleaned
 * name, body and entry texts, and the control lines before and after the body. Expected strings
 * hold single-byte box and Cyrillic characters as hex escapes and end their lines with CR. The
 * text tests compare free functions with literals, while the serial test keeps one MsgIdSerials
 * through a chain of calls, so the order of its calls matters.
 */
#include "fidonet/announce_message.h"

#include <gtest/gtest.h>

namespace tolvane::fidonet {
namespace {

TEST(AnnounceMessage, AreaBoxTitleTable) {
    for (size_t n : {0, 1, 9, 68, 69, 70, 84}) {
        std::string name(n, 'N');
        std::string box = AreaBox(name);
        // Five CR-ended lines: empty, top, title, bottom, empty.
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < box.size()) {
            size_t cr = box.find('\r', pos);
            lines.push_back(box.substr(pos, cr - pos));
            pos = cr + 1;
        }
        ASSERT_EQ(lines.size(), 5u) << n;
        const std::string& title = lines[2];
        EXPECT_EQ(title.size(), 77u) << n;
        EXPECT_EQ(title.substr(0, 2), ">\xB3") << n;
        EXPECT_EQ(title.back(), '\xB3') << n;
        const size_t shown = std::min<size_t>(n, 69);  // longer names only come from damage
        // The name sits around the middle with its half rounded down: 9 letters start at 38 - 4 -
        // 1 = 33, while 68 and 69 both start at 3.
        const size_t start = 38 - shown / 2 - 1;
        EXPECT_EQ(title.substr(start, shown), std::string(shown, 'N')) << n;
        // The substring check alone would also pass for an uncut name; the count shows that 70 and
        // 84 stop at 69.
        EXPECT_EQ(std::count(title.begin(), title.end(), 'N'), static_cast<long>(shown)) << n;
        // The shading fills columns 2 to 10. Names of 68 or 69 start at column 3 and cover it, so
        // it is checked for short names.
        if (shown <= 56) {
            EXPECT_EQ(title.substr(2, 9), "\xB0\xB0\xB0\xB1\xB1\xB1\xB2\xB2\xB2");
        }
        EXPECT_EQ(lines[1].size(), 77u);
        EXPECT_EQ(lines[3].size(), 77u);
    }
}

TEST(AnnounceMessage, SerialsNeverRepeat) {
    MsgIdSerials s;
    const int64_t t = 1000;
    EXPECT_EQ(s.Next(t), 32000u);
    EXPECT_EQ(s.Next(t), 32001u);  // same second: one more
    uint32_t last = 32001;
    for (int i = 0; i < 40; ++i) last = s.Next(t);  // more than 32 in one second
    EXPECT_EQ(last, 32041u);
    EXPECT_EQ(s.Next(t + 1), 32042u);  // the next second's first serial would be 32032
    // 1005 x 32 = 32160 is above the last serial, so the count jumps forward to the clock.
    EXPECT_EQ(s.Next(t + 5), 32160u);
    EXPECT_EQ(s.Next(t + 2), 32161u);  // a clock set back does not reuse serials
    EXPECT_EQ(s.LastSerial(), 32161u);
    EXPECT_EQ(s.NextRunStart(), 1006);  // 1006 x 32 is the first serial above 32161

    // Today's seconds x 32 no longer fit 32 bits: the serial is cut, the next run's start is not.
    MsgIdSerials now;
    const int64_t t2026 = 0x6B2A83DF;
    for (int i = 0; i < 40; ++i) now.Next(t2026);
    EXPECT_EQ(now.LastSerial(), static_cast<uint32_t>(t2026 * 32 + 39));
    // The 40 serials use offsets 0 to 39, past the 32 of this second and into the next one's 32 to
    // 63, so the first unused second is t + 2.
    EXPECT_EQ(now.NextRunStart(), t2026 + 2);
}

TEST(AnnounceMessage, TextsTable) {
    struct Case {
        std::string in, filtered;
    } filters[] = {
        {"plain", "plain"},
        {std::string("a\0b\x01\x08\x0B\x0C\x0E\x1F", 9) + "\t\x7F", "a b      \t\x7F"},
        {"\x8D\xE0\x8C", "Hp\x8C"},
    };
    for (const auto& c : filters) EXPECT_EQ(FilterBodyLine(c.in), c.filtered) << c.in;

    EXPECT_EQ(CleanBbsName("  The \xE0\x8D BBS (2:5020/52)"), "The pH BBS");
    EXPECT_EQ(CleanBbsName("(only brackets)"), "");
    EXPECT_EQ(CleanBbsName("\x01\x02 Name"), "Name");

    // Upper case stops at the first blank or after 12 characters, whichever comes first.
    EXPECT_EQ(EntryLineText("readme.txt  12 text here"), "README.TXT  12 text here");
    EXPECT_EQ(EntryLineText("averylongnamewithoutblanks"), "AVERYLONGNAMewithoutblanks");
    EXPECT_EQ(EntryLineText("\xA0\xA1.zip x"), "\x80\x81.ZIP x");  // Cyrillic upper case

    std::tm t{};
    t.tm_year = 97;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 4;
    t.tm_min = 3;
    t.tm_sec = 9;
    EXPECT_EQ(CreatedText(t), "5 March 1997, 04:03:09");
    EXPECT_EQ(StatisticLines(1234567, 1234567890123, 12),
              "\r" + std::string(65, '\xC4') + "\xCD Statistic \xCD\xC4\r" +
                  "> Listed 1,234,567 files, 1,234,567,890,123 bytes, in 12 areas\r\r");
}

TEST(AnnounceMessage, KludgesOfNodeAndPoint) {
    AnnounceIdentity node, point;
    ASSERT_TRUE(AnnounceIdentity::Make("2:5020/52", "AREA", node));
    ASSERT_TRUE(AnnounceIdentity::Make("2:5020/52.5", "AREA", point));
    EXPECT_EQ(MessageStart(node, 0xABCDEF01),
              "AREA:AREA\r\x01INTL 2:5020/52 2:5020/52\r\x01MSGID: 2:5020/52 ABCDEF01\r"
              "\x01PID: Tolvane-Beta R97.3.12\r");
    // The literal is split before FMPT because the F would otherwise be read as part of the hex
    // escape.
    EXPECT_EQ(MessageStart(point, 1),
              "AREA:AREA\r\x01INTL 2:5020/52 2:5020/52\r\x01"
              "FMPT 5\r\x01TOPT 5\r"
              "\x01MSGID: 2:5020/52 00000001\r\x01PID: Tolvane-Beta R97.3.12\r");
    EXPECT_EQ(MessageEnd(point),
              "\r--- Tolvane-Beta R97.3.12\r"
              " * Origin: Tolvane-Beta BBS filelist announce maker (2:5020/52.5)\r"
              "SEEN-BY: 2:5020/52\r");
    // The longest address still gives an origin line of at most 79 characters.
    AnnounceIdentity longest;
    ASSERT_TRUE(AnnounceIdentity::Make("32767:32767/32767.32767", "AREA", longest));
    std::string end = MessageEnd(longest);
    size_t at = end.find(" * Origin");
    EXPECT_LE(end.find('\r', at) - at, 79u);
}

}  // namespace
}  // namespace tolvane::fidonet
