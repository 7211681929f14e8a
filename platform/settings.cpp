/*
 * Finds the per-user settings folder from the environment and appends text to the logs in it. Both
 * log writers add their line ending to a copy of the text and pass it to one helper, which
 * resolves the folder again for each call and opens the log in the mode it is given.
 */
#include "platform/settings.hpp"

#include <string>

#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"

namespace platform {
namespace {

// Without a folder or an open file the text is dropped without a word. The results of the write
// and the close are dropped too, because the callers have no way to report a failed log.
void append_to(const std::string& name, std::string_view text, OutputFile::Mode mode) {
    auto folder = resolve_settings_folder();
    if (!folder) return;
    auto file = OutputFile::open(*folder / name, mode);
    if (!file) return;
    (void)file->write_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    (void)file->close();
}

}  // namespace

base::Result<std::filesystem::path> resolve_settings_folder() {
    if (auto v = env_var("LOCALAPPDATA")) return path_from_text(*v) / "DUNEVAR";
    if (auto v = env_var("APPDATA")) return path_from_text(*v) / "DUNEVAR";
    if (auto v = env_var("XDG_CONFIG_HOME")) return path_from_text(*v) / "dunevar";
    std::optional<std::string> home = env_var("HOME");
    if (!home) home = env_var("USERPROFILE");
    if (!home) home = account_home_folder();
    if (!home)
        return base::fail("cannot locate the settings folder: neither XDG_CONFIG_HOME nor HOME is set and the "
                          "account has no home folder");
    return path_from_text(*home) / ".config/dunevar";
}

void append_startup_log(std::string_view line) {
    std::string text(line);
    text += '\n';
    append_to("startup.log", text, OutputFile::Mode::AppendExisting);  // never created here
}

void write_last_error(std::string_view report) {
    std::string text(report);
    text += "\n\n";
    append_to("last-error.log", text, OutputFile::Mode::Append);
}

}  // namespace platform
