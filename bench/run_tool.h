// Runs a command-line tool the benchmarks measure against (wc, grep) as a process of its own.
#pragma once

#include <string>
#include <vector>

namespace tolvane::bench {

// Runs args[0] (looked for in PATH) with its standard output in `stdoutPath` (created or
// emptied; "/dev/null" for none) and waits for it. Its exit code, or -1 when it could not be
// started or did not exit.
int RunTool(std::vector<std::string> args, const std::string& stdoutPath);

}  // namespace tolvane::bench
