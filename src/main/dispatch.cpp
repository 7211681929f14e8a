/*
 * Picks one role for the process from its arguments and runs it through the Services record. The
 * version line, the update probe and the update job are settled before any ROM is loaded.
 * Everything later needs both handles, so run_command_line obtains them once and moves them into
 * run_with_roms, where the game is what remains when no mode option matched.
 */
#include "main/dispatch.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "base/build_info.hpp"
#include "main/update_probe.hpp"
#include "platform/settings.hpp"

namespace dunevar::main {
namespace {

using platform::arg_value;
using platform::has_arg;

// A member pointer lets the table stay constexpr while the function called comes from whichever
// Services instance is passed in.
struct ModeArm {
    std::string_view option;
    ModeFn Services::*run;
};

// Tool modes ahead of the export mode, first match wins.
constexpr ModeArm leading_modes[] = {
    {"--check", &Services::rom_check},      {"--selftest", &Services::selftest}, {"--audio-probe", &Services::audio_probe},
    {"--sfx", &Services::sfx},              {"--music", &Services::music},       {"--sound", &Services::sound_summary},
    {"--layers", &Services::layers},
};

constexpr std::string_view game_options[] = {"--no-update-once", "--diagnostics", "--connect"};

// A failed load leads to the first-run setup only on a plain start: every
// option given is one the game reads itself.
bool plain_start(const Arguments& args) {
    // The program path and option values lack the leading dashes and are passed over, so only the
    // options themselves decide.
    for (const std::string& arg : args) {
        if (!arg.starts_with("--")) continue;
        bool known = false;
        for (std::string_view option : game_options) known = known || arg == option;
        if (!known) return false;
    }
    return true;
}

base::Status run_with_roms(const Arguments& args, const Services& services, RomHandles roms) {
    // Table order decides, not the order typed: "--music --check" runs the check.
    for (const ModeArm& arm : leading_modes) {
        if (has_arg(args, arm.option)) return (services.*arm.run)(args, std::move(roms));
    }
    if (auto folder = arg_value(args, "--export")) return services.export_mode(args, std::move(roms), *folder);
    if (has_arg(args, "--racetest")) return services.racetest(args, std::move(roms));
    if (has_arg(args, "--server")) return services.server(args, std::move(roms));
    // The game reports a number, not a Status, so code 3 travels on only as the text "exited with
    // code 3".
    const std::uint8_t code = services.game(args, std::move(roms));
    if (code != 0) return base::fail("exited with code {}", code);
    return base::ok();
}

}  // namespace

void Services::write_standard_output(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

base::Status run_command_line(const Arguments& args, const Services& services) {
    if (has_arg(args, "--version")) {
        services.print(fmt::format("DUNEVAR {}\n", base::version_text));
        return base::ok();
    }
    if (has_arg(args, "--update-probe") || has_arg(args, "--update-probe-download"))
        return run_update_probe(args, services);
    TRY_ASSIGN(const std::optional<std::string> job, platform::required_arg_value(args, "--apply-update"));
    if (job) return services.apply_update_job(*job);

    platform::append_startup_log("Loading saved ROM paths");
    auto loaded = services.load_saved_roms(args);
    RomHandles roms;
    if (loaded.ok()) {
        roms = std::move(loaded).value();
    } else {
        // With a tool option present the load error is returned as it is, so a scripted run does
        // not stop at a dialog.
        if (!plain_start(args)) return loaded.take_error();
        TRY_ASSIGN(std::optional<RomHandles> chosen, services.run_rom_setup(loaded.error()));
        if (!chosen) return base::ok();  // the player cancelled: a quiet end
        roms = std::move(*chosen);
    }
    platform::append_startup_log("ROMs loaded");
    return run_with_roms(args, services, std::move(roms));
}

}  // namespace dunevar::main
