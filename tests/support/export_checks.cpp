/*
 * Follows the references of each OBJ file in an exported tree outward: the materials it uses, the
 * library on its first line, that library's diffuse maps, and the PNG files behind them. A broken
 * link becomes one text and the walk goes on, so one run reports on the whole tree. A missing
 * library ends the checks of that OBJ file, since the later steps need its maps.
 */
#include "support/export_checks.hpp"

#include <map>
#include <string_view>

#include "support/png_reader.hpp"
#include "support/scratch_settings.hpp"
#include "support/text_lines.hpp"

namespace support {

std::vector<std::string> obj_materials(const std::string& obj) {
    // Exported courses make OBJ texts of hundreds of MB: find the lines
    // instead of cutting the whole text into lines.
    std::vector<std::string> names;
    const std::string_view key = "usemtl ";
    for (std::size_t at = obj.find(key); at != std::string::npos; at = obj.find(key, at + 1)) {
        // A match in the middle of a line, such as inside a comment, is not a statement; at offset
        // 0 there is no previous character to look at.
        if (at > 0 && obj[at - 1] != '\n') continue;
        const std::size_t end = obj.find('\n', at);
        names.push_back(obj.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size()));
    }
    return names;
}

namespace {

// The "newmtl" names of a material library with their diffuse maps.
std::map<std::string, std::string> diffuse_maps(const std::string& mtl) {
    std::map<std::string, std::string> maps;
    std::string current;
    for (const std::string& line : text_lines(mtl)) {
        if (line.starts_with("newmtl ")) current = line.substr(7);
        // A map before the first material is dropped, and a material without a map gets no entry,
        // so the caller reports it as not in the library.
        if (line.starts_with("map_Kd ") && !current.empty()) maps[current] = line.substr(7);
    }
    return maps;
}

}  // namespace

std::vector<std::string> export_tree_problems(const std::filesystem::path& root) {
    std::vector<std::string> problems;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".obj") continue;
        const std::string where = std::filesystem::relative(entry.path(), root).string();
        const auto obj = read_text_file(entry.path());
        if (!obj) {
            problems.push_back(where + ": unreadable");
            continue;
        }
        const std::vector<std::string> materials = obj_materials(*obj);
        if (materials.empty()) continue;
        // Importers find a material only through the library the file names first.
        const std::string_view key = "mtllib ";
        if (!obj->starts_with(key)) {
            problems.push_back(where + ": no material library");
            continue;
        }
        // A line end must exist here: the text starts with the library line, and a material counts
        // only after a line end.
        const std::string library = obj->substr(key.size(), obj->find('\n') - key.size());
        const auto mtl = read_text_file(entry.path().parent_path() / library);
        if (!mtl) {
            problems.push_back(where + ": " + library + " missing");
            continue;
        }
        const std::map<std::string, std::string> maps = diffuse_maps(*mtl);
        // Repeated names stay in the list, so a broken material is reported once per use.
        for (const std::string& name : materials) {
            const auto map = maps.find(name);
            if (map == maps.end()) {
                problems.push_back(where + ": " + name + " not in " + library);
                continue;
            }
            const auto png = read_text_file(entry.path().parent_path() / map->second);
            if (!png)
                problems.push_back(where + ": " + map->second + " missing");
            else if (!read_png_rgba8(std::vector<std::uint8_t>(png->begin(), png->end())))
                problems.push_back(where + ": " + map->second + " does not decode");
        }
    }
    return problems;
}

}  // namespace support
