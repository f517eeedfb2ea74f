/*
 * Reads the process environment and works out a display name for the account, trying the password
 * database before the environment variables.
 */
#include "platform/sys/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace tolvane::platform {

std::optional<std::string> GetEnvironment(const std::string& name) {
    // getenv would stop at an embedded NUL and look up a shorter name, and a name cannot contain
    // '='.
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

std::string AccountName() {
    // The strings in `entry` point into this buffer, so it must outlive their use.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        std::string gecos = found->pw_gecos ? found->pw_gecos : "";
        // Without a comma, find gives npos and the whole text is kept. A field of blanks falls
        // through to the login name.
        gecos = gecos.substr(0, gecos.find(','));
        if (gecos.find_first_not_of(' ') != std::string::npos) return gecos;
        if (found->pw_name && *found->pw_name) return found->pw_name;
    }
    for (const char* name : {"LOGNAME", "USER"})
        if (auto v = GetEnvironment(name); v && !v->empty()) return *v;
    return {};
}

}  // namespace tolvane::platform
