// The program's entry: start-up order, the command line, the run modes, and the end of the run.
#pragma once

namespace tolvane::app {

// Runs one job and returns the process exit code (0, 1, 50, 99 or a runtime code).
int RunProgram(int argc, char** argv);

}  // namespace tolvane::app
