#pragma once
// The test track's course: the layout's centre line dressed in road,
// underside and low walls, of which only the road collides.

#include "world/course.hpp"
#include "world/test_track.hpp"

namespace dunevar::mk64 {

inline constexpr float test_road_half_width = 68.0f;
inline constexpr float test_wall_height = 10.0f;
inline constexpr float test_underside_depth = 3.0f;

world::Course assemble_test_track(const world::TestTrackLayout& layout);

}  // namespace dunevar::mk64
