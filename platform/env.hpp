#pragma once
// Process environment. A variable counts as defined when it is set, even to
// the empty text.

#include <optional>
#include <string>

namespace platform {

// The value as UTF-8, or nothing when the variable is not defined.
std::optional<std::string> env_var(const char* name);
inline bool env_defined(const char* name) { return env_var(name).has_value(); }

// The home folder the system's user database gives the account running the
// process (the password database on POSIX); nothing when it has none. Only
// for when the environment names no home at all.
std::optional<std::string> account_home_folder();

}  // namespace platform
