#include "frame/run_end.h"

#include <vector>

namespace tolvane::frame {
namespace {
std::vector<std::function<void(int)>>& Handlers() {
    static std::vector<std::function<void(int)>> handlers;
    return handlers;
}
}  // namespace

void EndRun(int code) {
    throw RunEnded{code};
}

void AtRunEnd(std::function<void(int)> handler) {
    Handlers().push_back(std::move(handler));
}

void RunEndHandlers(int code) {
    auto& handlers = Handlers();
    while (!handlers.empty()) {
        auto handler = std::move(handlers.back());
        handlers.pop_back();
        // Every handler runs, even when one before it fails (the log's exit line comes last).
        try {
            handler(code);
        } catch (...) {
        }
    }
}

}  // namespace tolvane::frame
