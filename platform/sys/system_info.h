// What the banner and the log say about the system: its name and release (uname) and the
// machine's physical memory; and how many processors the process may use.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane::platform {

// Processors this process may run on (its CPU affinity, which taskset and container limits
// narrow); at least 1.
unsigned UsableProcessors();
// "Linux"; "POSIX" when uname fails.
std::string SystemName();
// Standard input (0), output (1) or error (2) is a terminal.
bool IsTerminal(int fd);
// "6.1.0-18-amd64"; empty when uname fails.
std::string SystemRelease();
// Physical memory in bytes; 0 when unknown.
uint64_t PhysicalMemoryBytes();

}  // namespace tolvane::platform
