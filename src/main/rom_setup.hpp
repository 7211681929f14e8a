#pragma once
// The first-run setup: on a plain start without usable images, the player
// picks both files once; their locations go to roms.ini only after both
// loaded and passed their checks.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "main/dispatch.hpp"

namespace dunevar::main {

// What the setup does besides keeping roms.ini; tests hand in their own.
struct RomSetupSteps {
    // Shows the introduction and returns once it is closed.
    std::function<void(std::string_view title, std::string_view body)> inform;
    // The chosen file, nothing when the player cancelled, or an error when
    // no dialog can be shown here.
    std::function<base::Result<std::optional<std::filesystem::path>>(std::string_view title)> pick;
    std::function<base::Result<RomHandles>(const std::filesystem::path& mk64, const std::filesystem::path& cruisn)>
        load;

    // The message box, the system's file dialog and load_rom_set.
    static RomSetupSteps program();
};

// The handles, nothing when the player cancelled either dialog, or the error
// of the load or of saving roms.ini (then nothing is kept). Where no dialog
// can be shown the player never had the choice, so the setup fails with
// `load_error`, the failed load that called for it.
base::Result<std::optional<RomHandles>> run_rom_setup(const RomSetupSteps& steps, const base::Error& load_error);
base::Result<std::optional<RomHandles>> run_rom_setup(const base::Error& load_error);

// The system's open-file dialog for an image. Where none can be shown, one
// line on standard error says how else to name the images, and the answer is
// the reason.
base::Result<std::optional<std::filesystem::path>> pick_rom_file(std::string_view title);

}  // namespace dunevar::main
