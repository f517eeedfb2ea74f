// Date, time and waiting.
#pragma once

#include <cstdint>

namespace tolvane::platform {

struct LocalNow {
    int year = 0, month = 0, day = 0;  // month 1-12
    int dayOfWeek = 0;                 // 0 = Sunday
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The local date and time.
LocalNow Now();
// Waits `ms` milliseconds (signals do not cut it short).
void SleepMs(int ms);

}  // namespace tolvane::platform
