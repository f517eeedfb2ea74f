// Runs a command-line tool the benchmarks measure against (wc, grep) as a process of its own.
#pragma once

#include <string>
#include <vector>

namespace tolvane::bench {

// Runs args[0] (looked for in PATH) with its standard output in `stdoutPath` (created or
// emptied; "/dev/null" for none) and waits for it, in this process's environment with the
// "NAME=value" entries of `environment` set over it. Its exit code, or -1 when it could not be
// started or did not exit.
int RunTool(std::vector<std::string> args, const std::string& stdoutPath,
            const std::vector<std::string>& environment = {});

// A directory of its own for runs of the program: `list` linked into it as L.LST (copied where
// the file system takes no link), so that the index a run writes beside it is this directory's
// alone, and home/TOLVANE.INI holding `settings`.
struct ProgramDir {
    std::string list;   // the list in the directory
    std::string index;  // the index the program writes beside it (L.PIN)
    std::string home;   // for TOLVANE_HOME
};
ProgramDir PrepareProgramDir(const std::string& dir, const std::string& list,
                             const std::string& settings);

// Runs the program (`binary`) with `args` in the settings of `dir`, its output to /dev/null, as
// RunTool.
int RunProgram(const std::string& binary, const ProgramDir& dir, std::vector<std::string> args);

}  // namespace tolvane::bench
