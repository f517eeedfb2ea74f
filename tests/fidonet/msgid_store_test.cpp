#include "fidonet/msgid_store.h"

#include <gtest/gtest.h>

#include "fidonet/announce_message.h"
#include "support/test_env.h"

namespace tolvane::fidonet {
namespace {

using namespace std::chrono_literals;

TEST(MsgIdStore, KeepsTheLastSerialForTheNextRunUnderALock) {
    test::ScratchDir dir;
    const auto file = dir / "TOLVANE.MID";
    {
        MsgIdStore first;
        ASSERT_TRUE(first.Open(file));
        EXPECT_EQ(first.Last(), 0);  // no file yet
        // A second run at the same time waits, then gives up with a reason.
        MsgIdStore second;
        EXPECT_FALSE(second.Open(file, 100ms));
        EXPECT_NE(second.Error().find("in use"), std::string::npos);
        ASSERT_TRUE(first.Save(54862519123));  // above 32 bits: kept whole
    }
    EXPECT_EQ(test::ReadFile(file), "54862519123\r\n");
    MsgIdStore next;
    ASSERT_TRUE(next.Open(file));
    EXPECT_EQ(next.Last(), 54862519123);

    MsgIdSerials serials;
    serials.StartAbove(next.Last());
    EXPECT_EQ(serials.Next(1000), static_cast<uint32_t>(54862519124));  // the clock is behind
    MsgIdSerials ahead;
    ahead.StartAbove(100);
    EXPECT_EQ(ahead.Next(1000), 32000u);  // the clock is ahead: its serial stands
}

TEST(MsgIdStore, StoredSerialTexts) {
    const std::pair<const char*, int64_t> cases[] = {
        {"123\r\n", 123}, {" 7", 7},     {"", 0},
        {"12x", 0},       {"-5", 0},     {"99999999999999999999999", 0},
        {"\r\n", 0},      {"42 \n", 42},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseStoredSerial(text), value) << text;
}

}  // namespace
}  // namespace tolvane::fidonet
