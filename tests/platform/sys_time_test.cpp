/*
 * Checks the conversions between Unix seconds, calendar fields and the packed DOS time. DateTime
 * holds the full year and months from 1, while CalendarRecord counts years from 1900 and months
 * from 0, so the round trip shifts both. DateToSeconds also writes to its record: it corrects
 * fields out of range and fills in the weekday and day of the year.
 */
#include <gtest/gtest.h>

#include "platform/sys/dos_time.h"
#include "platform/sys/time_convert.h"

namespace tolvane::platform {
namespace {

TEST(TimeConvert, SecondsToDate) {
    struct Case {
        int64_t seconds;
        DateTime date;
    } cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {-5, {1970, 1, 1, 0, 0, 0}},
        {951868800, {2000, 3, 1, 0, 0, 0}},
        {951782400, {2000, 2, 29, 0, 0, 0}},
        {951868799, {2000, 2, 29, 23, 59, 59}},
        {2147483647, {2038, 1, 19, 3, 14, 7}},
        {4107542400, {2100, 3, 1, 0, 0, 0}},  // 2100 is no leap year
        {253402300799, {9999, 12, 31, 23, 59, 59}},
        {INT64_MAX, {9999, 12, 31, 23, 59, 59}},  // clamped, not a hang
    };
    for (const auto& c : cases) EXPECT_EQ(SecondsToDate(c.seconds), c.date) << c.seconds;
}

TEST(TimeConvert, DateToSecondsRoundTripsAndFillsTheRecord) {
    for (int64_t s : {int64_t{0}, int64_t{951868800}, int64_t{951782400}, int64_t{1700000000},
                      int64_t{4107542400}}) {
        DateTime d = SecondsToDate(s);
        CalendarRecord r;
        r.year = d.year - 1900;
        r.month = d.month - 1;
        r.day = d.day;
        r.hour = d.hour;
        r.minute = d.minute;
        r.second = d.second;
        EXPECT_EQ(DateToSeconds(r), s) << s;
    }
    // March 1, 2000 is day 31 + 29 + 1 = 61, so dayOfYear counts from 1, unlike tm_yday; weekdays
    // count from Sunday as 0.
    CalendarRecord march;
    march.year = 100;
    march.month = 2;
    march.day = 1;
    EXPECT_EQ(DateToSeconds(march), 951868800);
    EXPECT_EQ(march.dayOfWeek, 3);  // Wednesday
    EXPECT_EQ(march.dayOfYear, 61);
    CalendarRecord epoch;
    DayOfWeek(epoch);
    EXPECT_EQ(epoch.dayOfWeek, 4);  // Thursday
}

TEST(TimeConvert, ClampsFieldsAndHandlesYearsBefore1970) {
    // Fields are clamped one by one and nothing carries over: hour 30 becomes 23, not 6 o'clock
    // the next day. The day's limit depends on the month, as February 29, 2001 below shows by
    // becoming the 28th.
    CalendarRecord r;
    r.year = 101;  // 2001, no leap year
    r.month = 14;  // clamped to December
    r.day = 40;    // clamped to 31
    r.hour = 30;
    r.minute = -3;
    r.second = 99;
    int64_t s = DateToSeconds(r);
    EXPECT_EQ(r.month, 11);
    EXPECT_EQ(r.day, 31);
    EXPECT_EQ(SecondsToDate(s), (DateTime{2001, 12, 31, 23, 0, 59}));
    CalendarRecord feb;
    feb.year = 101;
    feb.month = 1;
    feb.day = 29;
    DateToSeconds(feb);
    EXPECT_EQ(feb.day, 28);
    // One day before the epoch is -86400. This doesn't round trip, since SecondsToDate turns
    // negative seconds into the epoch.
    CalendarRecord before;
    before.year = 69;
    before.month = 11;
    before.day = 31;
    EXPECT_EQ(DateToSeconds(before), -86400);
    EXPECT_EQ(before.dayOfWeek, 3);  // 1969-12-31 was a Wednesday
}

TEST(TimeConvert, LeapYears) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(1996));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
}

TEST(DosTime, PackAndUnpack) {
    DosDateTime t{1997, 3, 12, 23, 59, 58};
    uint32_t packed = PackDosTime(t);
    // The year is stored from 1980, so 1997 gives 17, and seconds are halved, so 58 gives 29.
    EXPECT_EQ(packed, (17u << 25) | (3u << 21) | (12u << 16) | (23u << 11) | (59u << 5) | 29u);
    EXPECT_EQ(UnpackDosTime(packed), t);
    EXPECT_EQ(UnpackDosTime(PackDosTime({2001, 1, 1, 0, 0, 7})).second, 6);  // 2-second steps
    // A date before 1980 becomes the very first DOS time as a whole; its month, day and time are
    // not kept.
    EXPECT_EQ(UnpackDosTime(PackDosTime({1975, 6, 6, 6, 6, 6})),
              (DosDateTime{1980, 1, 1, 0, 0, 0}));
    // Seven bits of year end at 1980 + 127 = 2107. Second 61 is clamped to 59, and halving then
    // leaves 58.
    EXPECT_EQ(UnpackDosTime(PackDosTime({2200, 13, 0, 25, 61, 61})),
              (DosDateTime{2107, 12, 1, 23, 59, 58}));
    // An odd second is lost in packing, so the way there and back may be off by one.
    std::time_t now = 1700000000;
    EXPECT_LE(std::abs(static_cast<long>(UnixFromDosTime(DosTimeFromUnix(now)) - now)), 1);
}

}  // namespace
}  // namespace tolvane::platform
