#pragma once
// Synthetic cartridge data at the sizes of real courses, shared by the
// course benchmarks and the tests that pin what those courses build into.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rom/rom_image.hpp"
#include "support/mk64_course.hpp"

namespace support {

// Luigi Raceway at a realistic size: 700 path nodes, 15 road quads across,
// 21,000 road triangles in 16 lists over 16 course textures.
inline constexpr KitCourseOptions realistic_cartridge_course{
    .index = 8, .path_nodes = 700, .lanes = 15, .road_lists = 16, .textures = 16, .item_boxes = 16};

// An image holding realistic_cartridge_course alone (no kart data).
const dunevar::rom::RomImage& realistic_course_image();

// An image whose sixteen race courses have realistic sizes: 15 road quads
// across over 16 course textures, along a path of up to 700 nodes in up to
// 16 lists, as many as its segment-6 tables leave room for (Royal Raceway
// 883 nodes along the kit's loop): 16,800 to 26,500 road triangles a
// course. What Zidar Eduz Raceway and Derod Uvez Ultra are joined from.
const dunevar::rom::RomImage& realistic_joined_image();

// A Cruis'n Exotica image holding track 0: the kit's sample track (10
// entries of 6 walled road pieces), or the same pieces over `entries`
// entries with finer roads (24 segments a piece).
std::vector<std::uint8_t> exotica_track_image(std::size_t entries);

}  // namespace support
