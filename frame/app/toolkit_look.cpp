/*
 * Copies colours and switches out of the settings into the toolkit's own palette and options, and
 * configures the toolkit with both in one call.
 */
#include "frame/app/toolkit_look.h"

namespace tolvane::app {

ui::Palette ToolkitPalette(const frame::Settings& settings) {
    ui::Palette p;
    p.statusBar = settings.statusBarColor;
    p.menuBar = settings.menuBarColor;
    p.menu = settings.menuColor;
    p.scrollBar = settings.scrollBarColor;
    p.editStr = settings.editStrColor;
    p.menuWin = settings.menuWinColor;
    p.getWindow = settings.getWindowColor;
    p.viewWindow = settings.viewWindowColor;
    p.title = settings.titleColor;
    p.workFrame = settings.workFrameColor;
    return p;
}

ui::Options ToolkitOptions(const frame::Settings& settings) {
    ui::Options o;
    o.sound = settings.sound;
    o.visualBlinkChar = settings.visualBlinkChar;
    o.oldWindowStyle = settings.oldWindowStyle;
    return o;
}

// Takes the settings as they stand at the call, so they must be loaded first, as RunProgram does.
void ConfigureToolkit(const frame::Settings& settings) {
    ui::Configure(ToolkitPalette(settings), ToolkitOptions(settings));
}

}  // namespace tolvane::app
