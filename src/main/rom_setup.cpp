/*
 * Leads the player through the setup: introduction, one file dialog per image, loading, then
 * writing roms.ini. The actions the player sees and the loading come in through RomSetupSteps,
 * which the short overload fills with the program's own. Writing the file is the last step that
 * can fail, so handles are returned only once the locations are stored.
 */
#include "main/rom_setup.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "main/rom_location.hpp"
#include "main/roms_ini.hpp"
#include "platform/file_dialog.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/message_box.hpp"
#include "platform/settings.hpp"

namespace dunevar::main {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view setup_title = "DUNEVAR setup";
constexpr std::string_view setup_body =
    "Select your Mario Kart 64 (USA) and Cruis'n Exotica (USA) ROM files. DUNEVAR remembers their locations. "
    "Your files stay where they are.";
constexpr std::string_view mk64_title = "DUNEVAR \u2014 select Mario Kart 64 (USA)";
constexpr std::string_view cruisn_title = "DUNEVAR \u2014 select Cruis'n Exotica (USA)";

// The second entry lets the player choose an image that has another extension.
constexpr platform::FileFilter rom_filters[] = {
    {"Nintendo 64 ROMs", "*.z64;*.v64;*.n64"},
    {"All files", "*.*"},
};

}  // namespace

RomSetupSteps RomSetupSteps::program() {
    RomSetupSteps steps;
    steps.inform = [](std::string_view title, std::string_view body) {
        platform::show_message_box(title, body, false);
    };
    steps.pick = pick_rom_file;
    steps.load = load_rom_set;
    return steps;
}

base::Result<std::optional<RomHandles>> run_rom_setup(const base::Error& load_error) {
    return run_rom_setup(RomSetupSteps::program(), load_error);
}

base::Result<std::optional<RomHandles>> run_rom_setup(const RomSetupSteps& steps, const base::Error& load_error) {
    steps.inform(setup_title, setup_body);
    const auto mk64_path = steps.pick(mk64_title);
    // The answer has two layers: an outer error means no dialog could be shown, an inner empty
    // value means a cancel. The outer one is tested first because the inner one can be read only
    // on success.
    if (!mk64_path) return load_error;
    if (!*mk64_path) return std::optional<RomHandles>();
    const auto cruisn_path = steps.pick(cruisn_title);
    if (!cruisn_path) return load_error;
    if (!*cruisn_path) return std::optional<RomHandles>();

    // Loading comes before the settings folder is touched, so a wrong image leaves an earlier
    // roms.ini as it was.
    TRY_ASSIGN(RomHandles roms, steps.load(**mk64_path, **cruisn_path));
    TRY_ASSIGN(const fs::path folder,
               platform::resolve_settings_folder().context("creating DUNEVAR settings folder"));
    TRY_STATUS(platform::create_folder_all(folder).context("creating DUNEVAR settings folder"));
    // The Mario Kart 64 path goes first, as roms_ini_text expects; both arguments are text, so a
    // swap would still compile.
    TRY_STATUS(platform::replace_file_contents(
                   folder / roms_ini_name,
                   roms_ini_text(platform::path_text(**mk64_path), platform::path_text(**cruisn_path)))
                   .context("saving selected ROM locations"));
    return std::optional<RomHandles>(std::move(roms));
}

base::Result<std::optional<fs::path>> pick_rom_file(std::string_view title) {
    auto picked = platform::pick_open_file(title, rom_filters);
    // A cancel is a success too and returns here without a message.
    if (picked.ok()) return picked;
    const std::string hint = fmt::format(
        "dunevar: cannot ask for the ROM files here ({}); name them with --mk64 and --cruisn or "
        "DUNEVAR_MK64_ROM and DUNEVAR_CRUISN_ROM\n",
        picked.error().short_form());
    std::fputs(hint.c_str(), stderr);
    return picked;
}

}  // namespace dunevar::main
