/*
 * Keeps one decimal serial in a small file and guards it with a lock on a neighbouring file.
 * Open() takes the lock and then reads the number; Save() writes to the path that Open() stored,
 * so it has to come after it. A failed step leaves its reason in error_.
 */
#include "fidonet/msgid_store.h"

#include <cerrno>
#include <thread>

namespace tolvane::fidonet {
namespace fs = std::filesystem;

int64_t ParseStoredSerial(std::string_view text) {
    int64_t v = 0;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Stops before the next step can overflow: with the largest v let through, v x 10 + 9
        // still fits into int64_t.
        if (v > (INT64_MAX - 9) / 10) return 0;
        v = v * 10 + (text[i] - '0');
    }
    if (i == start) return 0;
    for (; i < text.size(); ++i)
        if (text[i] != '\r' && text[i] != '\n' && text[i] != ' ' && text[i] != '\t') return 0;
    return v;
}

bool MsgIdStore::Open(const fs::path& file, std::chrono::milliseconds wait) {
    file_ = file;
    last_ = 0;
    const fs::path lockPath = file.parent_path() / ("." + file.filename().string() + ".lock");
    if (platform::FileStatus st = lock_.OpenOrCreate(lockPath); !st) {
        error_ = "can't open " + lockPath.string() + ": " + st.Reason();
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The number is read only after this loop, otherwise two runs could start from the same
        // serial. A wait of 0 still gets one try.
        const platform::FileStatus st = lock_.Lock(platform::File::LockKind::kExclusive, false);
        if (st) break;
        if (st.error != EWOULDBLOCK) break;  // no locks on this file system: go on without
        if (std::chrono::steady_clock::now() >= until) {
            error_ = file.string() + " is in use by another announce run";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string text;
    if (platform::ReadWholeFile(file, text, 4096)) last_ = ParseStoredSerial(text);
    return true;
}

bool MsgIdStore::Save(int64_t last) {
    if (const platform::FileStatus st = platform::ReplaceFile(file_, std::to_string(last) + "\r\n");
        !st) {
        error_ = "can't write " + file_.string() + ": " + st.Reason();
        return false;
    }
    // Changes only after a successful write, so Last() never runs ahead of the file.
    last_ = last;
    return true;
}

}  // namespace tolvane::fidonet
