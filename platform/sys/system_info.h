// What the banner and the log say about the system: its name and release (uname) and the
// machine's physical memory.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane::platform {

// "Linux"; "POSIX" when uname fails.
std::string SystemName();
// "6.1.0-18-amd64"; empty when uname fails.
std::string SystemRelease();
// Physical memory in bytes; 0 when unknown.
uint64_t PhysicalMemoryBytes();

}  // namespace tolvane::platform
