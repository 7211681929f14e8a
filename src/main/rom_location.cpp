/*
 * Decides which path to use for each of the two images, then loads and checks both and wraps them
 * in shared handles. load_saved_roms asks locate_rom for each path and passes the pair to
 * load_rom_set; the first-run setup enters at load_rom_set with the files the player picked.
 * Looking up a path reports no error of its own, so a wrong path shows up when the file is loaded.
 */
#include "main/rom_location.hpp"

#include <memory>
#include <system_error>
#include <utility>

#include "base/utf8.hpp"
#include "games/cruisn/cars.hpp"
#include "games/mk64/identity.hpp"
#include "games/rom_set.hpp"
#include "main/roms_ini.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"

namespace dunevar::main {
namespace {

namespace fs = std::filesystem;

// The error_code overload turns a failed lookup, such as a denied folder, into false instead of an
// exception, so locate_rom can go on to its next source.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The saved path for the key; a missing, unreadable or non-UTF-8 roms.ini
// counts as saying nothing.
std::optional<std::string> saved_path(std::string_view key) {
    const auto folder = platform::resolve_settings_folder();
    if (!folder) return std::nullopt;
    auto bytes = platform::read_file(*folder / roms_ini_name);
    if (!bytes.ok()) return std::nullopt;
    // The view borrows from bytes; saved_rom_path copies the value into a new string, so the
    // result may outlive both.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // A NUL would cut the path short where the system reads it: not a file we wrote.
    if (!base::is_valid_utf8(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
    return saved_rom_path(text, key);
}

// HOME wins over USERPROFILE. With neither set the result is an empty path, which makes the
// default in locate_rom relative to the working folder.
fs::path home_folder() {
    if (auto home = platform::env_var("HOME")) return platform::path_from_text(*home);
    if (auto profile = platform::env_var("USERPROFILE")) return platform::path_from_text(*profile);
    return {};
}

}  // namespace

const RomKind& rom_kind(std::string_view option) { return option == mk64_rom.option ? mk64_rom : cruisn_rom; }

fs::path locate_rom(const Arguments& args, std::string_view option, std::string_view default_path,
                    const std::optional<fs::path>& executable) {
    const RomKind& kind = rom_kind(option);
    // Taken as given, so that a mistyped path ends in a load error instead of quietly picking
    // another image.
    if (auto value = platform::arg_value(args, option)) return platform::path_from_text(*value);
    if (auto value = platform::env_var(kind.env)) return platform::path_from_text(*value);
    const fs::path in_roms = fs::path("roms") / kind.file_name;
    if (executable && executable->has_parent_path()) {
        const fs::path beside = executable->parent_path() / in_roms;
        if (is_file(beside)) return beside;
    }
    if (is_file(in_roms)) return in_roms;
    // An empty value after the key still counts as found, so the home default is not reached then.
    if (auto saved = saved_path(kind.ini_key)) return platform::path_from_text(*saved);
    return home_folder() / platform::path_from_text(default_path);
}

base::Result<RomHandles> load_saved_roms(const Arguments& args) {
    // An option left without its path is a mistake to name, not a reason to look elsewhere.
    TRY_STATUS(platform::required_arg_value(args, mk64_rom.option));
    TRY_STATUS(platform::required_arg_value(args, cruisn_rom.option));
    const fs::path mk64_path = locate_rom(args, mk64_rom.option, mk64_rom.default_path);
    const fs::path cruisn_path = locate_rom(args, cruisn_rom.option, cruisn_rom.default_path);
    return load_rom_set(mk64_path, cruisn_path);
}

base::Result<RomHandles> load_rom_set(const fs::path& mk64_path, const fs::path& cruisn_path) {
    TRY_ASSIGN(rom::RomImage mk64_image, rom::load_rom_image(mk64_path));
    TRY_ASSIGN(rom::RomImage cruisn_image, rom::load_rom_image(cruisn_path));
    // The image is moved into the check and assigned back from its result, so from here on the
    // variable holds the accepted one.
    TRY_ASSIGN(mk64_image, mk64::check_mk64_rom(std::move(mk64_image)).context("Mario Kart 64 ROM"));
    TRY_ASSIGN(cruisn::ExoticaData exotica,
               cruisn::open_exotica_rom(std::move(cruisn_image)).context("Cruis'n Exotica ROM"));
    return make_rom_handles(std::move(mk64_image), std::move(exotica));
}

RomHandles make_rom_handles(rom::RomImage mk64, cruisn::ExoticaData exotica) {
    // const because two sources read the same object. Neither use below moves the pointer, since
    // the first must leave it filled for the second.
    auto shared = std::make_shared<const cruisn::ExoticaData>(std::move(exotica));
    return {std::make_shared<games::RomSet>(std::move(mk64), shared),
            std::make_shared<cruisn::ExoticaCarSource>(shared)};
}

}  // namespace dunevar::main
