// Calendar dates and seconds since 1970-01-01 00:00:00, as the packet writer and the archive
// readers need them. Pure functions; no time zones (the caller decides what the seconds mean).
#pragma once

#include <cstdint>

namespace tolvane::platform {

// A calendar record. Fields as in a broken-down time: month 0 = January ... 11, year - 1900,
// day of week 0 = Sunday ... 6, day of the year 1-based.
struct CalendarRecord {
    int second = 0;
    int minute = 0;
    int hour = 0;
    int day = 1;
    int month = 0;
    int year = 70;
    int dayOfWeek = 4;
    int dayOfYear = 1;
};

// A date and time with month 1-12 and the full year.
struct DateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

bool IsLeapYear(int year);
// Seconds -> date; seconds before 1970 give 1970-01-01 00:00:00, after 9999-12-31 23:59:59 that.
DateTime SecondsToDate(int64_t seconds);
// Calendar record -> seconds. Clamps month to 0..11, the day to the month's length, hour to
// 0..23, minute and second to 0..59, and fills the day of week and day of the year. Years before
// 1970 give negative seconds.
int64_t DateToSeconds(CalendarRecord& record);
// Fills the day of week of the record (0 = Sunday); 1970-01-01 is a Thursday (4).
void DayOfWeek(CalendarRecord& record);
// The current local date and time as seconds since 1970 (local time, like the file dates of
// the archives).
int64_t NowSeconds();

}  // namespace tolvane::platform
