#include "support/scratch_settings.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace support {
namespace {

std::optional<std::string> current_value(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

void set_or_remove(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

}  // namespace

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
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
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_or_remove(it->first, it->second);
}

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
