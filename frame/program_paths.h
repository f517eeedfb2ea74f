// Where the program lives: its own path and name, the program directory that holds TOLVANE.INI,
// .GRP, .MGW, .LDR, .HLP and the log, and the command shell used for external commands.
#pragma once

#include <string>
#include <vector>

namespace tolvane::frame {

// The revision shown in banners and the usage text.
inline constexpr const char* kRevision = "97.3.12";

// Takes the program's own path and name from argv[0] and the program directory from the
// environment: $TOLVANE_HOME when set and not empty, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/tolvane. Also checks the command shell ($SHELL when it names an
// executable, else /bin/sh) and prints "Error: Invalid value of SHELL environment variable" when
// neither exists (the run goes on).
void InitProgramPaths(const char* argv0);

// Resolution rules, pure, for tests: the program directory from the three variables (empty
// strings for unset ones); always ends in '/'.
std::string ProgramDirFrom(const std::string& tolvaneHome, const std::string& xdgConfigHome,
                           const std::string& home);
// "TOLVANE" from "/usr/bin/tolvane", "tolvane.exe", "./TOLVANE".
std::string ProgramNameFrom(const std::string& argv0);

// The program directory, with a trailing '/'.
const std::string& ProgramDir();
// The upper-cased base name of the program without extension ("TOLVANE").
const std::string& ProgramName();
// The program's full path (the executable actually running).
const std::string& ProgramPath();
// The command shell for "$SHELL -c" commands; empty when none exists.
const std::string& ShellPath();

// Creates the program directory when it does not exist yet (before the first write into it).
bool EnsureProgramDir();

// Overrides for tests.
void SetProgramPathsForTest(const std::string& dir, const std::string& name,
                            const std::string& path);

}  // namespace tolvane::frame
