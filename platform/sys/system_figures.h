// The figures the information windows show: the memory the program may still take and the file
// system that holds a directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tolvane::platform {

// Memory the system can still hand out without swapping (MemAvailable of /proc/meminfo, else
// the free physical pages); 0 when unknown.
uint64_t AvailableMemoryBytes();

// The directory the file system holding `path` is mounted on (walking up while the device stays
// the same); empty when `path` cannot be read.
std::string MountPointOf(const std::filesystem::path& path);

}  // namespace tolvane::platform
