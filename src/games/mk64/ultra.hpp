#pragma once
// Derod Uvez Ultra: one lap through the sixteen cartridge race courses and
// Zidar Eduz Raceway. Each course is turned about the vertical axis and
// moved so its start sits on a circle of radius 56000 at height 600, with
// the course itself outside the circle; consecutive courses are joined by
// sky roads, course geometry in a road's way is cut away, and everything is
// merged into one course with one path and a fall-out rule that asks the
// course a kart is over.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "games/mk64/link_path.hpp"
#include "rom/rom_image.hpp"
#include "world/course.hpp"
#include "world/geometry_kit.hpp"

namespace dunevar::mk64 {

inline constexpr std::size_t ultra_index = 21;
inline constexpr std::size_t ultra_piece_count = 17;

// The course indices Ultra needs, in piece order: the race courses in table
// order, then Zidar Eduz Raceway.
inline constexpr std::array<std::size_t, ultra_piece_count> ULTRA_ORDER{0, 1,  2,  3,  4,  5,  6,  7, 8,
                                                                        9, 10, 11, 12, 13, 14, 18, 20};

// A course needs more path nodes than this to be joined.
inline constexpr std::size_t ultra_min_path_nodes = 125;
inline constexpr float ultra_circle_radius = 56000.0f;
inline constexpr float ultra_circle_height = 600.0f;
// Nodes dropped from the start and the end of each course's path.
inline constexpr std::size_t ultra_trimmed_nodes = 12;

// One course as loaded, with its course index.
struct UltraCourse {
    std::size_t index = 0;
    world::Course course;
};

// One placed course. Placing a point p of it is rotation * p + translation.
struct UltraPiece {
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // about +y by yaw
    world::Course course;                         // still in its own coordinates
    std::vector<glm::vec3> inner_path;            // path nodes 12 ..= n - 12, placed
    glm::vec3 translation{0.0f};
    float yaw = 0;                                // radians
    glm::vec3 local_min{0.0f}, local_max{0.0f};   // bounds of collision and path, own coordinates

    Placement placement() const { return Placement{rotation, translation}; }
};

struct WorldBounds {
    glm::vec3 min{0.0f}, max{0.0f};

    bool operator==(const WorldBounds&) const = default;
};

// The whole course from the image. Errors of the loaders and of Zidar Eduz
// Raceway come back unchanged, then the two validation errors of
// join_ultra_courses.
base::Result<world::Course> build_ultra_course(const rom::RomImage& rom);

// Every race course of the catalogue in table order, then Zidar Eduz
// Raceway; the first failure ends the load.
base::Result<std::vector<UltraCourse>> load_ultra_courses(const rom::RomImage& rom);

// Validates, places and joins the loaded courses and finishes the joined
// course. Fails with "Ultra requires all 16 race courses and Zidar Eduz, in
// order" unless the indices are ULTRA_ORDER, then with "Battle arenas cannot
// be used in Ultra" for the first course without laps or with a path of 124
// nodes or fewer. Each course's data is released once it is merged.
base::Result<world::Course> join_ultra_courses(std::vector<UltraCourse> courses);

// Course number i (0 to 16), its overhead geometry culled, placed with node
// 0 on the circle at angle i 2pi / 17 and its start heading along the
// circle, so that the centre of its bounds lies outside. Its path needs
// more than 24 nodes.
UltraPiece place_ultra_piece(world::Course course, std::size_t i);

// Bounds of the placed vertices of every mesh that is not water and of the
// four top corners of the piece's own bounds.
WorldBounds placed_world_bounds(const UltraPiece& piece);

// The quads that touch the placed course, as holes that cut only geometry
// reaching up to 12 below the quad.
std::vector<world::CutQuad> select_holes(std::span<const world::CutQuad> quads, const WorldBounds& bounds);

}  // namespace dunevar::mk64
