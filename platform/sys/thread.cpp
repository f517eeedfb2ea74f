/*
 * Runs a function on a pthread whose stack size the caller picks. The constructor hands the work
 * over in a heap object that the new thread deletes when done; the destructor joins unless Join
 * was called before.
 */
#include "platform/sys/thread.h"

#include <pthread.h>

#include <memory>
#include <system_error>

namespace tolvane::platform {

struct WorkerThread::Start {
    std::function<void()> work;
    static void* Run(void* p) {
        std::unique_ptr<Start> start(static_cast<Start*>(p));
        start->work();
        return nullptr;
    }
};

WorkerThread::WorkerThread(std::function<void()> work, size_t stackBytes) {
    static_assert(sizeof(pthread_t) <= sizeof(handle_));
    auto start = std::make_unique<Start>(Start{std::move(work)});
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr)) throw std::system_error(e, std::generic_category());
    const size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
    // pthread_attr_setstacksize refuses sizes below the minimum, so a smaller request is raised to
    // it.
    const size_t stack = stackBytes < least ? least : stackBytes;
    pthread_attr_setstacksize(&attr, stack);
    pthread_t thread;
    // Until the thread exists the unique_ptr still owns the object, so a failed create frees it.
    const int e = pthread_create(&thread, &attr, &Start::Run, start.get());
    pthread_attr_destroy(&attr);
    if (e) throw std::system_error(e, std::generic_category(), "pthread_create");
    start.release();  // the thread owns it now
    handle_ = static_cast<unsigned long>(thread);
    joinable_ = true;
}

WorkerThread::~WorkerThread() {
    Join();
}

void WorkerThread::Join() {
    if (!joinable_) return;
    pthread_join(static_cast<pthread_t>(handle_), nullptr);
    joinable_ = false;
}

}  // namespace tolvane::platform
