/*
 * Reads and writes the text that stores the image paths; saved_rom_path takes back out what
 * roms_ini_text puts in.
 */
#include "main/roms_ini.hpp"

#include <fmt/format.h>

namespace dunevar::main {

std::optional<std::string> saved_rom_path(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A last line without a newline keeps its "\r".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        // For the key "mk64", "mk64=" gives an empty string and "mk64x=a" no match.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

std::string roms_ini_text(std::string_view mk64_path, std::string_view cruisn_path) {
    return fmt::format("mk64={}\ncruisn={}\n", mk64_path, cruisn_path);
}

}  // namespace dunevar::main
