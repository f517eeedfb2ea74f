// A worker thread with a small stack of its own. The default stack of a thread is the stack
// limit (often 8 MB); under an address-space limit (ulimit -v) every thread's reservation
// counts, so helper threads that need little stack ask for little.
#pragma once

#include <cstddef>
#include <functional>

namespace tolvane::platform {

class WorkerThread {
  public:
    // Starts `work` on a thread with a stack of `stackBytes`; throws std::system_error when no
    // thread can be started (as std::thread does).
    WorkerThread(std::function<void()> work, size_t stackBytes);
    // Joins the thread when it was not joined yet.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Join();
    bool Joinable() const { return joinable_; }

  private:
    struct Start;
    unsigned long handle_ = 0;  // pthread_t
    bool joinable_ = false;
};

}  // namespace tolvane::platform
