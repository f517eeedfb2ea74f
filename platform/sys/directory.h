// Directory search, disks and the current directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::platform {

// DOS-style attribute bits of a directory entry.
inline constexpr uint8_t kAttrReadOnly = 0x01;  // no write permission for us
inline constexpr uint8_t kAttrHidden = 0x02;    // name starts with '.'
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;  // a regular file
inline constexpr uint8_t kAttrAll = 0x3F;

struct DirEntry {
    std::string name;  // the name on disk, its case kept
    uint8_t attributes = 0;
    uint64_t size = 0;
    uint32_t dosTime = 0;  // last write, packed DOS date/time (local time)
};

// The entries of a directory whose attributes fit `attributeMask`: an entry with the directory
// or hidden bit is listed only when the mask has that bit; other entries always. "." and ".." are
// never listed; entries that vanish while being read are left out. Sorted by name.
// False (with errno in `error`) when the directory cannot be read.
bool ListDirectory(const std::filesystem::path& dir, uint8_t attributeMask,
                   std::vector<DirEntry>& entries, int* error = nullptr);
// One entry by path, as ListDirectory would describe it; false when it does not exist.
bool StatEntry(const std::filesystem::path& path, DirEntry& entry);

// Makes one directory (its parent must exist); false (with errno in `error`) otherwise, also
// when something of that name exists.
bool MakeDirectory(const std::filesystem::path& dir, int* error = nullptr);
// The path itself (not what it points to) is a symbolic link.
bool IsSymbolicLink(const std::filesystem::path& path);

// Size and free space of the file system holding `path`, in bytes; -1 when it cannot be found.
double DiskSize(const std::filesystem::path& path);
double DiskFree(const std::filesystem::path& path);

// The current directory; empty when it cannot be read.
std::string CurrentDirectory();
// Changes it; a trailing '/' is stripped except from the root.
bool ChangeDirectory(const std::string& path);

// An executable regular file.
bool IsExecutableFile(const std::string& path);
// The running program's own file ("/proc/self/exe"); empty when the system does not say.
std::string OwnExecutablePath();

// Finds a program: a name with a '/' is taken as it is; otherwise every directory of `pathList`
// (colon-separated; an empty element is the current directory) is tried in order. Only
// executable regular files count. Empty when not found.
std::string SearchPath(const std::string& name, const std::string& pathList);
// SearchPath with $PATH.
std::string FindProgram(const std::string& name);

}  // namespace tolvane::platform
