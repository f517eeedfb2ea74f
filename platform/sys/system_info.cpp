#include "platform/sys/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace tolvane::platform {

std::string SystemName() {
    utsname u {};
    if (uname(&u) != 0 || u.sysname[0] == '\0') return "POSIX";
    return u.sysname;
}

std::string SystemRelease() {
    utsname u {};
    if (uname(&u) != 0) return {};
    return u.release;
}

uint64_t PhysicalMemoryBytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace tolvane::platform
