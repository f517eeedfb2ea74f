// Packed DOS date/time stamps (index headers, the filelist database, archive entries):
//
//   bits 31-25 year - 1980 | 24-21 month | 20-16 day | 15-11 hour | 10-5 minute | 4-0 seconds / 2
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>

namespace tolvane::platform {

struct DosDateTime {
    int year = 1980;  // 1980-2107
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;  // even; odd seconds are rounded down

    friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};

// Fields out of range are clamped into it (years before 1980 give 1980-01-01 00:00:00).
uint32_t PackDosTime(const DosDateTime& t);
DosDateTime UnpackDosTime(uint32_t packed);
// A time_t in local time, packed.
uint32_t DosTimeFromUnix(std::time_t t);
// The packed value back to a time_t (local time).
std::time_t UnixFromDosTime(uint32_t packed);
// The last-write time of a file as a packed value in local time; false when it cannot be read.
bool FileDosTime(const std::filesystem::path& path, uint32_t& packed);

}  // namespace tolvane::platform
