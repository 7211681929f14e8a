#include "main/services.hpp"

#include <cstdio>
#include <string>

#include "main/rom_location.hpp"
#include "main/rom_setup.hpp"
#include "network/rooms/dedicated_server.hpp"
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
    s.rom_check = unavailable_mode("ROM check mode");
    s.selftest = unavailable_mode("self-test mode");
    s.audio_probe = unavailable_mode("the audio probe");
    s.sfx = unavailable_mode("sound effect rendering");
    s.music = unavailable_mode("music rendering");
    s.sound_summary = unavailable_mode("the sound data summary");
    s.layers = unavailable_mode("the course layer diagnostics mode");
    s.export_mode = [](const Arguments&, RomHandles, const std::string&) -> base::Status {
        return unavailable("export mode");
    };
    s.racetest = unavailable_mode("the headless race test");
    s.server = [](const Arguments& args, RomHandles roms) -> base::Status {
        if (!roms.courses || !roms.cars) return base::fail("the dedicated server needs both ROM images");
        return rooms::run_dedicated_server(args, roms.courses, *roms.cars);
    };
    s.game = [](const Arguments&, RomHandles) -> std::uint8_t {
        std::fputs("dunevar: the game is not available in this build\n", stderr);
        return 1;
    };
    return s;
}

}  // namespace dunevar::main
