#pragma once
// One Cruis'n Exotica track piece, decoded from its inflated block: a table
// of parts, each with draw records that run F3DEX2 vertex loads and
// triangles. The result stays in the piece's own frame and cartridge units,
// so one decoding serves every layout entry that uses the piece.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "rom/texture_state.hpp"
#include "world/elements.hpp"

namespace dunevar::cruisn {

// Part tables are capped before their size is computed.
inline constexpr std::uint32_t exotica_max_parts = 4095;
inline constexpr std::size_t exotica_piece_header_size = 24;
inline constexpr std::size_t exotica_part_size = 64;

// Commands one piece may run. Draw records may all run the same command
// list, so a small block could otherwise ask for billions of triangles; a
// real piece runs a few thousand.
inline constexpr std::uint64_t exotica_piece_command_budget = std::uint64_t{1} << 20;

// A triangle whose normal has |n.y| above this is floor, else wall.
inline constexpr float exotica_floor_normal_y = 0.55f;

// What the part flags say of a part's triangles.
struct ExoticaPartFlags {
    std::uint32_t bits = 0;

    // Its positions form one node of the piece's route.
    bool route() const { return (bits & 0xFFFC0008u) == 8; }
    // Only upward-facing floor counts for collision.
    bool floor_only() const { return (bits & 0xFFFC1000u) != 0; }
    // Its steep triangles are walls; elsewhere they are dropped.
    bool wall() const { return (bits >> 16) == 2 && (bits & 1) != 0; }
    // Its triangles are off-road ground.
    bool off_road() const { return (bits >> 16) == 3 && (bits & 8) == 0; }
};

struct ExoticaPiece {
    // One mesh per material key, in order of first use; list_id unset.
    std::vector<world::CourseMesh> meshes;
    std::vector<world::CollisionTri> collision;  // tag 0
    std::vector<glm::vec3> route;                // from (0, 0, 0) to the exit
};

// Decodes a piece block with the course's texture states; `exit` is the
// piece record's exit point, where its route ends. Errors: "short Exotica
// piece", "bad Exotica part table", "bad Exotica draw record", "Exotica
// texture index", "bad Exotica command run", "bad Exotica vertices",
// "bad Exotica triangle", and "Exotica piece runs more than {} commands"
// past the budget.
base::Result<ExoticaPiece> decode_exotica_piece(std::span<const std::uint8_t> block,
                                                std::span<const rom::TextureState> states, glm::vec3 exit);

}  // namespace dunevar::cruisn
