#pragma once
// Finding the two cartridge images and loading them into the course source
// and the car source that the whole run shares.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "games/cruisn/exotica.hpp"
#include "main/dispatch.hpp"
#include "platform/executable_path.hpp"
#include "rom/rom_image.hpp"

namespace dunevar::main {

struct RomKind {
    std::string_view option;        // command-line option taking the path
    const char* env;                // environment variable holding the path
    std::string_view file_name;     // in a `roms` folder
    std::string_view ini_key;       // in roms.ini
    std::string_view default_path;  // below the user's home folder
};

inline constexpr RomKind mk64_rom{"--mk64", "DUNEVAR_MK64_ROM", "mk64.z64", "mk64",
                                  "Games/Nintendo 64/Mario Kart 64/Mario Kart 64 (USA).z64"};
inline constexpr RomKind cruisn_rom{"--cruisn", "DUNEVAR_CRUISN_ROM", "cruisn.z64", "cruisn",
                                    "Games/Nintendo 64/Cruisn Exotica/Cruisn Exotica (USA).z64"};

// The Mario Kart 64 row for exactly "--mk64", the Cruis'n Exotica row for any
// other option.
const RomKind& rom_kind(std::string_view option);

// The first source that names a path: the option's value, the environment
// variable (even empty), `roms` beside the executable, `roms` in the working
// folder, roms.ini, and last the default below the home folder. Only the two
// `roms` folders are tested for an existing file; loading reports the rest.
std::filesystem::path locate_rom(const Arguments& args, std::string_view option, std::string_view default_path,
                                 const std::optional<std::filesystem::path>& executable = platform::executable_path());

// Both images from where locate_rom finds them. "--mk64" or "--cruisn" as
// the last argument is an error naming the option.
base::Result<RomHandles> load_saved_roms(const Arguments& args);

// Loads both files, then checks both identities; the first failure in that
// order is the one reported.
base::Result<RomHandles> load_rom_set(const std::filesystem::path& mk64_path,
                                      const std::filesystem::path& cruisn_path);

// The course source and the car source over accepted images, sharing one
// ExoticaData.
RomHandles make_rom_handles(rom::RomImage mk64, cruisn::ExoticaData exotica);

}  // namespace dunevar::main
