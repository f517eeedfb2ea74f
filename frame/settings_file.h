// TOLVANE.INI on disk: the settings reader bound to real files, the console and the prompt.
#pragma once

#include <string>

#include "frame/settings.h"

namespace tolvane::frame {

// Reads <program directory>/<program name>.INI (TOLVANE.INI; the name matched without regard to
// case) into the settings. Errors are shown on the console; after a file with errors the user
// is asked to go on or quit (Esc ends the run with exit code 50). A missing file leaves the
// defaults. Returns the number of errors.
int LoadSettings(Settings& settings);
// The same for a named file (INCLUDE rules: the name as given, else in the program directory).
int LoadSettingsFile(Settings& settings, const std::string& name);

// "Please, check file: <name>", then "Press key to continue, ESCape to quit (or wait 6
// seconds)..." and at most 6 seconds for a key (pending keys are discarded first on a terminal;
// without one, the answer is read from standard input and its end counts as the time-out).
// Esc prints "Program terminated" and ends the run with exit code 50.
void CheckFilePrompt(const std::string& name);

}  // namespace tolvane::frame
