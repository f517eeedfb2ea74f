/*
 * Answers questions about a path and deletes files by passing the call to the platform file layer
 * and reducing its result to plain values.
 */
#include "frame/file_ops.h"

#include "platform/sys/dos_time.h"
#include "platform/sys/file.h"

namespace tolvane::frame {

bool FileExists(const std::filesystem::path& path) {
    return platform::PathExists(path);
}

bool FileTimeAndSize(const std::filesystem::path& path, uint32_t& dosTime, int64_t& size) {
    platform::FileInfo info;
    if (!platform::StatPath(path, info)) return false;
    dosTime = platform::DosTimeFromUnix(static_cast<std::time_t>(info.modifiedSeconds));
    size = info.size;
    return true;
}

bool DeleteFile(const std::filesystem::path& path, int* error) {
    const platform::FileStatus st = platform::RemoveFile(path);
    // Written only on failure, so a caller's old value survives a success; null is allowed.
    if (!st && error) *error = st.error;
    return st.ok();
}

}  // namespace tolvane::frame
