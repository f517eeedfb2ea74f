// File facts the frame and the subsystems ask for by path. Reading, writing, replacing and
// looking up files is the file layer's (platform/sys/file.h).
#pragma once

#include <cstdint>
#include <filesystem>

namespace tolvane::frame {

// Something exists at the path (files and directories alike).
bool FileExists(const std::filesystem::path& path);
// The packed DOS date/time (local time) and size of a file.
bool FileTimeAndSize(const std::filesystem::path& path, uint32_t& dosTime, int64_t& size);
// Deletes a file; a missing file counts as failure.
bool DeleteFile(const std::filesystem::path& path, int* error = nullptr);

}  // namespace tolvane::frame
