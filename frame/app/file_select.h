// The file-selection dialog where a mode needs a filelist name: a mask typed on the command line
// ("File name select"), or no name at all (the FILESDIRMASK masks).
#pragma once

#include <string>
#include <string_view>

namespace tolvane::app {

// Runs the dialog over `masks` on the terminal (opened for the dialog when none is attached yet,
// and given back afterwards). The chosen path; empty when nothing was chosen or there is no
// terminal to ask on.
std::string SelectFilelist(std::string_view masks);

}  // namespace tolvane::app
