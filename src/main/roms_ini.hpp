#pragma once
// roms.ini in the settings folder: where the first-run setup remembered the
// two images. Written as exactly "mk64={}\ncruisn={}\n"; read line by line,
// accepting "\n" and "\r\n" line ends.

#include <optional>
#include <string>
#include <string_view>

namespace dunevar::main {

inline constexpr std::string_view roms_ini_name = "roms.ini";

// The value of the first line that starts with the key directly followed by
// "=" (exact letter case, no blanks), untrimmed and possibly empty; nothing
// when no line has the key.
std::optional<std::string> saved_rom_path(std::string_view text, std::string_view key);

std::string roms_ini_text(std::string_view mk64_path, std::string_view cruisn_path);

}  // namespace dunevar::main
