/*
 * Shares one exclusive file lock per index among the holders of a run. A process-wide table maps
 * the absolute lock path to an open file and a holder count. IndexLock::Acquire joins an existing
 * entry or locks the file and adds one, and Release counts down and erases the entry with its last
 * holder. An IndexLock keeps only the table key, so an empty key means it holds nothing.
 */
#include "engine/index_lock.h"

#include <cerrno>
#include <map>
#include <thread>

#include "frame/console.h"
#include "platform/sys/file.h"

namespace tolvane::engine {
namespace fs = std::filesystem;

namespace {

struct Held {
    platform::File file;  // empty when no lock file could be made
    int holders = 0;
};

std::map<std::string, Held>& HeldLocks() {
    static std::map<std::string, Held> held;
    return held;
}

}  // namespace

fs::path IndexLockPath(const fs::path& index) {
    return index.parent_path() / ("." + index.filename().string() + ".lock");
}

IndexLock::~IndexLock() {
    Release();
}

bool IndexLock::Acquire(const fs::path& index, std::chrono::milliseconds wait) {
    // An object counts as one holder at most, so what it held before is given up first.
    Release();
    std::error_code ec;
    fs::path lockPath = fs::absolute(IndexLockPath(index), ec).lexically_normal();
    if (ec) lockPath = IndexLockPath(index);
    const std::string key = lockPath.string();
    auto& held = HeldLocks();
    // flock locks belong to the open file, so opening the lock file a second time here would wait
    // on this run's own lock.
    if (auto it = held.find(key); it != held.end()) {
        ++it->second.holders;
        key_ = key;
        return true;
    }
    Held lock;
    if (lock.file.OpenOrCreate(lockPath)) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            // The attempt does not block; repeating it every 50 ms is what lets the wait end at
            // `until`.
            const platform::FileStatus st =
                lock.file.Lock(platform::File::LockKind::kExclusive, false);
            if (st) break;
            if (st.error != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
                if (st.error != EWOULDBLOCK) {
                    lock.file.Close();  // locks not supported here: go on without one
                    break;
                }
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Reached without a lock too, when the file could not be opened or locked; the entry still
    // counts holders.
    lock.holders = 1;
    held.emplace(key, std::move(lock));
    key_ = key;
    return true;
}

void IndexLock::Release() {
    if (key_.empty()) return;
    auto& held = HeldLocks();
    if (auto it = held.find(key_); it != held.end() && --it->second.holders <= 0) held.erase(it);
    key_.clear();
}

std::shared_ptr<IndexLock> LockIndexOrEnd(const fs::path& index) {
    auto lock = std::make_shared<IndexLock>();
    if (!lock->Acquire(index)) frame::FatalError("Index file in use: " + index.string());
    return lock;
}

}  // namespace tolvane::engine
