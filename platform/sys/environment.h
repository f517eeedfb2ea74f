// The process environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvane::platform {

// A variable by name; nullopt when it is not set (an empty value is a value).
std::optional<std::string> GetEnvironment(const std::string& name);
// Every entry, "NAME=value", in the order the system keeps them.
std::vector<std::string> EnvironmentEntries();

// The full name of the account running the program (the first field of its GECOS entry in the
// password database), else its login name, else $LOGNAME or $USER; empty when none is known.
std::string AccountName();

}  // namespace tolvane::platform
