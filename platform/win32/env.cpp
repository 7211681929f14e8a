#include <windows.h>

#include <string>
#include <vector>

#include "platform/env.hpp"
#include "platform/wide_text.hpp"
#include "platform/win32/command_line.hpp"

namespace platform {

std::optional<std::string> env_var(const char* name) {
    // The process's own wide environment: non-ASCII values survive, and a
    // variable set to the empty text still counts as defined (the C
    // run-time's copy cannot hold one).
    const std::wstring wname = win32::widen(name);
    std::vector<wchar_t> value(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) return from_wide_lossy({reinterpret_cast<const char16_t*>(value.data()), n});
        value.resize(n);  // n counts the terminating zero here
    }
}

// USERPROFILE is always set for a Windows account; there is no second source.
std::optional<std::string> account_home_folder() { return std::nullopt; }

}  // namespace platform
