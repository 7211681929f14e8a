#pragma once
// Wavefront OBJ text of course meshes and decoded models: positions with
// vertex colours, texture coordinates as stored, a "usemtl texNN" line per
// textured mesh naming the texNN.png written beside it, and one face per
// whole triangle. No normals, objects or groups. Where some mesh has a
// texture, a material library beside the file (its name with ".mtl") maps
// each texNN to texNN.png, which importers need to find the textures; a
// file without textured meshes names none.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "world/elements.hpp"

namespace dunevar::exports {

// The whole file's text; it begins with "mtllib {material_library}" when
// the library is named and some mesh has a texture.
std::string obj_text(std::span<const world::CourseMesh> meshes, std::string_view material_library = {});

// The material library's text: for each texture index the meshes use, in
// ascending order, a material texNN whose diffuse map is texNN.png.
std::string mtl_text(std::span<const world::CourseMesh> meshes);

// Writes the OBJ text of all meshes, in order, to the file, and the
// material library beside it when some mesh has a texture.
base::Status write_obj(const std::filesystem::path& path, std::span<const world::CourseMesh> meshes);

}  // namespace dunevar::exports
