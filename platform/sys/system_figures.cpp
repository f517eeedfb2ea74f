/*
 * Gets the available memory from /proc/meminfo, with sysconf as the fallback, and finds a path's
 * mount point by climbing its parents while stat reports the same device.
 */
#include "platform/sys/system_figures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace tolvane::platform {

uint64_t AvailableMemoryBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    std::string unit;
    while (meminfo >> key >> kb >> unit) {
        if (key == "MemAvailable:") return kb * 1024;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

std::string MountPointOf(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path.empty() ? "." : path, ec);
    if (ec) return {};
    p = p.lexically_normal();
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return {};
    const dev_t device = st.st_dev;
    // With /home on a device of its own, /home/u/x climbs to /home and stops, as / has another
    // device. The root has no relative part and ends the loop too, as does a parent that stat
    // cannot read.
    while (p.has_relative_path()) {
        std::filesystem::path parent = p.parent_path();
        if (parent == p) break;
        struct stat up {};
        if (stat(parent.c_str(), &up) != 0 || up.st_dev != device) break;
        p = parent;
    }
    std::string text = p.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace tolvane::platform
