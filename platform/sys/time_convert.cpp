/*
 * Converts between seconds since 1970 and calendar dates by plain arithmetic; only NowSeconds
 * looks at the local time zone. DateToSeconds corrects the caller's record in place and has
 * DayOfWeek complete it.
 */
#include "platform/sys/time_convert.h"

#include <ctime>

namespace tolvane::platform {
namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int MonthLength(int month0, int year) {
    return month0 == 1 && IsLeapYear(year) ? 29 : kMonthDays[month0];
}

// 9999-12-31 23:59:59: later seconds are taken as this one.
constexpr int64_t kLastSecond = 253402300799;

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

DateTime SecondsToDate(int64_t seconds) {
    DateTime d;
    if (seconds < 0) return d;
    if (seconds > kLastSecond) seconds = kLastSecond;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Whole 400-year cycles first (146,097 days each), then year by year.
    int year = 1970 + static_cast<int>(days / 146097) * 400;
    days %= 146097;
    for (;;) {
        int length = IsLeapYear(year) ? 366 : 365;
        if (days < length) break;
        days -= length;
        ++year;
    }
    // Second 951782400 is day 11016: the years up to 2000 take 10957 of them and January 31 of the
    // other 59, and the 28 left over give 2000-02-29.
    int month = 0;
    while (days >= MonthLength(month, year)) {
        days -= MonthLength(month, year);
        ++month;
    }
    d.year = year;
    d.month = month + 1;
    d.day = static_cast<int>(days) + 1;
    d.hour = static_cast<int>(rest / 3600);
    d.minute = static_cast<int>(rest % 3600 / 60);
    d.second = static_cast<int>(rest % 60);
    return d;
}

void DayOfWeek(CalendarRecord& r) {
    // January and February count as months of the year before. For 1970-01-01, a is 1969 and the
    // sum is 1 + 28 + 4 + 69 + 17 - 38 = 81, and 81 % 7 = 4.
    int m = Clamp(r.month, 0, 11);
    int f = m >= 2 ? 1 : 0;
    int a = r.year + f + 1899;
    int w =
        (r.day + (13 * m + 142 - 156 * f) / 5 + a / 400 + a % 100 + (a % 100) / 4 - 2 * (a / 100)) %
        7;
    while (w < 0) w += 7;
    r.dayOfWeek = w;
}

int64_t DateToSeconds(CalendarRecord& r) {
    r.year = Clamp(r.year, 1 - 1900, 9999 - 1900);
    int year = r.year + 1900;
    int64_t days = 0;
    if (year >= 1970) {
        for (int y = 1970; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
    } else {
        // 1969-12-31 gets -365 here and +364 from the day of the year, which makes day -1.
        for (int y = year; y < 1970; ++y) days -= IsLeapYear(y) ? 366 : 365;
    }
    r.month = Clamp(r.month, 0, 11);
    int dayOfYear = 0;
    for (int m = 0; m < r.month; ++m) dayOfYear += MonthLength(m, year);
    // The day comes after year and month, since its limit depends on both.
    r.day = Clamp(r.day, 1, MonthLength(r.month, year));
    dayOfYear += r.day;
    r.dayOfYear = dayOfYear;
    r.hour = Clamp(r.hour, 0, 23);
    r.minute = Clamp(r.minute, 0, 59);
    r.second = Clamp(r.second, 0, 59);
    DayOfWeek(r);
    days += dayOfYear - 1;
    return days * 86400 + r.hour * 3600 + r.minute * 60 + r.second;
}

int64_t NowSeconds() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    CalendarRecord r;
    r.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    r.minute = local.tm_min;
    r.hour = local.tm_hour;
    r.day = local.tm_mday;
    r.month = local.tm_mon;
    r.year = local.tm_year;
    // The local fields are counted as they stand, so the result differs from time() by the zone's
    // offset.
    return DateToSeconds(r);
}

}  // namespace tolvane::platform
