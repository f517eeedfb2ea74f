// The toolkit's palette and options taken from the settings, handed to ui/ once they are read.
#pragma once

#include "frame/settings.h"
#include "ui/look.h"

namespace tolvane::app {

ui::Palette ToolkitPalette(const frame::Settings& settings);
ui::Options ToolkitOptions(const frame::Settings& settings);
// Configures the toolkit from the settings.
void ConfigureToolkit(const frame::Settings& settings);

}  // namespace tolvane::app
