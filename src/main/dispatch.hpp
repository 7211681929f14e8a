#pragma once
// The command-line dispatch: which of the program's roles runs, in a fixed
// order of precedence. Everything it calls out to comes in a Services record,
// so the program, tests and test-only entries hand it their own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "platform/arguments.hpp"
#include "platform/message_box.hpp"
#include "update/update_message.hpp"

namespace dunevar::world {
class CourseSource;
}
namespace dunevar::cruisn {
class CarSource;
}

namespace dunevar::main {

using platform::Arguments;

// The two long-lived handles a successful ROM load yields.
struct RomHandles {
    std::shared_ptr<world::CourseSource> courses;
    std::shared_ptr<cruisn::CarSource> cars;
};

// Where a tool mode writes its lines: standard output in the program.
using Print = std::function<void(std::string_view text)>;

// A mode that runs with both handles; the handles are dropped when it returns
// (or kept for good by the server).
using ModeFn = std::function<base::Status(const Arguments& args, RomHandles roms)>;

struct Services {
    // Locates and loads both images (options, environment, saved locations).
    std::function<base::Result<RomHandles>(const Arguments& args)> load_saved_roms;
    // The first-run dialogs after a failed load; nothing when the player
    // cancelled. Where no dialog can be shown it fails with `load_error`.
    std::function<base::Result<std::optional<RomHandles>>(const base::Error& load_error)> run_rom_setup;

    // The updater's check: runs on a thread of its own, reports over the
    // channel and drops the sender when done. `force` downloads in any case.
    std::function<void(base::Sender<update::UpdateMessage> to, bool force)> update_probe_worker;
    std::function<base::Status(std::string_view job_path)> apply_update_job;
    // How long the probe waits for each message of the worker.
    std::chrono::milliseconds update_probe_timeout = std::chrono::seconds(320);

    // The modes, in the order they take precedence.
    ModeFn rom_check;
    ModeFn selftest;
    ModeFn audio_probe;
    ModeFn sfx;
    ModeFn music;
    ModeFn sound_summary;
    ModeFn layers;
    std::function<base::Status(const Arguments& args, RomHandles roms, const std::string& folder)> export_mode;
    ModeFn racetest;
    ModeFn server;
    // Runs until the window closes; the exit code, 0 for a normal end.
    std::function<std::uint8_t(const Arguments& args, RomHandles roms)> game;

    // Standard output.
    Print print = write_standard_output;
    std::function<void(std::string_view title, std::string_view body, bool error)> show_message_box =
        platform::show_message_box;

    static void write_standard_output(std::string_view text);
};

// `args` holds every process argument, the program path first.
base::Status run_command_line(const Arguments& args, const Services& services);

}  // namespace dunevar::main
