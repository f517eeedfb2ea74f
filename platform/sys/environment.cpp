#include "platform/sys/environment.h"

#include <cstdlib>

extern char** environ;

namespace tolvane::platform {

std::optional<std::string> GetEnvironment(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos || name.find('=') != std::string::npos)
        return std::nullopt;
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

std::vector<std::string> EnvironmentEntries() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
    return entries;
}

}  // namespace tolvane::platform
