/*
 * Turns the system's real-time clock into local calendar fields and sleeps for whole milliseconds.
 */
#include "platform/sys/clock.h"

#include <cerrno>
#include <ctime>

namespace tolvane::platform {

LocalNow Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    LocalNow n;
    n.year = local.tm_year + 1900;
    n.month = local.tm_mon + 1;
    n.day = local.tm_mday;
    n.dayOfWeek = local.tm_wday;
    n.hour = local.tm_hour;
    n.minute = local.tm_min;
    // A leap second can arrive as 60 and is held at 59.
    n.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    n.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return n;
}

void SleepMs(int ms) {
    if (ms <= 0) return;
    // nanosleep stores the unslept rest back in `req`, so each retry waits only for what is left.
    timespec req{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

}  // namespace tolvane::platform
