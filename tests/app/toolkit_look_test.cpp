// The toolkit's palette and options as the program hands them over from the settings.
#include "frame/app/toolkit_look.h"

#include <gtest/gtest.h>

namespace tolvane::app {
namespace {

TEST(ToolkitLook, BuiltInSettingsGiveTheToolkitDefaults) {
    // The toolkit's own defaults are what it draws with before the settings are read (tests,
    // and the console messages of a run whose settings failed): they stay the built-in settings.
    EXPECT_EQ(ToolkitPalette(frame::Settings{}), ui::Palette{});
    EXPECT_EQ(ToolkitOptions(frame::Settings{}), ui::Options{});
}

TEST(ToolkitLook, SettingsReachTheToolkit) {
    frame::Settings s;
    s.menuColor[3] = 0x1E;
    s.statusBarColor[0] = 0x4F;
    s.workFrameColor[6] = 0x2A;
    s.sound = false;
    s.oldWindowStyle = true;
    s.visualBlinkChar = true;
    ConfigureToolkit(s);
    EXPECT_EQ(ui::CurrentPalette().menu[3], 0x1E);
    EXPECT_EQ(ui::CurrentPalette().statusBar[0], 0x4F);
    EXPECT_EQ(ui::CurrentPalette().workFrame[6], 0x2A);
    EXPECT_EQ(ui::CurrentOptions(), (ui::Options{false, true, true}));
    ui::Configure({}, {});
}

}  // namespace
}  // namespace tolvane::app
