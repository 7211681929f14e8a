/*
 * Fills the Services table that main_entry receives with the program's real functions. Each entry
 * is a small lambda that fits the table's call to the function behind it, often by unpacking the
 * ROM handles and adding the output channels. No mode runs while the table is built; the work
 * starts when an entry is called.
 */
#include "main/services.hpp"

#include <string>

#include "export/export_mode.hpp"
#include "game/app/game_app.hpp"
#include "main/audio_tools.hpp"
#include "main/layer_diagnostics.hpp"
#include "main/rom_check.hpp"
#include "main/rom_location.hpp"
#include "main/rom_setup.hpp"
#include "main/self_test.hpp"
#include "main/sound_summary.hpp"
#include "network/rooms/dedicated_server.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "race/race_test.hpp"
#include "update/applier.hpp"
#include "update/update_check.hpp"

namespace dunevar::main {
namespace {

void write_standard_error(std::string_view text) {
    // Writes by length, because a string_view need not end in a zero byte.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

Services program_services() {
    Services s;
    s.load_saved_roms = [](const Arguments& args) { return load_saved_roms(args); };
    // The lambda selects the overload that takes just the error; the bare name would be ambiguous.
    s.run_rom_setup = [](const base::Error& load_error) { return run_rom_setup(load_error); };
    s.update_probe_worker = [](base::Sender<update::UpdateMessage> to, bool force) {
        update::run_update_probe_worker(std::move(to), force);
    };
    s.apply_update_job = [](std::string_view job_path) { return update::apply_update_job(job_path); };
    // Captured by value below, since the lambdas outlive this function.
    const Print print = Services::write_standard_output;
    // The handles arrive by value and so keep both sources alive until the mode returns, although
    // it gets plain references.
    s.rom_check = [print](const Arguments&, RomHandles roms) {
        return run_rom_check(*roms.courses, *roms.cars, print);
    };
    // Keeps the result text on standard output apart from the details on standard error, and
    // supplies the environment lookup.
    const base::ToolIo io{print, write_standard_error, platform::env_var};
    s.selftest = [io](const Arguments& args, RomHandles roms) { return run_self_test(args, *roms.courses, *roms.cars, io); };
    s.audio_probe = [print](const Arguments&, RomHandles roms) { return run_audio_probe(*roms.courses, print); };
    s.sfx = [print](const Arguments& args, RomHandles roms) { return run_sfx_render(args, *roms.courses, print); };
    s.music = [print](const Arguments& args, RomHandles roms) { return run_music_render(args, *roms.courses, print); };
    s.sound_summary = [print](const Arguments& args, RomHandles roms) {
        return print_sound_summary(args, *roms.courses, print);
    };
    s.layers = [io](const Arguments& args, RomHandles roms) { return run_layer_diagnostics(args, *roms.courses, io); };
    s.export_mode = [print](const Arguments&, RomHandles roms, const std::string& folder) {
        return exports::export_models(*roms.courses, *roms.cars, platform::path_from_text(folder), print);
    };
    s.racetest = [io](const Arguments& args, RomHandles roms) {
        return race::run_race_test(args, *roms.courses, *roms.cars, io);
    };
    // The courses go in as the handle itself, the cars as a reference that roms backs until the
    // call returns.
    s.server = [](const Arguments& args, RomHandles roms) {
        return rooms::run_dedicated_server(args, roms.courses, *roms.cars);
    };
    // Both handles are moved because the lambda has no further use for them.
    s.game = [](const Arguments& args, RomHandles roms) -> std::uint8_t {
        return game::run_game(args, std::move(roms.courses), std::move(roms.cars));
    };
    return s;
}

}  // namespace dunevar::main
