/*
 * Opens the file that receives the run's log and decides whether the run is in diagnostics mode.
 * Each function comes in two forms: one takes its inputs as parameters, and the shorter one
 * supplies the settings folder or the executable's path and calls the first.
 */
#include "game/diagnostics/launch_log.hpp"

#include <algorithm>
#include <string>

#include "base/utf8.hpp"
#include "platform/executable_path.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"

namespace dunevar::game {

std::unique_ptr<engine::LogLayer> create_launch_log_layer(const std::filesystem::path& folder) {
    if (!platform::create_folder_all(folder).ok()) return nullptr;
    auto layer = engine::file_log_layer(folder / launch_log_name);
    if (!layer.ok()) return nullptr;
    return std::move(layer).value();
}

std::unique_ptr<engine::LogLayer> create_launch_log_layer() {
    auto folder = platform::resolve_settings_folder();
    if (!folder.ok()) return nullptr;
    return create_launch_log_layer(folder.value());
}

bool diagnostics_requested(const platform::Arguments& args, const std::optional<std::filesystem::path>& executable) {
    if (platform::has_arg(args, "--diagnostics")) return true;
    // An unknown path, or one that ends in a separator, has no name to search.
    if (!executable || !executable->has_filename()) return false;
    const std::u8string name = executable->filename().u8string();
    std::string text = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    // Folds only A to Z, independent of the locale, so bytes of multi-byte characters stay intact.
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text.find("diagnostics") != std::string::npos;
}

bool diagnostics_requested(const platform::Arguments& args) {
    return diagnostics_requested(args, platform::executable_path());
}

}  // namespace dunevar::game
