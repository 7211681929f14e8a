#include "platform/settings.hpp"

#include <cstdio>
#include <string>

#include "platform/env.hpp"
#include "platform/files.hpp"

namespace platform {
namespace {

void append_file(const std::filesystem::path& path, std::string_view text, const char* mode) {
    std::FILE* f = open_file(path, mode);
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace

std::filesystem::path resolve_settings_folder() {
    namespace fs = std::filesystem;
    if (auto v = env_var("LOCALAPPDATA")) return path_from_text(*v) / "DUNEVAR";
    if (auto v = env_var("APPDATA")) return path_from_text(*v) / "DUNEVAR";
    if (auto v = env_var("XDG_CONFIG_HOME")) return path_from_text(*v) / "dunevar";
    std::string home;
    if (auto v = env_var("HOME"))
        home = *v;
    else if (auto u = env_var("USERPROFILE"))
        home = *u;
    return path_from_text(home) / ".config/dunevar";
}

void append_startup_log(std::string_view line) {
    const auto path = resolve_settings_folder() / "startup.log";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;  // never created here
    std::string text(line);
    text += '\n';
    append_file(path, text, "ab");
}

void write_last_error(std::string_view report) {
    std::string text(report);
    text += "\n\n";
    append_file(resolve_settings_folder() / "last-error.log", text, "ab");
}

}  // namespace platform
