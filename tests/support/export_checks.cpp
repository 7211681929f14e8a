#include "support/export_checks.hpp"

#include "support/png_reader.hpp"
#include "support/scratch_settings.hpp"
#include "support/text_lines.hpp"

namespace support {

std::vector<std::string> obj_materials(const std::string& obj) {
    std::vector<std::string> names;
    for (const std::string& line : text_lines(obj))
        if (line.starts_with("usemtl ")) names.push_back(line.substr(7));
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
