#pragma once
// Wavefront OBJ text of course meshes and decoded models: positions with
// vertex colours, texture coordinates as stored, a "usemtl texNN" line per
// textured mesh naming the texNN.png written beside it, and one face per
// whole triangle. No material library, normals, objects or groups.

#include <filesystem>
#include <span>
#include <string>

#include "base/result.hpp"
#include "world/elements.hpp"

namespace dunevar::exports {

// The whole file's text.
std::string obj_text(std::span<const world::CourseMesh> meshes);

// Writes the OBJ text of all meshes, in order, to the file.
base::Status write_obj(const std::filesystem::path& path, std::span<const world::CourseMesh> meshes);

}  // namespace dunevar::exports
