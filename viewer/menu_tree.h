// The viewer's menu bar and its pull-down menus. Each item names its command number (see
// command_table.h) and, where it has one, its key; the key text is shown on the right.
#pragma once

#include <vector>

#include "ui/menus.h"

namespace tolvane::viewer {

std::vector<ui::MenuItem> ViewerMenuTree();

}  // namespace tolvane::viewer
