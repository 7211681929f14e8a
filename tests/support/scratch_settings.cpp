/*
 * Changes this process's environment for a while and then puts it back, so that code looking up
 * its settings folder finds a scratch one. EnvOverride saves each value just before changing it,
 * and ScratchSettings uses it with a temporary folder. child_env() only describes changes for a
 * child and applies none here.
 */
#include "support/scratch_settings.hpp"

#include "platform/env.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/command_line.hpp"
#endif

namespace support {
namespace {

std::optional<std::string> current_value(const std::string& name) { return platform::env_var(name.c_str()); }

void set_or_remove(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // The C run-time's copy first (getenv reads it; it cannot hold an empty
    // value), then the process's own, which the program and children read.
    const std::wstring wname = platform::win32::widen(name);
    const std::wstring wvalue = value ? platform::win32::widen(*value) : std::wstring();
    // An empty string makes this call remove the variable, so a set but empty value exists only
    // because the next call comes second.
    _wputenv_s(wname.c_str(), wvalue.c_str());
    SetEnvironmentVariableW(wname.c_str(), value ? wvalue.c_str() : nullptr);
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

}  // namespace

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // An empty file sets the fail bit of text but still yields an empty string, not nothing.
    text << in.rdbuf();
    return text.str();
}

EnvOverride::EnvOverride(std::vector<std::pair<std::string, std::optional<std::string>>> changes) {
    for (auto& [name, value] : changes) {
        saved_.emplace_back(name, current_value(name));
        set_or_remove(name, value);
    }
}

EnvOverride::~EnvOverride() {
    // Going backwards matters for a name listed twice: with A=1 changed to 2, then 3, the saved
    // values 1 and 2 are restored as 2, then 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_or_remove(it->first, it->second);
}

// root_ is declared before env_, so its path is ready here, and the variables are restored before
// root_ is destroyed.
ScratchSettings::ScratchSettings()
    : env_({{"XDG_CONFIG_HOME", root_.path().string()}, {"LOCALAPPDATA", std::nullopt}, {"APPDATA", std::nullopt}}) {}

std::vector<std::pair<std::string, std::optional<std::string>>> ScratchSettings::child_env() const {
    return {{"XDG_CONFIG_HOME", root().string()},
            {"HOME", root().string()},
            {"LOCALAPPDATA", std::nullopt},
            {"APPDATA", std::nullopt},
            {"USERPROFILE", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}};
}

}  // namespace support
