#include "main/entry.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "base/fault.hpp"
#include "platform/crash_report.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"

namespace dunevar::main {
namespace {

namespace fs = std::filesystem;

// An internal fault escaping the dispatch has written its report already;
// the start then fails with a pointer to it. An exception of ours that
// nothing caught is a fault too, reported here.
base::Status guarded_dispatch(const Arguments& args, const Services& services) {
    try {
        return run_command_line(args, services);
    } catch (...) {
        base::report_escaped(std::current_exception());
    }
    auto folder = platform::resolve_settings_folder();
    // Without a settings folder the report went to standard error only.
    if (!folder) return folder.take_error().wrap("DUNEVAR could not start");
    return base::fail("DUNEVAR could not start. Crash details were saved to {}",
                      platform::path_text(*folder / "last-error.log"));
}

}  // namespace

int main_entry(const Arguments& args, const Services& services) {
    platform::install_crash_reporting();
    const base::Status result = guarded_dispatch(args, services);
    if (result.ok()) return 0;

    const std::string short_form = result.error().short_form();
    if (const auto folder = platform::resolve_settings_folder()) {
        (void)platform::create_folder_all(*folder);
        // A crash report of this run is already there and says more.
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(*folder / "last-error.log", ec))) platform::write_last_error(short_form);
    }
    if (!platform::env_defined("DUNEVAR_SHOT")) services.show_message_box("DUNEVAR", short_form, true);
    const std::string text = fmt::format("Error: {}\n", result.error().long_form());
    std::fwrite(text.data(), 1, text.size(), stderr);
    return 1;
}

}  // namespace dunevar::main
