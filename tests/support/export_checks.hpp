#pragma once
// Checks of an exported folder tree as another tool would open it: every
// "usemtl texNN" line of every OBJ file names a texNN.png beside it that
// decodes as an RGBA PNG.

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
