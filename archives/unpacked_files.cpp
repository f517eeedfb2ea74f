#include "archives/unpacked_files.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "frame/console.h"
#include "frame/run_end.h"
#include "frame/strings.h"
#include "platform/posix/signals/signals.h"
#include "platform/sys/file.h"

namespace tolvane::archives {
namespace {

// What the signal handler deletes: a NUL-separated copy of the list, published by swapping one
// pointer, so the handler never sees a list being changed.
struct SignalCopy {
    std::string names;  // "a\0b\0"
};
std::atomic<SignalCopy*> gSignalCopy{nullptr};
// Copies no longer published stay alive until the next publication (a handler may still read
// the one it took).
std::unique_ptr<SignalCopy> gRetired;
std::unique_ptr<SignalCopy> gCurrent;

}  // namespace

void UnpackedFiles::Publish() {
    if (this != &UnpackedFileList()) return;
    auto next = std::make_unique<SignalCopy>();
    for (const auto& p : paths_) next->names += p + '\0';
    gSignalCopy.store(paths_.empty() ? nullptr : next.get());
    gRetired = std::move(gCurrent);
    gCurrent = std::move(next);
}

void UnpackedFiles::Add(const std::string& fullPath) {
    if (fullPath.empty() || std::find(paths_.begin(), paths_.end(), fullPath) != paths_.end())
        return;
    paths_.push_back(fullPath);
    Publish();
}

void UnpackedFiles::Remove(size_t index) {
    if (index >= paths_.size()) return;
    paths_.erase(paths_.begin() + static_cast<std::ptrdiff_t>(index));
    Publish();
}

void UnpackedFiles::Clear() {
    paths_.clear();
    Publish();
}

void UnpackedFiles::DeleteAll() {
    if (paths_.empty()) return;
    std::string line = "Delete unpacked file";
    if (paths_.size() > 1) line += "s " + frame::WithThousands(static_cast<int64_t>(paths_.size()));
    frame::WriteLog(line);
    for (const auto& p : paths_) {
        if (platform::RemoveFile(p)) continue;
        // A file whose directory entry we may not remove stays; a read-only file is no obstacle
        // to unlink on POSIX, but its permissions are set anyway, as the attributes would be.
        std::error_code ec;
        std::filesystem::permissions(p, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ec);
        if (!platform::RemoveFile(p) && platform::PathExists(p))
            frame::WriteLog("Can't delete: " + p);
    }
    Clear();
}

UnpackedFiles& UnpackedFileList() {
    static UnpackedFiles* list = [] {
        static UnpackedFiles files;
        frame::AtRunEnd([](int) { files.DeleteAll(); });
        platform::AddSignalStep([](int) { DeleteUnpackedFilesForSignal(); });
        return &files;
    }();
    return *list;
}

void DeleteUnpackedFilesForSignal() {
    SignalCopy* copy = gSignalCopy.exchange(nullptr);
    if (!copy) return;
    const char* p = copy->names.data();
    const char* end = p + copy->names.size();
    while (p < end) {
        platform::RemoveFileFromSignal(p);
        while (p < end && *p) ++p;
        ++p;
    }
}

}  // namespace tolvane::archives
