// The view driver: opens a filelist (compiling or updating its index first when needed), loads
// the file table and the area table into a session, runs the main window, writes the changes
// back, and goes on with the next filelist when the main window asks for one.
#pragma once

#include <string>

#include "viewer/viewer_session.h"

namespace tolvane::viewer {

// Views `fileName` (empty: the file-selection dialog asks). `selection` is '+', '-', '*' or
// ' '. The screen must be attached (ui::AttachTerminal). Fatal errors end the run.
void ViewFilelist(const std::string& fileName, SelectionMode selection);

// The name as the driver takes it: every " ." becomes ".", trimmed, made a full path.
std::string NormaliseFilelistName(const std::string& name);

}  // namespace tolvane::viewer
