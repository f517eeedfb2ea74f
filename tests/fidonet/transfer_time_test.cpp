// Receive times of byte totals at the fourteen line speeds.
#include "fidonet/transfer_time.h"

#include <gtest/gtest.h>

namespace tolvane::fidonet {
namespace {

TEST(TransferTime, Texts) {
    struct Case {
        double bytes;
        int speed;
        const char* text;
    } cases[] = {
        {1048576, 2400, "   0-00:58:15"},  // 3495 seconds
        {1048576, 300, "   0-07:46:02"},
        {100000000, 300, "  30-20:44:26"},  // 2,666,666 seconds
        {0, 300, "    ---"},
        {0, 64000, "    ---"},
        {10, 64000, "   0-00:00:00"},  // not 0, but below a second
        {8000, 64000, "   0-00:00:01"},
        {86400.0 * 8 / 8 * 300 / 8 * 10000, 300, "10000-00:00:00"},  // the days column grows
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransferTimeText(c.bytes, c.speed), c.text) << c.bytes << " at " << c.speed;
    EXPECT_EQ(TransferSeconds(1048576, 2400), 3495);
    EXPECT_EQ(kLineSpeeds.front(), 300);
    EXPECT_EQ(kLineSpeeds.back(), 64000);
}

}  // namespace
}  // namespace tolvane::fidonet
