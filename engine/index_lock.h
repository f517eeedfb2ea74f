// Keeps two runs away from one index: the compiler, the updater and every reader hold an
// advisory lock (flock) on ".NAME.lock" beside the index while they work on it, so a second
// run waits briefly and then says the index is in use instead of writing beside the first.
// The lock file is left in place (removing it would let a waiting run lock a file that is gone).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace tolvane::engine {

class IndexLock {
  public:
    IndexLock() = default;
    ~IndexLock();
    IndexLock(const IndexLock&) = delete;
    IndexLock& operator=(const IndexLock&) = delete;

    // Takes the lock of `index`, waiting up to `wait` while another run holds it. Within one
    // run the lock is shared by every holder (the viewer runs the updater, the updater the
    // compiler). True also when no lock file can be made (a read-only directory: nothing will
    // be written there); false only when another run holds the lock past `wait`.
    bool Acquire(const std::filesystem::path& index,
                 std::chrono::milliseconds wait = std::chrono::seconds(10));
    void Release();
    bool Holds() const { return !key_.empty(); }

  private:
    std::string key_;
};

// The lock file of an index.
std::filesystem::path IndexLockPath(const std::filesystem::path& index);

// Acquire, or the fatal error "Index file in use: NAME".
std::shared_ptr<IndexLock> LockIndexOrEnd(const std::filesystem::path& index);

}  // namespace tolvane::engine
