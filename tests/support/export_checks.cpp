#include "support/export_checks.hpp"

#include <string_view>

#include "support/png_reader.hpp"
#include "support/scratch_settings.hpp"

namespace support {

std::vector<std::string> obj_materials(const std::string& obj) {
    // Exported courses make OBJ texts of hundreds of MB: find the lines
    // instead of cutting the whole text into lines.
    std::vector<std::string> names;
    const std::string_view key = "usemtl ";
    for (std::size_t at = obj.find(key); at != std::string::npos; at = obj.find(key, at + 1)) {
        if (at > 0 && obj[at - 1] != '\n') continue;
        const std::size_t end = obj.find('\n', at);
        names.push_back(obj.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size()));
    }
    return names;
}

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
        for (const std::string& name : obj_materials(*obj)) {
            const auto png = read_text_file(entry.path().parent_path() / (name + ".png"));
            if (!png)
                problems.push_back(where + ": " + name + ".png missing");
            else if (!read_png_rgba8(std::vector<std::uint8_t>(png->begin(), png->end())))
                problems.push_back(where + ": " + name + ".png does not decode");
        }
    }
    return problems;
}

}  // namespace support
