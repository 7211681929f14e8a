#include "main/services.hpp"

#include <cstdio>
#include <string>

#include "export/export_mode.hpp"
#include "main/audio_tools.hpp"
#include "main/rom_check.hpp"
#include "main/rom_location.hpp"
#include "main/rom_setup.hpp"
#include "main/sound_summary.hpp"
#include "network/rooms/dedicated_server.hpp"
#include "platform/files.hpp"
#include "update/applier.hpp"
#include "update/update_check.hpp"

namespace dunevar::main {
namespace {

// Roles whose code has not joined the program yet fail with a plain word
// instead of pretending to run; each arm gets its function as it lands.
base::Error unavailable(std::string_view what) { return base::fail("{} is not available in this build", what); }

ModeFn unavailable_mode(std::string what) {
    return [what](const Arguments&, RomHandles) -> base::Status { return unavailable(what); };
}

}  // namespace

Services program_services() {
    Services s;
    s.load_saved_roms = [](const Arguments& args) { return load_saved_roms(args); };
    s.run_rom_setup = [](const base::Error& load_error) { return run_rom_setup(load_error); };
    s.update_probe_worker = [](base::Sender<update::UpdateMessage> to, bool force) {
        update::run_update_probe_worker(std::move(to), force);
    };
    s.apply_update_job = [](std::string_view job_path) { return update::apply_update_job(job_path); };
    const Print print = Services::write_standard_output;
    s.rom_check = [print](const Arguments&, RomHandles roms) {
        return run_rom_check(*roms.courses, *roms.cars, print);
    };
    s.selftest = unavailable_mode("self-test mode");
    s.audio_probe = [print](const Arguments&, RomHandles roms) { return run_audio_probe(*roms.courses, print); };
    s.sfx = [print](const Arguments& args, RomHandles roms) { return run_sfx_render(args, *roms.courses, print); };
    s.music = [print](const Arguments& args, RomHandles roms) { return run_music_render(args, *roms.courses, print); };
    s.sound_summary = [print](const Arguments& args, RomHandles roms) {
        return print_sound_summary(args, *roms.courses, print);
    };
    s.layers = unavailable_mode("the course layer diagnostics mode");
    s.export_mode = [print](const Arguments&, RomHandles roms, const std::string& folder) {
        return exports::export_models(*roms.courses, *roms.cars, platform::path_from_text(folder), print);
    };
    s.racetest = unavailable_mode("the headless race test");
    s.server = [](const Arguments& args, RomHandles roms) {
        return rooms::run_dedicated_server(args, roms.courses, *roms.cars);
    };
    s.game = [](const Arguments&, RomHandles) -> std::uint8_t {
        std::fputs("dunevar: the game is not available in this build\n", stderr);
        return 1;
    };
    return s;
}

}  // namespace dunevar::main
