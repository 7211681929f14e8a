#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/env.hpp"

namespace platform {

std::optional<std::string> env_var(const char* name) {
    // Read the wide environment so that non-ASCII values survive.
    const int wlen = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring wname(static_cast<std::size_t>(wlen), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wname.data(), wlen);
    const wchar_t* v = _wgetenv(wname.c_str());
    if (!v) return std::nullopt;
    const int len = WideCharToMultiByte(CP_UTF8, 0, v, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(len > 0 ? len - 1 : 0), '\0');
    if (len > 1) WideCharToMultiByte(CP_UTF8, 0, v, -1, out.data(), len, nullptr, nullptr);
    return out;
}

// USERPROFILE is always set for a Windows account; there is no second source.
std::optional<std::string> account_home_folder() { return std::nullopt; }

}  // namespace platform
