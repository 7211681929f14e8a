#pragma once
// The layout walk of a Cruis'n Exotica track: the recipe's entries in
// order, each placing a copy of its piece where the previous piece exits,
// turned by the previous exit heading. Every distinct piece is read and
// decoded once per walk. The racing route is collected up to and including
// the first entry flagged as finish.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "games/cruisn/track_data.hpp"
#include "rom/texture_state.hpp"
#include "world/elements.hpp"

namespace dunevar::cruisn {

// World coordinates (course units) are a quarter of cartridge units.
inline constexpr float exotica_world_scale = 0.25f;
// Route points closer than this to the last one collected are skipped.
inline constexpr float exotica_route_spacing = 1.0f;

// A real track places a few hundred thousand mesh vertices. A damaged
// recipe that repeats a large piece over millions of entries would ask for
// far more; it is refused before anything is placed.
inline constexpr std::uint64_t exotica_max_track_vertices = std::uint64_t{1} << 23;
// A real track places a few thousand meshes, one per material of each
// entry's piece. A piece may hold tens of thousands of meshes without a
// single vertex (draw records that run no command), each copied again for
// every entry that uses the piece, so meshes are bounded on their own.
inline constexpr std::uint64_t exotica_max_track_meshes = std::uint64_t{1} << 18;

// What one walk may place; the defaults hold every real track.
struct ExoticaTrackLimits {
    std::uint64_t vertices = exotica_max_track_vertices;
    std::uint64_t meshes = exotica_max_track_meshes;
};

struct ExoticaLayout {
    std::vector<world::CourseMesh> meshes;       // entry by entry; list_id = entry index
    std::vector<world::CollisionTri> collision;  // tag = min(entry + 1, 255) * 256
    std::vector<glm::vec3> route;                // raw racing route, world coordinates
    bool finished = false;                       // some entry was flagged as finish
};

// Walks the recipe of course `course` (0 to 11) with the course's texture
// states. Piece block errors come back as they are; piece decoding errors
// under "Exotica {} piece {}"; "Exotica track too large: ..." past the
// limits. The total is kept as pieces are decoded, so a refused track never
// holds more than one piece beyond the limits.
base::Result<ExoticaLayout> walk_exotica_layout(std::span<const std::uint8_t> image, const ExoticaRecipe& recipe,
                                                std::span<const rom::TextureState> states, std::size_t course,
                                                const ExoticaTrackLimits& limits = {});

// "Exotica {} piece {}" (plain course name, piece index) over the error.
base::Error add_piece_context(base::Error error, std::size_t course, std::uint16_t piece);

}  // namespace dunevar::cruisn
