/*
 * Converts between calendar fields, time_t and the 32-bit packed stamp. Packing clamps its input,
 * while unpacking takes the bits as they are, so a stamp from outside can yield month 0 or day 0.
 */
#include "platform/sys/dos_time.h"

#include <sys/stat.h>

namespace tolvane::platform {
namespace {
int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
}  // namespace

uint32_t PackDosTime(const DosDateTime& t) {
    // Clamping the year alone would keep the old month and day; the default value is the earliest
    // stamp and ends the recursion after one step.
    if (t.year < 1980) return PackDosTime(DosDateTime{});
    uint32_t year = static_cast<uint32_t>(Clamp(t.year, 1980, 2107) - 1980);
    uint32_t month = static_cast<uint32_t>(Clamp(t.month, 1, 12));
    uint32_t day = static_cast<uint32_t>(Clamp(t.day, 1, 31));
    uint32_t hour = static_cast<uint32_t>(Clamp(t.hour, 0, 23));
    uint32_t minute = static_cast<uint32_t>(Clamp(t.minute, 0, 59));
    uint32_t second = static_cast<uint32_t>(Clamp(t.second, 0, 59));
    // 2024-03-15 13:45:31 packs to 0x586F6DAF: the year is stored as 44 and the seconds as 15,
    // which unpack to 30.
    return year << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2;
}

DosDateTime UnpackDosTime(uint32_t packed) {
    DosDateTime t;
    t.year = static_cast<int>(packed >> 25) + 1980;
    t.month = static_cast<int>(packed >> 21 & 15);
    t.day = static_cast<int>(packed >> 16 & 31);
    t.hour = static_cast<int>(packed >> 11 & 31);
    t.minute = static_cast<int>(packed >> 5 & 63);
    t.second = static_cast<int>(packed & 31) * 2;
    return t;
}

uint32_t DosTimeFromUnix(std::time_t t) {
    std::tm local{};
    if (!localtime_r(&t, &local)) return PackDosTime(DosDateTime{});
    return PackDosTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec});
}

std::time_t UnixFromDosTime(uint32_t packed) {
    DosDateTime d = UnpackDosTime(packed);
    std::tm local{};
    local.tm_year = d.year - 1900;
    local.tm_mon = d.month - 1;
    local.tm_mday = d.day;
    local.tm_hour = d.hour;
    local.tm_min = d.minute;
    local.tm_sec = d.second;
    // -1 lets mktime find out whether daylight saving applied. It also normalises odd fields: a
    // packed 0 becomes 1979-11-30.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

bool FileDosTime(const std::filesystem::path& path, uint32_t& packed) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    packed = DosTimeFromUnix(st.st_mtime);
    return true;
}

}  // namespace tolvane::platform
