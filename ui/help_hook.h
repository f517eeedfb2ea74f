// The help hook: the one entry through which every screen asks for help on a topic. The program
// ships no help viewer; it only looks for its help file, the first time help or the help
// command's state is asked for, and disables the help command when there is none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tolvane::ui {

// The help command of the menus: disabled when no help file is found.
inline constexpr uint16_t kHelpCommand = 112;

// The topic being shown (0: none). ShowHelp does nothing for the topic already shown.
uint32_t CurrentHelpTopic();
void SetCurrentHelpTopic(uint32_t topic);

// Calls the installed help procedure for the topic, unless it is the current one.
void ShowHelp(uint32_t topic);
// Installs the help procedure (the program's is empty); also routes the core widgets' F1 here.
void InstallHelpProcedure(std::function<void(uint32_t topic)> procedure);

// Looks for TOLVANE.HLP in the program directory (where the program keeps its own files), then
// in the current directory, then in every directory of `pathVariable` (colon-separated), names
// matched without regard to case. Empty when not found.
std::filesystem::path FindHelpFile(const std::filesystem::path& programDir,
                                   const std::string& pathVariable);
// Start-up: FindHelpFile with the program directory and $PATH; when there is none, the help
// command is disabled.
void LookUpHelpFile();
// Start-up: the program's (empty) help procedure; the help command's state is left to the
// look-up the first time it is asked for (ShowHelp, or a menu that shows the command).
void StartHelpHook();

}  // namespace tolvane::ui
