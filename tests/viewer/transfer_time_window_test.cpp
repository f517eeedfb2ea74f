// The transfer-time window on the headless screen: its rows, and the colours of digits, the
// other characters of a time and the "---" of an empty total.
#include "viewer/transfer_time_window.h"

#include <gtest/gtest.h>

#include "frame/settings.h"
#include "platform/headless/headless_terminal.h"
#include "ui/events.h"
#include "ui/screen.h"
#include "ui/ui_fixture.h"

namespace tolvane::viewer {
namespace {

TEST(TransferTimeWindow, RowsAndColours) {
    frame::Config() = frame::Settings{};
    platform::HeadlessTerminal term;
    ui::AttachTerminal(&term);
    ui::ResetEvents();
    ui::SetWindow(1, 1, 80, 25);
    test::ScreenSnapshot shot(term);
    term.PushKey(ui::kSpace);
    ShowTransferTimes(1048576, 0, 100000000);
    ui::AttachTerminal(nullptr);
    ASSERT_TRUE(shot.taken);
    EXPECT_EQ(ui::CurrentKey(), 0);

    int title = 0;
    for (int y = 1; y <= 25 && !title; ++y)
        if (shot.Row(y).find("Time recive") != std::string::npos) title = y;
    ASSERT_NE(title, 0);
    const std::string head = shot.Row(title + 2);
    const size_t left = head.find("Speed");
    ASSERT_NE(left, std::string::npos) << head;
    EXPECT_EQ(head.substr(left, 64),
              "Speed        To all files     To new files     To selected files");
    // Speed at window column 2, the times at 16, 33 and 50.
    EXPECT_EQ(shot.Row(title + 4).substr(left, 61),
              "   300           0-07:46:02        ---            30-20:44:26");
    EXPECT_EQ(shot.Row(title + 6).substr(left, 27), "  2400           0-00:58:15");
    EXPECT_EQ(shot.Row(title + 17).substr(left, 61),
              " 64000           0-00:02:11        ---             0-03:28:20");

    // Digits in byte 4 of VIEWWINDOWCOLOR, blanks, "-" and ":" in byte 2; "    ---" all in
    // byte 4.
    const auto& colours = ui::CurrentPalette().viewWindow;
    const int y = title + 4 - 1;  // 0-based grid row of the 300 row
    int speedX = 0;               // 0-based grid column of "Speed" (window column 2)
    while (speedX < 79 && shot.grid.At(speedX, title + 1).ch != 'S') ++speedX;
    auto attrAt = [&](int windowColumn) { return shot.grid.At(speedX - 2 + windowColumn, y).attr; };
    EXPECT_EQ(attrAt(16), colours[2]);  // the blank before "0-07:46:02"
    EXPECT_EQ(attrAt(19), colours[4]);  // 0
    EXPECT_EQ(attrAt(20), colours[2]);  // -
    EXPECT_EQ(attrAt(21), colours[4]);  // 0
    EXPECT_EQ(attrAt(23), colours[2]);  // :
    for (int x = 33; x < 40; ++x) EXPECT_EQ(attrAt(x), colours[4]) << x;
    EXPECT_EQ(attrAt(2), colours[2]);  // the speed
}

}  // namespace
}  // namespace tolvane::viewer
