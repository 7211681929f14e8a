#pragma once
// What a Cruis'n Exotica track needs beyond its placed pieces: the racing
// path resampled from the raw route and trimmed at the start (where the
// grid stands), and the rows of item boxes laid across the road along it.

#include <cstddef>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "world/elements.hpp"

namespace dunevar::cruisn {

// Path points lie at most this far apart in the ground plane.
inline constexpr float exotica_path_spacing = 20.0f;
// The path starts at the first point farther than this from the route's start.
inline constexpr float exotica_trim_distance = 180.0f;
// Points dropped when no point lies that far.
inline constexpr std::size_t exotica_short_trim = 8;

// A real track resamples to a few thousand points. A route whose (damaged)
// exits put its points absurdly far apart would ask for more; it is refused
// before anything is allocated.
inline constexpr std::uint64_t exotica_max_path_points = 1u << 20;

// Rows of three boxes, 20 units to each side of the path, every 100th path
// point from the 51st on; a box sits on the highest road floor within 12
// units of the path's height there.
inline constexpr std::size_t exotica_first_item_row = 50;
inline constexpr std::size_t exotica_item_row_step = 100;
inline constexpr float exotica_item_row_offset = 20.0f;
inline constexpr float exotica_item_box_reach = 12.0f;

// Each pair of route points gives ceil(ground distance / 20) points (at
// least one) from the first toward the second; the last route point ends
// the list. "Exotica racing route too long" past exotica_max_path_points.
base::Result<std::vector<glm::vec3>> resample_exotica_route(std::span<const glm::vec3> route);

// Drops the points before the first one farther than 180 from the start,
// or the first 8 when none is.
void trim_exotica_path(std::vector<glm::vec3>& path);

// The racing path: the route resampled, then trimmed.
base::Result<std::vector<glm::vec3>> exotica_racing_path(std::span<const glm::vec3> route);

// The item boxes along the path, row by row, each row in the order -20, 0, +20.
std::vector<glm::vec3> exotica_item_boxes(std::span<const glm::vec3> path,
                                          std::span<const world::CollisionTri> collision);

// The smallest corner height of the road floors; the largest float when there are none.
float exotica_lowest_road(std::span<const world::CollisionTri> collision);

}  // namespace dunevar::cruisn
