/*
 * Computes whole-second transfer times and formats them as days and a clock time.
 */
#include "fidonet/transfer_time.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tolvane::fidonet {

double TransferSeconds(double totalBytes, int bitsPerSecond) {
    // Written as a negation so that a NaN total also gives 0.
    if (bitsPerSecond <= 0 || !(totalBytes > 0)) return 0;
    return std::trunc(totalBytes / (bitsPerSecond / 8.0));
}

std::string TransferTimeText(double totalBytes, int bitsPerSecond) {
    // Tests the quotient before truncation: a positive time under one second shows as zeros, not
    // dashes.
    if (bitsPerSecond <= 0 || !(totalBytes / (bitsPerSecond / 8.0) > 0)) return "    ---";
    const double seconds = TransferSeconds(totalBytes, bitsPerSecond);
    // Beyond any real filelist; the days column just grows.
    const auto n = static_cast<int64_t>(std::fmin(seconds, 9.0e15));
    char text[48];
    // 3495 seconds give 0 days, 00 hours, 58 minutes and 15 seconds.
    std::snprintf(text, sizeof text, "%4lld-%02d:%02d:%02d", static_cast<long long>(n / 86400),
                  static_cast<int>(n / 3600 % 24), static_cast<int>(n / 60 % 60),
                  static_cast<int>(n % 60));
    return text;
}

}  // namespace tolvane::fidonet
