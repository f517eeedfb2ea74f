/*
 * Checks the address functions from text to numbers, from numbers back to text, and the search for
 * an address inside free text, then the date and month texts. Parsing reports failure through its
 * return value but still fills the structure, so both are compared. The search changes the string
 * it is given, so its result is read from that same string.
 */
#include "frame/fido_address.h"

#include <gtest/gtest.h>

namespace tolvane::frame {
namespace {

TEST(FidoAddress, ParseTable) {
    // A row fails exactly when zone, net or node comes out 0; a point of 0 is no fault. So
    // "2:5020/52.7.9" still parses, with its unreadable point as 0, while "2:0/52" does not.
    struct Case {
        const char* text;
        FidoAddress expected;
        bool ok;
    } cases[] = {
        {"2:5020/52", {2, 5020, 52, 0}, true},
        {"2:5020/52.7", {2, 5020, 52, 7}, true},
        {" 2: 5020/ 52. 7", {2, 5020, 52, 7}, true},  // leading blanks of each number
        {"2:5020/52 ", {2, 5020, 52, 0}, true},       // a trailing blank is not a number fault
        {"-1:-1/-1", {-1, -1, -1, 0}, true},          // the unset default parses
        {"5020/52", {0, 5020, 52, 0}, false},         // no zone
        {"2:5020", {2, 5020, 0, 0}, false},           // no '/': node reads "2:5020"
        {"2:0/52", {2, 0, 52, 0}, false},
        {"2:5020/52.", {2, 5020, 52, 0}, true},
        {"2:5020/x.3", {2, 5020, 0, 3}, false},
        {"32767:32767/32767.32767", {32767, 32767, 32767, 32767}, true},
        {"-32768:1/1", {-32768, 1, 1, 0}, true},
        {"32768:1/1", {0, 1, 1, 0}, false},  // out of 16-bit range is not a number
        {"2:99999999999999999999/1", {2, 0, 1, 0}, false},
        {"2:+5/1", {2, 5, 1, 0}, true},
        {"2:-/1", {2, 0, 1, 0}, false},
        {"", {0, 0, 0, 0}, false},
        {"2:5020/52.7.9", {2, 5020, 52, 0}, true},  // point "7.9" is not a number
        {"2:50.20/52", {2, 0, 52, 0}, false},       // net "50.20", point "20/52"
    };
    for (const auto& c : cases) {
        // Starting from 9s shows that each part is written even on failure: a part left untouched
        // would still read 9 and not the 0 the table expects.
        FidoAddress a{9, 9, 9, 9};
        EXPECT_EQ(ParseAddress(c.text, a), c.ok) << c.text;
        EXPECT_EQ(a, c.expected) << c.text << " -> " << a.zone << ":" << a.net << "/" << a.node
                                 << "." << a.point;
    }
}

TEST(FidoAddress, ParseOnePart) {
    EXPECT_EQ(ParseAddressPart("2:5020/52.7", AddressPart::kZone), 2);
    EXPECT_EQ(ParseAddressPart("2:5020/52.7", AddressPart::kNet), 5020);
    EXPECT_EQ(ParseAddressPart("2:5020/52.7", AddressPart::kNode), 52);
    EXPECT_EQ(ParseAddressPart("2:5020/52.7", AddressPart::kPoint), 7);
    EXPECT_EQ(ParseAddressPart("5020/52", AddressPart::kNet), 5020);  // no ':' keeps the start
}

TEST(FidoAddress, TextForms) {
    EXPECT_EQ(AddressText({2, 5020, 52, 0}), "2:5020/52");
    EXPECT_EQ(AddressText({2, 5020, 52, 7}), "2:5020/52.7");
    EXPECT_EQ(AddressText({-1, -1, -1, 0}), "-1:-1/-1");
    // This form drops the point and also leaves out a zone of 0, so {0, 123, 45, 6} becomes
    // "123/45".
    EXPECT_EQ(IntlAddressText({0, 123, 45, 6}), "123/45");
    EXPECT_EQ(IntlAddressText({2, 123, 45, 6}), "2:123/45");
    EXPECT_EQ(AddressWithoutPoint("2:5020/52.7"), "2:5020/52");
    EXPECT_EQ(AddressWithoutPoint("2:5020/52"), "2:5020/52");
    EXPECT_EQ(AddressPointText("2:5020/52.7"), "7");
    EXPECT_EQ(AddressPointText("2:5020/52"), "");
}

TEST(FidoAddress, FindAddressTable) {
    // An empty found text means no address: the call must return false and leave the line empty.
    // The letter O among digits is read as zero, so "2:12O/45.6" yields "2:120/45.6".
    struct Case {
        const char* line;
        const char* found;
    } cases[] = {
        {"Node 2:12O/45.6 Berlin", "2:120/45.6"},
        {"Open 24H: call 2:123/45", "2:123/45"},
        {"10:00-18:00", ""},
        {"FidoNet: 2:5020/52.", "2:5020/52"},
        {"Address 3:714/406, RemoteAccess", "3:714/406"},
        {"2:5020/52", "2:5020/52"},
        {":::::", ""},
        {"", ""},
        {"no address here", ""},
        {"time 12:30 then 2:5020/1234.5 ok", "2:5020/1234.5"},
        {"2H:5020/52 then 2:1/2", ""},  // the rest after an address with an H is dropped
        {"FidoNet 2:5020/52H", ""},     // an 'H' inside is skipped, nothing is left after it
        {"\t  1:2/3\t", "1:2/3"},
    };
    for (const auto& c : cases) {
        // FindAddress replaces the line by what it found, so it works on a copy of the table text.
        std::string line = c.line;
        EXPECT_EQ(FindAddress(line), *c.found != 0) << c.line;
        EXPECT_EQ(line, c.found) << c.line;
    }
}

TEST(FidoAddress, DateText) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 97 and 2 stand for March 1997. The text
    // keeps two digits of the year, which turns 126 into "26".
    t.tm_year = 97;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 9;
    EXPECT_EQ(FidoDateText(t), "05 Mar 97  14:03:09");
    t.tm_year = 126;  // 2026
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 0;
    t.tm_min = 0;
    t.tm_sec = 60;  // a leap second keeps the text at 19 characters
    EXPECT_EQ(FidoDateText(t), "31 Dec 26  00:00:59");
    EXPECT_EQ(FidoDateText(t).size(), 19u);
    // Months are numbered from 1 here, unlike tm_mon.
    EXPECT_EQ(MonthName(9), "September");
    EXPECT_EQ(MonthAbbreviation(1), "Jan");
}

}  // namespace
}  // namespace tolvane::frame
