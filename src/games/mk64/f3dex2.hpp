#pragma once
// The F3DEX2 model decoder for Cruis'n Exotica car files: reads one model of
// an inflated file (texture set-up lists, groups of records, command lists;
// every address a plain offset into the file) into the DecodedModel shape
// the Mario Kart 64 interpreter produces.

#include <cstdint>
#include <optional>
#include <span>

#include "world/elements.hpp"

namespace dunevar::mk64 {

inline constexpr std::uint32_t f3dex2_max_texture_states = 256;
inline constexpr std::uint32_t f3dex2_max_groups = 512;
// Commands one model may run. The header allows 512 groups of 255 records
// of 255 commands, all of them able to share one list; real car models run
// a few thousand, and past this a file is treated as damaged.
inline constexpr std::uint64_t f3dex2_command_budget = std::uint64_t{1} << 20;
// What one model may hold. Its commands can repeat shared lists until a
// 33 KB file draws millions of vertices; a real car draws a few thousand and
// carries a few dozen small textures.
inline constexpr std::uint64_t f3dex2_max_vertices = std::uint64_t{1} << 17;
inline constexpr std::uint64_t f3dex2_max_model_bytes = std::uint64_t{8} << 20;  // vertices, normals and texels

// Model `model` of the file, with meshes in order of first use of each
// material. Nothing when the header is out of range or limits, a group,
// record or command lies outside the file, the command budget is spent, the
// model would hold more than f3dex2_max_vertices vertices or
// f3dex2_max_model_bytes bytes, or no triangle command was met. Every such
// refusal is found by a first walk that allocates nothing.
std::optional<world::DecodedModel> walk_f3dex2_mesh(std::span<const std::uint8_t> file, std::uint32_t model);

}  // namespace dunevar::mk64
