// How a run ends. Library code never calls exit(): a mode that must end the run throws
// RunEnded through EndRun, and the entry point catches it, runs the end-of-run handlers
// (delete scheduled files, save the filelist database, the log's exit line, restore the screen)
// and returns the code from main.
#pragma once

#include <functional>

namespace tolvane::frame {

struct RunEnded {
    int code;
};

[[noreturn]] void EndRun(int code);

// Handlers run once, last registered first, with the exit code, at every end of the run. A
// handler that throws does not keep the others from running.
void AtRunEnd(std::function<void(int code)> handler);
void RunEndHandlers(int code);

}  // namespace tolvane::frame
