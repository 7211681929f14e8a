#pragma once
// Checks of an exported folder tree as another tool would open it: an OBJ
// file with "usemtl" lines names its material library first, and the
// library maps every material it uses to a PNG beside it that decodes as
// RGBA.

#include <filesystem>
#include <string>
#include <vector>

namespace support {

// Every problem found, one text each ("a/track.obj: tex03.png missing");
// empty when the tree is whole.
std::vector<std::string> export_tree_problems(const std::filesystem::path& root);

// The "usemtl" names of an OBJ text, in order.
std::vector<std::string> obj_materials(const std::string& obj);

}  // namespace support
