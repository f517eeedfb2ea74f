/*
 * Checks how addresses become file names in a Binkley outbound and how four-digit hex text is read
 * back.
 */
#include "fidonet/outbound.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_env.h"

namespace tolvane::fidonet {
namespace {

TEST(Outbound, NamesAreLowerCaseHex) {
    struct Case {
        frame::FidoAddress address;
        const char* req;
        const char* flow;
        const char* pointDir;
    } cases[] = {
        {{2, 123, 45, 0}, "007b002d.req", "007b002d.dlo", ""},
        {{2, 123, 45, 6}, "007b002d.pnt/00000006.req", "007b002d.pnt/00000006.dlo", "007b002d.pnt"},
        {{1, 5020, 4095, 0}, "139c0fff.req", "139c0fff.dlo", ""},
        {{7, -1, 1, 0}, "ffff0001.req", "ffff0001.dlo", ""},
    };
    // Net 5020 and node 4095 give 139c0fff, and net -1 wraps to ffff. The zone never shows in
    // these names, and the extension passed as DLO comes out in lower case.
    for (const auto& c : cases) {
        EXPECT_EQ(RequestListName(c.address), c.req);
        EXPECT_EQ(FlowFileName(c.address, "DLO"), c.flow);
        EXPECT_EQ(PointDirectoryName(c.address), c.pointDir);
    }
    EXPECT_EQ(BusyFlagName({2, 123, 45, 0}), "007b002d.bsy");
}

TEST(Outbound, Hex4) {
    uint16_t v;
    EXPECT_TRUE(ParseHex4("007B", v));
    EXPECT_EQ(v, 0x7B);
    EXPECT_TRUE(ParseHex4("ffff", v));
    EXPECT_EQ(v, 0xFFFF);
    // Only exactly four hex digits pass, so short, long or blank-holding text fails.
    for (const char* bad : {"", "7B", "007G", "00 7", "00007"})
        EXPECT_FALSE(ParseHex4(bad, v)) << bad;
}

}  // namespace
}  // namespace tolvane::fidonet
