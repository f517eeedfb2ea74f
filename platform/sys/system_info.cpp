/*
 * Thin wrappers around POSIX and Linux calls that describe the system; a call that fails yields a
 * fallback value and no error.
 */
#include "platform/sys/system_info.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace tolvane::platform {

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

std::string SystemName() {
    utsname u{};
    if (uname(&u) != 0 || u.sysname[0] == '\0') return "POSIX";
    return u.sysname;
}

std::string SystemRelease() {
    utsname u{};
    if (uname(&u) != 0) return {};
    return u.release;
}

uint64_t PhysicalMemoryBytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process 0 means the caller itself. The call fails when the kernel's mask is wider than
    // cpu_set_t, and the number of online processors is taken then.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace tolvane::platform
